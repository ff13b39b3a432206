#include "platform/filelock.h"

#include <windows.h>

#include "core/format.h"
#include "platform/handle.h"
#include "platform/windows/file_info.h"
#include "platform/windows/text.h"

namespace quorvex::platform {

const core::Error ErrNotRegularFile("not a regular file");

namespace {

namespace fs = std::filesystem;

using windows::Handle;

core::Error NotRegular(const fs::path& path) {
  return core::Errorf("open %s: %w", windows::PathText(path), ErrNotRegularFile);
}

// The first byte of the file, the range Codex locks with LockFileEx; a lock on a larger range
// from the start overlaps it and excludes this one, and the other way round.
class RangeLockFile final : public LockFile {
 public:
  RangeLockFile(fs::path path, Handle handle)
      : path_(std::move(path)), handle_(std::move(handle)) {}
  ~RangeLockFile() override { Close(); }

  core::Result<bool> TryLock() override {
    if (!handle_) return std::unexpected(windows::SystemError("lock", path_, ERROR_INVALID_HANDLE));
    if (locked_) return true;
    OVERLAPPED at{};
    if (::LockFileEx(handle_.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                     &at)) {
      locked_ = true;
      return true;
    }
    const DWORD err = ::GetLastError();
    if (err == ERROR_LOCK_VIOLATION) return false;
    return std::unexpected(windows::SystemError("lock", path_, err));
  }

  void Unlock() override {
    if (!handle_ || !locked_) return;
    OVERLAPPED at{};
    (void)::UnlockFileEx(handle_.get(), 0, 1, 0, &at);  // closing drops the lock anyway
    locked_ = false;
  }

  void Close() override {
    Unlock();
    handle_ = Handle();
  }

 private:
  fs::path path_;
  Handle handle_;
  // Windows, unlike flock, lets one handle take the same range twice only to fail the second
  // time; this handle already holding it is success, as on Linux.
  bool locked_ = false;
};

class RangeLocks final : public FileLocks {
 public:
  core::Result<std::unique_ptr<LockFile>> Open(const fs::path& path, bool create) override {
    // A final link is opened as itself and refused below, like O_NOFOLLOW.
    Handle handle(::CreateFileW(windows::SystemPath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                create ? OPEN_ALWAYS : OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle) {
      const DWORD err = ::GetLastError();
      if (err == ERROR_ACCESS_DENIED && windows::IsFolder(path))
        return std::unexpected(NotRegular(path));
      return std::unexpected(windows::SystemError("open", path, err));
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle.get(), &info) ||
        (info.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) ||
        ::GetFileType(handle.get()) != FILE_TYPE_DISK) {
      return std::unexpected(NotRegular(path));
    }
    return std::make_unique<RangeLockFile>(path, std::move(handle));
  }
};

}  // namespace

FileLocks& SystemFileLocks() {
  static auto* locks = new RangeLocks();
  return *locks;
}

}  // namespace quorvex::platform
