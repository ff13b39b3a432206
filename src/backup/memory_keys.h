// A backup-key store in memory, for the test host and the tests that need a working backup
// store.
#pragma once

#include <optional>
#include <string>

#include "backup/key_store.h"

namespace quorvex::backup {

class MemoryKeys final : public KeyStore {
 public:
  core::Result<std::optional<std::string>> Load() override { return key; }
  core::Status Save(std::string_view k) override {
    key = std::string(k);
    return core::Ok();
  }
  std::optional<std::string> key;
};

}  // namespace quorvex::backup
