// Where the backup store finds its key: kept apart from the store so that the credential-store
// records can provide it without depending on the store itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvex::backup {

// "backup key missing": no backup key exists yet, returned by every operation that only reads.
// Compared by identity.
extern const core::Error ErrKeyMissing;

class KeyStore {
 public:
  virtual ~KeyStore() = default;
  // The key bytes; nothing (and no error) when no key has been stored yet.
  virtual core::Result<std::optional<std::string>> Load() = 0;
  // Stores new key bytes.
  virtual core::Status Save(std::string_view key) = 0;
};

}  // namespace quorvex::backup
