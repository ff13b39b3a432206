/*
 * Maps the two secrets onto fixed service and account names in the credential store.
 * ErrCredentialNotFound becomes an empty result, and every other error is passed on. The backup
 * key is Base64-encoded on save and decoded on load.
 */
#include "secret/secret.h"

#include "crypto/base64.h"

namespace quorvex::secret {

core::Result<std::string> RefreshTokenStore::Load() {
  auto token = credentials_.Read(kService, kRefreshTokenAccount);
  if (!token && token.error().Is(platform::ErrCredentialNotFound)) return std::string();
  return token;
}

core::Status RefreshTokenStore::Save(std::string_view token) {
  return credentials_.Write(kService, kRefreshTokenAccount, token);
}

core::Status RefreshTokenStore::Clear() {
  auto deleted = credentials_.Delete(kService, kRefreshTokenAccount);
  if (!deleted && deleted.error().Is(platform::ErrCredentialNotFound)) return core::Ok();
  return deleted;
}

core::Result<std::optional<std::string>> BackupKeyStore::Load() {
  auto stored = credentials_.Read(kService, kBackupKeyAccount);
  if (!stored) {
    if (stored.error().Is(platform::ErrCredentialNotFound)) return std::nullopt;
    return std::unexpected(stored.error());
  }
  // Stored text that does not decode yields the decoder's error, not nullopt.
  auto key = crypto::Base64Decode(*stored);
  if (!key) return std::unexpected(key.error());
  return std::optional<std::string>(std::move(*key));
}

core::Status BackupKeyStore::Save(std::string_view key) {
  return credentials_.Write(kService, kBackupKeyAccount, crypto::Base64Encode(key));
}

}  // namespace quorvex::secret
