// The memo behind the TOML queries: a file version's bytes, its parses and the remembered
// answers live in the read cache; idle timers give the bytes up after 5 s, the parses after 60 s
// and remembered table-name lists after 300 s without use.
#pragma once

#include <cstdint>
#include <memory>

#include "core/clock.h"

namespace quorvex::edit {

// How many times a TOML file was parsed for the queries; tests tell memo hits from misses.
std::uint64_t TOMLQueryParses();

// Runs the memo's idle timers on `clock`, with fresh timer state, until destroyed; for tests.
// Scopes nest.
class ScopedTOMLMemo {
 public:
  explicit ScopedTOMLMemo(core::Clock& clock);
  ~ScopedTOMLMemo();
  ScopedTOMLMemo(const ScopedTOMLMemo&) = delete;
  ScopedTOMLMemo& operator=(const ScopedTOMLMemo&) = delete;

 private:
  std::shared_ptr<void> previous_;
};

}  // namespace quorvex::edit
