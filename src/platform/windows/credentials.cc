/*
 * Keeps secrets as generic credentials in the Windows Credential Manager. Read, Delete and Store
 * all build the target from Label(service, account) and pass it to the system in UTF-16. Read and
 * Delete turn ERROR_NOT_FOUND into ErrCredentialNotFound, so callers can tell a missing secret
 * from a failing store. Every other code becomes an error that names the operation and the label
 * and carries the system's message. One instance is made on first use and never deleted.
 */
#include "platform/credentials.h"

#include <windows.h>
// After the declarations of windows.h, which it needs.
#include <wincred.h>

#include "core/format.h"
#include "platform/windows/text.h"

namespace quorvex::platform {

namespace {

using windows::Wide;

core::Error StoreError(std::string_view operation, std::string_view label, DWORD code) {
  return core::Errorf("credential store: %s %s: %s", operation, label,
                      windows::SystemMessage(code));
}

// Generic credentials of the Credential Manager: the target is "<service>:<account>", the user
// name the account, kept for this user on this machine.
class CredentialManager final : public Credentials {
 public:
  core::Result<std::string> Read(std::string_view service, std::string_view account) override {
    const std::string label = Label(service, account);
    PCREDENTIALW credential = nullptr;
    if (!::CredReadW(Wide(label).c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
      const DWORD err = ::GetLastError();
      if (err == ERROR_NOT_FOUND) return std::unexpected(ErrCredentialNotFound);
      return std::unexpected(StoreError("read", label, err));
    }
    // The blob is copied with its byte count, so embedded NULs and non-UTF-8 bytes survive. The
    // system's buffer is freed only after the copy.
    std::string secret(reinterpret_cast<const char*>(credential->CredentialBlob),
                       credential->CredentialBlobSize);
    ::CredFree(credential);
    return secret;
  }

  core::Status Delete(std::string_view service, std::string_view account) override {
    const std::string label = Label(service, account);
    if (!::CredDeleteW(Wide(label).c_str(), CRED_TYPE_GENERIC, 0)) {
      const DWORD err = ::GetLastError();
      if (err == ERROR_NOT_FOUND) return std::unexpected(ErrCredentialNotFound);
      return std::unexpected(StoreError("delete", label, err));
    }
    return core::Ok();
  }

 protected:
  // The secret is stored as raw bytes with no text conversion, and the account also fills the
  // credential's user name.
  core::Status Store(std::string_view service, std::string_view account,
                     std::string_view secret) override {
    const std::string label = Label(service, account);
    std::wstring target = Wide(label);
    std::wstring user = Wide(account);
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.UserName = user.data();
    // Persisted on this computer beyond the current logon session.
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    credential.CredentialBlobSize = static_cast<DWORD>(secret.size());
    credential.CredentialBlob =
        reinterpret_cast<LPBYTE>(const_cast<char*>(secret.data()));  // only read
    // A write to an existing target replaces it, as the test's second write shows.
    if (!::CredWriteW(&credential, 0)) {
      return std::unexpected(StoreError("write", label, ::GetLastError()));
    }
    return core::Ok();
  }
};

}  // namespace

// Never deleted, so the instance stays usable until the process ends.
Credentials& SystemCredentials() {
  static auto* credentials = new CredentialManager();
  return *credentials;
}

}  // namespace quorvex::platform
