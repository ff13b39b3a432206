// The thread locks shared with Codex. Codex keeps, in "thread-writer-locks" of its home, one lock
// file per thread that is locked while a writer holds the thread, and ".coordination.lock" beside
// them, taken while a thread's lock file is created or removed. A preview asks whether a thread's
// lock is held (the thread is then being written); an apply holds the lock of every thread it
// changes, so Codex cannot write them meanwhile. Nothing here waits: a lock held elsewhere is
// ErrBusy at once.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "core/error.h"
#include "platform/filelock.h"

namespace quorvex::history {

// "会话正在使用，请退出 Codex 后重新预览": a lock is held elsewhere, or a lock path is not a
// regular file, or the lock folder resolves elsewhere.
extern const core::Error ErrBusy;

// The one path comparison of the history migration: both paths cleaned lexically, then equal
// byte for byte, or without regard to letter case where the platform's file names are.
bool SamePath(const std::filesystem::path& a, const std::filesystem::path& b);

// A held thread lock; Release (or the destructor) lets it go once.
class ThreadLock {
 public:
  ThreadLock(platform::FileLocks& locks, std::filesystem::path folder,
             std::unique_ptr<platform::LockFile> file, std::string name);
  ThreadLock(ThreadLock&&) noexcept = default;
  ThreadLock& operator=(ThreadLock&&) noexcept = default;
  ~ThreadLock();

  // Unlocks the thread and, under the coordination lock, deletes its lock file. When the
  // coordination lock cannot be taken the file stays, unlocked. Reports nothing.
  void Release();

 private:
  platform::FileLocks* locks_;
  std::filesystem::path folder_;
  std::unique_ptr<platform::LockFile> file_;
  std::string name_;
};

namespace detail {

inline constexpr std::string_view kLockFolder = "thread-writer-locks";
inline constexpr std::string_view kCoordinationLock = ".coordination.lock";

// Opens and locks `path` (created 0600 with `create`, never truncated). A held lock or a path
// that is not a regular file gives ErrBusy; other failures pass unchanged (a missing file
// without `create` is "not found").
core::Result<std::unique_ptr<platform::LockFile>> LockFile(platform::FileLocks& locks,
                                                           const std::filesystem::path& path,
                                                           bool create);

// Unlocks and closes.
void CloseLock(std::unique_ptr<platform::LockFile>& file);

// Whether the thread's writer lock is held or cannot be verified; a missing lock file or lock
// folder is not busy. Creates nothing.
bool ThreadBusy(platform::FileLocks& locks, const std::filesystem::path& home, std::string_view id);

// Takes the thread's writer lock under the coordination lock, creating the lock folder (not the
// home) when missing.
core::Result<ThreadLock> HoldThread(platform::FileLocks& locks, const std::filesystem::path& home,
                                    std::string_view id);

// Deletes the thread lock files that no writer holds, under the coordination lock, as a release
// does: what a run killed while it held its threads left behind. Never fails; a lock held
// elsewhere, or no coordination lock to be had, leaves the files alone.
void SweepThreadLocks(platform::FileLocks& locks, const std::filesystem::path& home);

}  // namespace detail
}  // namespace quorvex::history
