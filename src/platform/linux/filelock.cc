/*
 * Opens lock files and takes exclusive flock locks on them without waiting. FlockLocks::Open opens
 * the path read-write without following a final symlink, refuses anything that is not a regular
 * file, and hands the descriptor to a FlockFile. TryLock, Unlock and Close then act on that
 * descriptor. Errors carry a kind mapped from errno, and a non-regular target wraps
 * ErrNotRegularFile so that callers can match the sentinel instead of the text. SystemFileLocks
 * returns one process-wide instance.
 */
#include "platform/filelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/format.h"
#include "platform/fs.h"

namespace quorvex::platform {

const core::Error ErrNotRegularFile("not a regular file");

namespace {

namespace fs = std::filesystem;

core::Error NotRegular(const fs::path& path) {
  return core::Errorf("open %s: %w", path.string(), ErrNotRegularFile);
}

// Unlike posix::KindFor in fs.cc, ENOENT always maps to file not found here, without looking at
// the parent folder.
FsErrorKind KindFor(int code) {
  switch (code) {
    case ENOENT:
      return FsErrorKind::kFileNotFound;
    case ENOTDIR:
      return FsErrorKind::kPathNotFound;
    case EACCES:
    case EPERM:
      return FsErrorKind::kAccessDenied;
    default:
      return FsErrorKind::kOther;
  }
}

class FlockFile final : public LockFile {
 public:
  FlockFile(fs::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~FlockFile() override { Close(); }

  core::Result<bool> TryLock() override {
    for (;;) {
      // With LOCK_NB a lock held through another descriptor returns false at once instead of
      // blocking; an interrupted call is retried.
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
      if (errno == EWOULDBLOCK) return false;
      if (errno != EINTR) {
        return std::unexpected(MakeFsError("flock", path_, KindFor(errno), errno));
      }
    }
  }

  void Unlock() override {
    if (fd_ >= 0) (void)::flock(fd_, LOCK_UN);  // closing drops the lock anyway
  }

  void Close() override {
    // Calling it again does nothing. The destructor calls it too, so closing early and then
    // destroying the object is fine.
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
  }

 private:
  fs::path path_;
  int fd_;
};

class FlockLocks final : public FileLocks {
 public:
  core::Result<std::unique_ptr<LockFile>> Open(const fs::path& path, bool create) override {
    // O_NONBLOCK keeps a FIFO planted at the path from stalling the open; the fstat below
    // refuses it along with every other special file.
    const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (create ? O_CREAT : 0);
    int fd;
    do {
      // The mode 0600 only matters when O_CREAT actually creates the file.
      fd = ::open(path.c_str(), flags, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      // ELOOP comes from O_NOFOLLOW meeting a final symlink, EISDIR from a folder opened
      // read-write, and ENXIO from a FIFO with no reader under O_NONBLOCK. All three are reported
      // as not a regular file.
      if (errno == ELOOP || errno == EISDIR || errno == ENXIO) {
        return std::unexpected(NotRegular(path));
      }
      return std::unexpected(MakeFsError("open", path, KindFor(errno), errno));
    }
    struct stat st;
    // A failing fstat is reported the same way as a special file, and the descriptor is closed on
    // both paths.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return std::unexpected(NotRegular(path));
    }
    // The FlockFile now owns the descriptor and closes it in Close or in its destructor.
    return std::make_unique<FlockFile>(path, fd);
  }
};

}  // namespace

FileLocks& SystemFileLocks() {
  static auto* locks = new FlockLocks();
  return *locks;
}

}  // namespace quorvex::platform
