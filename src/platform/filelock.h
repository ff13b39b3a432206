// Advisory whole-file locks that other programs see: Codex locks its thread files with the same
// primitive (flock on Linux, LockFileEx of one byte on Windows), so a lock taken here excludes
// its writers and one taken there is seen here. Locks never wait.
#pragma once

#include <filesystem>
#include <memory>

#include "core/error.h"

namespace quorvex::platform {

// The path names a folder, a link, a device or anything else that is not a regular file.
extern const core::Error ErrNotRegularFile;

// An open lock file. The lock is held through this handle and ends with Unlock or Close.
class LockFile {
 public:
  virtual ~LockFile() = default;
  // Takes the exclusive lock without waiting: true when taken, false when another handle holds
  // it (in this process or another); any other failure is an error.
  virtual core::Result<bool> TryLock() = 0;
  // Drops the lock; harmless when not held.
  virtual void Unlock() = 0;
  // Drops the lock and closes the file; later calls do nothing.
  virtual void Close() = 0;
};

class FileLocks {
 public:
  virtual ~FileLocks() = default;
  // Opens `path` for reading and writing, never truncating it; `create` makes a missing file
  // with permission bits 0600. A final link is not followed: it, and anything else that is not a
  // regular file, gives ErrNotRegularFile, decided on the opened file itself. Other failures
  // carry an FsError payload (a missing file without `create` is "not found").
  virtual core::Result<std::unique_ptr<LockFile>> Open(const std::filesystem::path& path,
                                                       bool create) = 0;
};

FileLocks& SystemFileLocks();

}  // namespace quorvex::platform
