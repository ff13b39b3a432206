/*
 * Implements the thread locks on top of LockFile, which opens a lock file and tries its lock once,
 * turning a held lock or a non-regular path into ErrBusy. HoldThread checks the home, makes the
 * lock folder, and refuses a folder that resolves elsewhere. It then holds the coordination lock
 * only while creating and locking the thread's file, which ThreadLock owns from then on.
 * ThreadBusy and SweepThreadLocks open without creating, so a missing folder or file stays
 * missing.
 */
#include "history/lock.h"

#include "core/path.h"
#include "core/strings.h"
#include "platform/fs.h"

namespace quorvex::history {

const core::Error ErrBusy("会话正在使用，请退出 Codex 后重新预览");

namespace {

namespace fs = std::filesystem;

std::string Cleaned(const fs::path& p) {
  fs::path normal = p.lexically_normal();
  // A trailing separator (of either kind on Windows) names the same folder; a root keeps its own.
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal.string();
}

fs::path ThreadLockPath(const fs::path& home, std::string_view id) {
  // The id is lower-cased, so two spellings of one id share a lock file.
  return home / core::PathFromUtf8(detail::kLockFolder) /
         core::PathFromUtf8(core::AsciiLower(id) + ".lock");
}

}  // namespace

bool SamePath(const fs::path& a, const fs::path& b) {
  const std::string x = Cleaned(a);
  const std::string y = Cleaned(b);
  if (x == y) return true;
  // Only ASCII letters are folded.
  return platform::FileNamesIgnoreCase() && core::AsciiLower(x) == core::AsciiLower(y);
}

ThreadLock::ThreadLock(platform::FileLocks& locks, fs::path folder,
                       std::unique_ptr<platform::LockFile> file, std::string name)
    : locks_(&locks), folder_(std::move(folder)), file_(std::move(file)), name_(std::move(name)) {}

ThreadLock::~ThreadLock() { Release(); }

void ThreadLock::Release() {
  // file_ is null after a first release or after a move, so later calls and the destructor do
  // nothing.
  if (!file_) return;
  // The coordination lock is taken before the thread's lock is let go. A HoldThread elsewhere then
  // finds coordination busy instead of locking a file that is about to be removed.
  auto coordination =
      detail::LockFile(*locks_, folder_ / core::PathFromUtf8(detail::kCoordinationLock), true);
  detail::CloseLock(file_);
  // Without coordination, the thread lock is still let go but the file stays.
  if (!coordination) return;
  // A lock file left behind only costs Codex a file; its removal's failure changes nothing.
  (void)platform::Fs().Remove(folder_ / core::PathFromUtf8(name_));
  detail::CloseLock(*coordination);
}

namespace detail {

core::Result<std::unique_ptr<platform::LockFile>> LockFile(platform::FileLocks& locks,
                                                           const fs::path& path, bool create) {
  auto file = locks.Open(path, create);
  if (!file) {
    if (file.error().Is(platform::ErrNotRegularFile)) return std::unexpected(ErrBusy);
    return std::unexpected(file.error());
  }
  auto locked = (*file)->TryLock();
  // TryLock gives true, false for a lock held elsewhere, or an error. On either failure the handle
  // is closed before returning.
  if (locked && *locked) return std::move(*file);
  (*file)->Close();
  if (!locked) return std::unexpected(locked.error());
  return std::unexpected(ErrBusy);
}

void CloseLock(std::unique_ptr<platform::LockFile>& file) {
  if (!file) return;
  file->Unlock();
  file->Close();
  file.reset();
}

bool ThreadBusy(platform::FileLocks& locks, const fs::path& home, std::string_view id) {
  auto file = LockFile(locks, ThreadLockPath(home, id), false);
  if (file) {
    CloseLock(*file);
    return false;
  }
  // Not-found, for a missing file or folder, means free. Any other error, such as a lock failing
  // with an I/O error, counts as busy.
  return !platform::IsNotFound(file.error());
}

core::Result<ThreadLock> HoldThread(platform::FileLocks& locks, const fs::path& home,
                                    std::string_view id) {
  platform::FileSystem& fs = platform::Fs();
  const fs::path folder = home / core::PathFromUtf8(kLockFolder);
  // The folder is made, its parents are not: a missing home is an error, not a new folder.
  if (auto st = fs.Stat(home); !st) return std::unexpected(st.error());
  if (auto made = fs.MkdirAll(folder, 0700); !made) return std::unexpected(made.error());
  auto resolved = fs.ResolveLinks(folder);
  // A lock folder that is itself a link resolves to another path and is refused before anything is
  // created inside it.
  if (!resolved || !SamePath(*resolved, folder)) return std::unexpected(ErrBusy);

  auto coordination = LockFile(locks, folder / core::PathFromUtf8(kCoordinationLock), true);
  if (!coordination) return std::unexpected(coordination.error());
  auto thread = LockFile(locks, ThreadLockPath(home, id), true);
  // The coordination lock is dropped whether or not the thread lock was had, so one busy thread
  // does not keep other callers out.
  CloseLock(*coordination);
  if (!thread) return std::unexpected(thread.error());
  return ThreadLock(locks, folder, std::move(*thread), core::AsciiLower(id) + ".lock");
}

void SweepThreadLocks(platform::FileLocks& locks, const fs::path& home) {
  const fs::path folder = home / core::PathFromUtf8(kLockFolder);
  auto names = platform::Fs().ReadDirNames(folder);
  if (!names) return;
  // Opened without create: with no coordination file there is nothing to sweep under it.
  auto coordination = LockFile(locks, folder / core::PathFromUtf8(kCoordinationLock), false);
  if (!coordination) return;
  for (const std::string& name : *names) {
    if (!name.ends_with(".lock") || name == kCoordinationLock) continue;
    // Each file is locked before its removal, so one still held by a writer is left alone.
    auto free = LockFile(locks, folder / core::PathFromUtf8(name), false);
    if (!free) continue;
    CloseLock(*free);
    // As in a release: its removal's failure changes nothing.
    (void)platform::Fs().Remove(folder / core::PathFromUtf8(name));
  }
  CloseLock(*coordination);
}

}  // namespace detail
}  // namespace quorvex::history
