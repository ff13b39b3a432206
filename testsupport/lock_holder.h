// A file lock held by another process, as a running Codex holds its thread locks: a child
// process takes flock on the file, reports that it holds it, and keeps it until this object is
// destroyed.
#pragma once

#include <filesystem>

#include "testsupport/held_process.h"

namespace quorvex::testsupport {

class LockHolder {
 public:
  // Returns once the child holds the lock (it creates the file when missing); fails the test
  // when the child cannot take it.
  explicit LockHolder(const std::filesystem::path& path);

 private:
  HeldProcess child_;
};

}  // namespace quorvex::testsupport
