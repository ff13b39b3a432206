/*
 * Implements the file system interface on POSIX calls: stat, links, opening, renaming, removing,
 * making folders and listing them. Errors are built by posix::ErrnoError, which attaches an
 * FsErrorKind derived from errno. ENOENT is split into a missing file or a missing folder on the
 * way by looking at the parent. Every file open goes through posix::OpenRegular, which only yields
 * regular files, and the descriptor it returns is then owned by a PosixFile. SystemFileSystem
 * returns one process-wide instance; KeptMode, FileNamesIgnoreCase and MayPass give this
 * platform's answers.
 */
#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/format.h"
#include "platform/linux/posix.h"

namespace quorvex::platform {

namespace fs = std::filesystem;

namespace posix {

// ENOENT means "file not found" only when the folder that should hold it is there; otherwise a
// folder on the way is missing, which callers treat differently (no point waiting for it).
FsErrorKind KindFor(const fs::path& path, int code) {
  // Example: ENOENT for "/a/b/c" stats "/a/b". If that is a folder the result is kFileNotFound,
  // and if it is missing or a file the result is kPathNotFound. This stat follows symlinks.
  switch (code) {
    case ENOTDIR:
      return FsErrorKind::kPathNotFound;
    case EACCES:
    case EPERM:
      return FsErrorKind::kAccessDenied;
    case EEXIST:
      return FsErrorKind::kExists;
    // A lease another program holds (the open does not wait for it), a busy device or a program
    // running from the file.
    case EWOULDBLOCK:
    case EBUSY:
    case ETXTBSY:
      return FsErrorKind::kBusy;
    case ENOENT: {
      fs::path parent = path.parent_path();
      // A bare name such as "c" has an empty parent path, so the current folder is checked
      // instead.
      if (parent.empty()) parent = ".";
      struct stat st;
      const bool folder = ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      return folder ? FsErrorKind::kFileNotFound : FsErrorKind::kPathNotFound;
    }
    default:
      return FsErrorKind::kOther;
  }
}

core::Error ErrnoError(std::string_view op, const fs::path& path, int code) {
  return MakeFsError(op, path, KindFor(path, code), code);
}

FileType TypeOf(mode_t mode) {
  if (S_ISREG(mode)) return FileType::kRegular;
  if (S_ISDIR(mode)) return FileType::kDirectory;
  if (S_ISLNK(mode)) return FileType::kSymlink;
  return FileType::kOther;
}

FileInfo InfoOf(const struct stat& st) {
  FileInfo info;
  info.type = TypeOf(st.st_mode);
  // Only the permission, setuid, setgid and sticky bits are kept; the type bits are reported
  // through TypeOf instead.
  info.mode = st.st_mode & 07777;
  info.size = st.st_size;
  // Seconds and nanoseconds are added together and then cast to TimePoint's duration, so a coarser
  // duration truncates the value.
  info.modTime = core::TimePoint(std::chrono::duration_cast<core::TimePoint::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  info.links = st.st_nlink;
  // Device and inode together name the file itself, so two paths that reach the same file give
  // equal identities.
  info.identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  // The owner is compared with the effective user id, not the real one.
  info.foreignOwner = st.st_uid != ::geteuid();
  return info;
}

core::Result<int> OpenRegular(int dirFd, const char* name, const fs::path& path, int flags,
                              mode_t mode, struct stat* stat) {
  int fd;
  do {
    // O_NONBLOCK makes a FIFO open either fail with ENXIO when opened for writing, or return at
    // once when opened for reading, instead of hanging. The check below then refuses it, and the
    // flag is cleared again for regular files.
    fd = ::openat(dirFd, name, flags | O_NONBLOCK | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // A folder cannot be opened for writing, nor a FIFO without a reader without blocking.
    if (errno == EISDIR || errno == ENXIO) {
      return std::unexpected(NotRegularError("open", path, errno));
    }
    return std::unexpected(ErrnoError("open", path, errno));
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    // errno is saved first because close may overwrite it.
    const int err = errno;
    ::close(fd);
    return std::unexpected(ErrnoError("stat", path, err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(NotRegularError("open", path, EINVAL));
  }
  // Reads and writes of a regular file wait as usual (a leased file's would fail otherwise).
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // The stat out-parameter is optional, and a null pointer skips the copy.
  if (stat) *stat = st;
  return fd;
}

}  // namespace posix

namespace {

using posix::ErrnoError;
using posix::InfoOf;
using posix::KindFor;

// Example: ENOENT when renaming "a/x" to "b/y" first checks "a". If "a" is missing the result is a
// path error. If "a" exists, "b" is checked: a missing "b" gives kPathNotFound, and an existing
// "b" leaves kFileNotFound, meaning the source is absent. The text reads "rename a/x b/y: reason".
core::Error ErrnoError2(std::string_view op, const fs::path& from, const fs::path& to, int code) {
  // The missing side of a rename is the source; a missing target folder is a path error.
  FsErrorKind kind = KindFor(from, code);
  if (code == ENOENT && kind == FsErrorKind::kFileNotFound) kind = KindFor(to, code);
  std::string reason = std::strerror(code);
  return core::Error::WithPayload(
      core::Sprintf("%s %s %s: %s", op, from.string(), to.string(), reason),
      FsError{kind, code, reason});
}

struct timespec Timespec(core::TimePoint t) {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  constexpr std::int64_t kBillion = 1'000'000'000;
  std::int64_t sec = ns / kBillion;
  std::int64_t nsec = ns % kBillion;
  // Truncating division leaves a negative remainder before the epoch. Example: -1 ns gives sec 0
  // and nsec -1, which becomes sec -1 and nsec 999999999.
  if (nsec < 0) {
    nsec += kBillion;
    --sec;
  }
  return {static_cast<time_t>(sec), static_cast<long>(nsec)};
}

class PosixFile final : public File {
 public:
  PosixFile(fs::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  const fs::path& Path() const override { return path_; }

  core::Result<std::size_t> Read(std::span<char> buffer) override {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
      // Zero means end of file; a short read is returned as it is and not topped up.
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return std::unexpected(ErrnoError("read", path_, errno));
    }
  }

  core::Status Write(std::string_view data) override {
    while (!data.empty()) {
      // Short writes loop until every byte is written, and an interrupted write is retried.
      const ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(ErrnoError("write", path_, errno));
      }
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return core::Ok();
  }

  core::Status Truncate(std::int64_t size) override {
    // ftruncate also grows a file, filling the new bytes with zeros.
    if (::ftruncate(fd_, size) != 0) return std::unexpected(ErrnoError("truncate", path_, errno));
    return core::Ok();
  }

  core::Status Sync() override {
    if (::fsync(fd_) != 0) return std::unexpected(ErrnoError("sync", path_, errno));
    return core::Ok();
  }

  // Only a head start for the Sync that follows, which reports any failure of the writes.
  void StartSync() override { (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE); }

  core::Status Chmod(std::uint32_t mode) override {
    if (::fchmod(fd_, mode) != 0) return std::unexpected(ErrnoError("chmod", path_, errno));
    return core::Ok();
  }

  core::Result<FileInfo> Stat() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return std::unexpected(ErrnoError("stat", path_, errno));
    return InfoOf(st);
  }

  core::Status Close() override {
    // A second Close fails with an EBADF error rather than closing a descriptor number that has
    // been reused.
    if (fd_ < 0) return std::unexpected(ErrnoError("close", path_, EBADF));
    const int rc = ::close(fd_);
    fd_ = -1;
    // The descriptor is gone even when close reports EINTR, so it is not retried.
    if (rc != 0 && errno != EINTR) return std::unexpected(ErrnoError("close", path_, errno));
    return core::Ok();
  }

 private:
  fs::path path_;
  int fd_;
};

class PosixFileSystem final : public FileSystem {
 public:
  core::Result<FileInfo> Stat(const fs::path& path) override {
    struct stat st;
    // stat follows symlinks; Lstat below does not.
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(ErrnoError("stat", path, errno));
    return InfoOf(st);
  }

  // One stat, without the look at the folder that tells a missing file's kind.
  std::optional<FileInfo> Probe(const fs::path& path) override {
    struct stat st;
    // Every failure, including a refused permission or a file on the way, gives nullopt without
    // any error kind.
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return InfoOf(st);
  }

  core::Result<FileInfo> Lstat(const fs::path& path) override {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected(ErrnoError("lstat", path, errno));
    return InfoOf(st);
  }

  core::Result<fs::path> ReadLink(const fs::path& path) override {
    // readlink neither adds a terminator nor reports truncation. A result that fills the whole
    // buffer may have been cut, so the buffer doubles (256, 512, 1024, …) until the result fits
    // with room to spare.
    std::string target(256, '\0');
    for (;;) {
      const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
      if (n < 0) return std::unexpected(ErrnoError("readlink", path, errno));
      if (static_cast<std::size_t>(n) < target.size()) {
        target.resize(static_cast<std::size_t>(n));
        return fs::path(target);
      }
      target.resize(target.size() * 2);
    }
  }

  core::Result<fs::path> ResolveLinks(const fs::path& path) override {
    // With a null buffer realpath allocates the result with malloc, hence the free. Every link and
    // each "." and ".." are resolved, so every part of the chain must exist.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::unexpected(ErrnoError("realpath", path, errno));
    fs::path result(resolved);
    std::free(resolved);
    return result;
  }

  core::Result<fs::path> Absolute(const fs::path& path) override {
    std::error_code ec;
    // fs::absolute only joins the current folder, so dangling links and missing files are no
    // obstacle. The error_code value is passed on as an errno.
    fs::path absolute = fs::absolute(path, ec);
    if (ec) return std::unexpected(ErrnoError("abs", path, ec.value()));
    return absolute;
  }

  core::Result<std::unique_ptr<File>> OpenRead(const fs::path& path) override {
    // Neither this nor OpenWrite creates or truncates a file. OpenWrite starts at offset 0 and
    // overwrites the existing bytes in place.
    return Open(path, O_RDONLY, 0);
  }

  core::Result<std::unique_ptr<File>> OpenWrite(const fs::path& path) override {
    return Open(path, O_WRONLY, 0);
  }

  core::Result<std::unique_ptr<File>> CreateExclusive(const fs::path& path,
                                                      std::uint32_t mode) override {
    // O_EXCL fails with EEXIST, which becomes kExists, whenever the name is taken, even by a
    // symlink. The umask still applies to the mode.
    return Open(path, O_WRONLY | O_CREAT | O_EXCL, mode);
  }

  core::Status Rename(const fs::path& from, const fs::path& to) override {
    // On one file system, rename replaces an existing target in a single step.
    if (::rename(from.c_str(), to.c_str()) != 0) {
      return std::unexpected(ErrnoError2("rename", from, to, errno));
    }
    return core::Ok();
  }

  core::Status SyncDir(const fs::path& path) override {
    // Changes to a folder's entries, such as a rename into it, are only made durable by syncing
    // the folder itself.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(ErrnoError("open", path, errno));
    const int rc = ::fsync(fd);
    // Both the result and errno are saved before close can change errno.
    const int syncErr = errno;
    ::close(fd);
    if (rc != 0) return std::unexpected(ErrnoError("fsync", path, syncErr));
    return core::Ok();
  }

  core::Status Remove(const fs::path& path) override {
    if (::unlink(path.c_str()) == 0) return core::Ok();
    const int unlinkErr = errno;
    // Linux reports EISDIR for a folder, and POSIX allows EPERM, so both try rmdir. If rmdir
    // answers ENOTDIR the path was not a folder after all, and the unlink error is reported
    // instead.
    if (unlinkErr == EISDIR || unlinkErr == EPERM) {
      if (::rmdir(path.c_str()) == 0) return core::Ok();
      if (errno != ENOTDIR) return std::unexpected(ErrnoError("remove", path, errno));
    }
    return std::unexpected(ErrnoError("remove", path, unlinkErr));
  }

  core::Status Chmod(const fs::path& path, std::uint32_t mode) override {
    if (::chmod(path.c_str(), mode) != 0) return std::unexpected(ErrnoError("chmod", path, errno));
    return core::Ok();
  }

  core::Status SetTimes(const fs::path& path, core::TimePoint access,
                        core::TimePoint modification) override {
    const struct timespec times[2] = {Timespec(access), Timespec(modification)};
    // Flags 0 make utimensat follow a final symlink.
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
      return std::unexpected(ErrnoError("utimes", path, errno));
    }
    return core::Ok();
  }

  core::Status MkdirAll(const fs::path& path, std::uint32_t mode) override {
    struct stat st;
    // An existing folder counts as success, and an existing non-folder gives an ENOTDIR error.
    if (::stat(path.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return core::Ok();
      return std::unexpected(ErrnoError("mkdir", path, ENOTDIR));
    }
    const fs::path parent = path.parent_path();
    // The parent != path test ends the recursion at the root, whose parent path is itself.
    if (!parent.empty() && parent != path) {
      // Ancestors are made first, and each level created gets the same mode, filtered by the
      // umask.
      if (auto made = MkdirAll(parent, mode); !made) return made;
    }
    // EEXIST is accepted, so a folder that appears between the stat and the mkdir still counts as
    // success.
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
      return std::unexpected(ErrnoError("mkdir", path, errno));
    }
    return core::Ok();
  }

  core::Result<std::vector<DirEntry>> ReadDir(const fs::path& path) override {
    return ReadDirByNames(path);
  }

  core::Result<std::vector<std::string>> ReadDirNames(const fs::path& path) override {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return std::unexpected(ErrnoError("open", path, errno));
    std::vector<std::string> names;
    // readdir returns null both at the end and on error, so errno is cleared first; a nonzero
    // value afterwards means the listing failed.
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
      const std::string_view name(e->d_name);
      if (name != "." && name != "..") names.emplace_back(name);
    }
    // The error is read before closedir can change errno.
    const int readErr = errno;
    ::closedir(dir);
    if (readErr != 0) return std::unexpected(ErrnoError("readdirent", path, readErr));
    return names;
  }

  fs::path TempDir() override {
    std::error_code ec;
    auto temp = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : temp;
  }

 private:
  static core::Result<std::unique_ptr<File>> Open(const fs::path& path, int flags,
                                                  std::uint32_t mode) {
    auto fd = posix::OpenRegular(AT_FDCWD, path.c_str(), path, flags, static_cast<mode_t>(mode));
    if (!fd) return std::unexpected(fd.error());
    // On success the descriptor passes into the PosixFile, which closes it.
    return std::make_unique<PosixFile>(path, *fd);
  }
};

}  // namespace

// Modes are kept as given on this platform, whatever the file type.
std::uint32_t KeptMode(std::uint32_t mode, FileType) { return mode; }

bool FileNamesIgnoreCase() { return false; }

// Only kBusy errors, which come from EWOULDBLOCK, EBUSY and ETXTBSY, count as ones that may pass.
bool MayPass(const core::Error& err) { return KindOf(err) == FsErrorKind::kBusy; }

FileSystem& SystemFileSystem() {
  static auto* system = new PosixFileSystem();
  return *system;
}

}  // namespace quorvex::platform
