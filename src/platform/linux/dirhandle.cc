/*
 * Gives folder handles on POSIX that hold an open descriptor and reach each entry relative to it,
 * so that no operation leaves the opened folder. Each name passes PlainName before use, and no
 * call follows a link: a link is stat'd, removed or refused, never entered or read through.
 * PosixDirectories opens the first handle; OpenDir hands out child handles that own their own
 * descriptors. Reads are bounded by CheckReadSize, and List gives each entry its own stat result.
 */
#include "platform/dirhandle.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "core/format.h"
#include "platform/linux/posix.h"

namespace quorvex::platform {

namespace {

namespace fs = std::filesystem;

// One entry directly inside the folder: "" , ".", "..", "a/b" and any name holding NUL all fail,
// so "link/secret.txt" or "../outside" can never reach beyond it.
bool PlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// The error counts as kOther with EINVAL; dir/name serves only the message.
core::Error BadName(std::string_view op, const fs::path& dir, std::string_view name) {
  return MakeFsError(op, dir / std::string(name), FsErrorKind::kOther, EINVAL);
}

// Owns fd_ and closes it when destroyed; path_ only names things in error messages, while every
// call goes through the descriptor.
class PosixDirectory final : public Directory {
 public:
  PosixDirectory(fs::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~PosixDirectory() override { ::close(fd_); }

  // fstat on the held descriptor describes the folder that was opened, even if its path has since
  // been renamed.
  core::Result<FileInfo> Info() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return std::unexpected(posix::ErrnoError("stat", path_, errno));
    return posix::InfoOf(st);
  }

  core::Result<FileInfo> Lstat(std::string_view name) override {
    if (!PlainName(name)) return std::unexpected(BadName("lstat", path_, name));
    const std::string n(name);
    struct stat st {};
    if (::fstatat(fd_, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return std::unexpected(posix::ErrnoError("lstat", path_ / n, errno));
    }
    FileInfo info = posix::InfoOf(st);
    // A bind mount of a folder of the same file system has the same device number: only the
    // mount-root attribute tells it apart.
    struct statx sx {};
    // statx is asked only for folders; the attribute counts only when the mask says the kernel
    // reports it. For anything else, or when statx fails, mountPoint keeps what InfoOf gave.
    if (S_ISDIR(st.st_mode) &&
        ::statx(fd_, n.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) == 0) {
      info.mountPoint = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                        (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    }
    return info;
  }

  core::Result<std::unique_ptr<Directory>> OpenDir(std::string_view name) override {
    if (!PlainName(name)) return std::unexpected(BadName("open", path_, name));
    const std::string n(name);
    // O_NOFOLLOW makes a link named `name` fail instead of being entered, and O_DIRECTORY refuses
    // anything that is not a folder.
    const int fd = ::openat(fd_, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(posix::ErrnoError("open", path_ / n, errno));
    return std::make_unique<PosixDirectory>(path_ / n, fd);
  }

  core::Result<OpenedFile> ReadFile(std::string_view name) override {
    if (!PlainName(name)) return std::unexpected(BadName("read", path_, name));
    const std::string n(name);
    struct stat st {};
    // No link is followed.
    auto opened = posix::OpenRegular(fd_, n.c_str(), path_ / n, O_RDONLY | O_NOFOLLOW, 0, &st);
    if (!opened) return std::unexpected(opened.error());
    const int fd = *opened;
    // Closes the descriptor on every return below, the error returns included.
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{fd};
    OpenedFile file{.info = posix::InfoOf(st), .data = {}};
    // The stat size is checked before any byte is read, and the running total is checked again
    // after each chunk, so a file that grows or reports no size is still held to the same limit.
    if (auto ok = CheckReadSize(path_ / n, file.info.size); !ok) return std::unexpected(ok.error());
    char buffer[64 * 1024];
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      // A read cut short by a signal is retried rather than reported.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return std::unexpected(posix::ErrnoError("read", path_ / n, errno));
      if (got == 0) break;
      const auto size = static_cast<std::int64_t>(file.data.size()) + got;
      if (auto ok = CheckReadSize(path_ / n, size); !ok) return std::unexpected(ok.error());
      file.data.append(buffer, static_cast<std::size_t>(got));
    }
    return file;
  }

  core::Result<std::vector<DirEntry>> List() override {
    // A fresh descriptor for "." because fdopendir takes ownership of what it is given and
    // closedir closes it; passing fd_ would close the handle's own descriptor.
    const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(posix::ErrnoError("open", path_, errno));
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      const int err = errno;
      ::close(fd);
      return std::unexpected(posix::ErrnoError("opendir", path_, err));
    }
    std::vector<DirEntry> entries;
    // readdir returns null both at the end and on failure, so errno is cleared before each call
    // and only a nonzero errno afterwards means an error.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      // Each entry carries its own Lstat result, so one entry that cannot be stat'd does not fail
      // the whole listing.
      if (name != "." && name != "..") entries.push_back({std::string(name), Lstat(name)});
      errno = 0;
    }
    const int err = errno;
    ::closedir(dir);
    if (err != 0) return std::unexpected(posix::ErrnoError("readdir", path_, err));
    return entries;
  }

  core::Status Rename(std::string_view from, std::string_view to) override {
    if (!PlainName(from) || !PlainName(to)) return std::unexpected(BadName("rename", path_, from));
    const std::string f(from), t(to);
    // RENAME_NOREPLACE fails when `to` already exists instead of overwriting it.
    if (::renameat2(fd_, f.c_str(), fd_, t.c_str(), RENAME_NOREPLACE) != 0) {
      return std::unexpected(posix::ErrnoError("rename", path_ / f, errno));
    }
    return core::Ok();
  }

  core::Status Remove(std::string_view name) override {
    if (!PlainName(name)) return std::unexpected(BadName("remove", path_, name));
    const std::string n(name);
    struct stat st {};
    // lstat decides between AT_REMOVEDIR and a plain unlink; a link to a folder is a link here, so
    // only the link goes and its target stays.
    if (::fstatat(fd_, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return std::unexpected(posix::ErrnoError("remove", path_ / n, errno));
    }
    if (::unlinkat(fd_, n.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0) {
      return std::unexpected(posix::ErrnoError("remove", path_ / n, errno));
    }
    return core::Ok();
  }

 private:
  const fs::path path_;
  const int fd_;
};

class PosixDirectories final : public Directories {
 public:
  core::Result<std::unique_ptr<Directory>> Open(const fs::path& path) override {
    // O_NOFOLLOW refuses only a last path component that is a link; links earlier in the path are
    // still followed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(posix::ErrnoError("open", path, errno));
    return std::make_unique<PosixDirectory>(path, fd);
  }

  std::optional<std::uint64_t> FreeBytes(const fs::path& path) override {
    struct statvfs st {};
    if (::statvfs(path.c_str(), &st) != 0) return std::nullopt;
    // Blocks free to unprivileged users times the fragment size: 1000 blocks of 4096 bytes give
    // 4,096,000.
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
  }
};

}  // namespace

Directories& SystemDirectories() {
  // Never destroyed, so the handle stays usable for the whole run.
  static auto* directories = new PosixDirectories();
  return *directories;
}

}  // namespace quorvex::platform
