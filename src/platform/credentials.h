// The user's credential store: small secrets kept per service and account by the operating
// system (the Credential Manager on Windows, the Secret Service on Linux). Secrets never go
// anywhere else: without a reachable store the operations fail instead of falling back to a
// file.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvex::platform {

// No secret is stored for the service and account.
extern const core::Error ErrCredentialNotFound;

// The largest secret any store accepts: the Windows Credential Manager's limit, kept on every
// platform so that a value stored here can always be stored there.
inline constexpr std::size_t kMaxCredentialSize = 2560;

class Credentials {
 public:
  virtual ~Credentials() = default;

  // The stored secret, or ErrCredentialNotFound.
  virtual core::Result<std::string> Read(std::string_view service, std::string_view account) = 0;
  // Stores the secret, replacing an earlier one; a secret above kMaxCredentialSize is refused.
  core::Status Write(std::string_view service, std::string_view account, std::string_view secret);
  // Deletes the secret, or returns ErrCredentialNotFound.
  virtual core::Status Delete(std::string_view service, std::string_view account) = 0;

  // The label under which a store shows an entry: "<service>:<account>".
  static std::string Label(std::string_view service, std::string_view account);

 protected:
  // Stores a secret whose size has been checked.
  virtual core::Status Store(std::string_view service, std::string_view account,
                             std::string_view secret) = 0;
};

// The signed-in user's store of this system.
Credentials& SystemCredentials();

}  // namespace quorvex::platform
