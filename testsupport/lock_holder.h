// A file lock held by another process, as a running Codex holds its thread locks: a child
// process takes the system's lock on the file (flock on Linux, LockFileEx of its first byte on
// Windows), reports that it holds it, and keeps it until this object is destroyed.
#pragma once

#include <filesystem>
#include <memory>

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
  struct Child;
  std::unique_ptr<Child> child_;
};

}  // namespace quorvex::testsupport
