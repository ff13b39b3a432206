// A file lock held by another process, as a running Codex holds its thread locks: a child
// process takes flock on the file, reports that it holds it, and keeps it until this object is
// destroyed.
#pragma once

#include <sys/types.h>

#include <filesystem>

namespace quorvex::testsupport {

class LockHolder {
 public:
  // Returns once the child holds the lock (it creates the file when missing); fails the test
  // when the child cannot take it.
  explicit LockHolder(const std::filesystem::path& path);
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

 private:
  pid_t child_ = -1;
  int release_ = -1;  // closing it tells the child to let go
};

}  // namespace quorvex::testsupport
