// The program's two secrets in the user's credential store: the sign-in refresh token and the
// backup key. Neither record holds state: each operation asks the store.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "backup/key_store.h"
#include "core/error.h"
#include "platform/credentials.h"

namespace quorvex::secret {

// The service name both entries are kept under.
inline constexpr std::string_view kService = "Quorvex Toolkit";
inline constexpr std::string_view kRefreshTokenAccount = "refresh_token";
inline constexpr std::string_view kBackupKeyAccount = "backup_key";

class RefreshTokenStore {
 public:
  explicit RefreshTokenStore(platform::Credentials& credentials = platform::SystemCredentials())
      : credentials_(credentials) {}

  // The stored token; empty text and no error when none is stored.
  core::Result<std::string> Load();
  core::Status Save(std::string_view token);
  // Deletes the token; having none is no error.
  core::Status Clear();

 private:
  platform::Credentials& credentials_;
};

// The backup key, stored as the standard Base64 of its bytes.
class BackupKeyStore final : public backup::KeyStore {
 public:
  explicit BackupKeyStore(platform::Credentials& credentials = platform::SystemCredentials())
      : credentials_(credentials) {}

  // The decoded key; nothing and no error when none is stored; the decoder's error when the
  // stored text is not Base64.
  core::Result<std::optional<std::string>> Load() override;
  core::Status Save(std::string_view key) override;

 private:
  platform::Credentials& credentials_;
};

}  // namespace quorvex::secret
