#include "platform/fs.h"

#include <windows.h>
// After the declarations of windows.h, which it needs.
#include <sddl.h>
#include <winioctl.h>

#include <chrono>
#include <cstring>
#include <expected>
#include <optional>
#include <vector>

#include "core/format.h"
#include "platform/handle.h"
#include "platform/windows/file_info.h"
#include "platform/windows/known_folder.h"
#include "platform/windows/text.h"

namespace quorvex::platform {

namespace fs = std::filesystem;

namespace {

using windows::Handle;
using windows::InfoOf;
using windows::SystemError;
using windows::SystemPath;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// File times count 100-nanosecond intervals since 1601; the program's clock counts from 1970.
constexpr std::int64_t kEpochDifference = 116444736000000000LL;

core::TimePoint TimeOf(const FILETIME& ft) {
  const std::int64_t ticks =
      (static_cast<std::int64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime) - kEpochDifference;
  return core::TimePoint(
      std::chrono::duration_cast<core::TimePoint::duration>(std::chrono::nanoseconds(ticks * 100)));
}

FILETIME FileTimeOf(core::TimePoint t) {
  const std::int64_t ticks =
      std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count() / 100 +
      kEpochDifference;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Windows has no permission bits: a read-only attribute stands for a file nobody may write.
std::uint32_t ModeOf(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return 0777;
  return (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
}

DWORD AttributesFor(DWORD attributes, std::uint32_t mode) {
  attributes &= ~FILE_ATTRIBUTE_NORMAL;
  attributes =
      (mode & 0200) ? attributes & ~FILE_ATTRIBUTE_READONLY : attributes | FILE_ATTRIBUTE_READONLY;
  return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

// A link is a symbolic link or a junction; other reparse points (cloud files, deduplicated
// files) are the files they stand for.
bool IsLinkTag(DWORD tag) {
  return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

}  // namespace

core::Result<FileInfo> windows::InfoOf(HANDLE handle, const fs::path& path) {
  BY_HANDLE_FILE_INFORMATION data;
  if (!::GetFileInformationByHandle(handle, &data)) {
    return std::unexpected(SystemError("stat", path, ::GetLastError()));
  }
  FileInfo info;
  info.type = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileType::kDirectory
                                                                 : FileType::kRegular;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    FILE_ATTRIBUTE_TAG_INFO tag;
    if (::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
        IsLinkTag(tag.ReparseTag)) {
      info.type = FileType::kSymlink;
    }
  }
  info.mode = ModeOf(data.dwFileAttributes);
  info.size = static_cast<std::int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  info.modTime = TimeOf(data.ftLastWriteTime);
  info.links = data.nNumberOfLinks;
  info.identity = {data.dwVolumeSerialNumber,
                   static_cast<std::uint64_t>(data.nFileIndexHigh) << 32 | data.nFileIndexLow};
  return info;
}

core::Status windows::CheckRegular(HANDLE handle, const fs::path& path) {
  if (::GetFileType(handle) == FILE_TYPE_DISK) {
    BY_HANDLE_FILE_INFORMATION data;
    if (!::GetFileInformationByHandle(handle, &data)) {
      return std::unexpected(SystemError("stat", path, ::GetLastError()));
    }
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return core::Ok();
  }
  return std::unexpected(NotRegularError("open", path, ERROR_BAD_FILE_TYPE));
}

bool windows::IsFolder(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(SystemPath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {

// Opens a file or folder to look at it; `follow` decides whether a final link is followed.
core::Result<Handle> OpenForInfo(std::string_view op, const fs::path& path, bool follow) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (!follow) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  Handle handle(::CreateFileW(SystemPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                              OPEN_EXISTING, flags, nullptr));
  if (!handle) return std::unexpected(SystemError(op, path, ::GetLastError()));
  return handle;
}

core::Result<FileInfo> InfoAt(std::string_view op, const fs::path& path, bool follow) {
  auto handle = OpenForInfo(op, path, follow);
  if (!handle) return std::unexpected(handle.error());
  return InfoOf(handle->get(), path);
}

// The reparse data of a symbolic link or junction, as the system documents it (the driver kit
// header that declares it is not part of MinGW's user-mode headers).
struct ReparseData {
  ULONG tag;
  USHORT dataLength;
  USHORT reserved;
  USHORT substituteOffset;
  USHORT substituteLength;
  USHORT printOffset;
  USHORT printLength;
};

bool IsFile(const std::wstring& name) {
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The class of FILE_RENAME_INFO with flags, whose name MinGW's header hides behind a version test
// that no _WIN32_WINNT passes.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// Renames with POSIX semantics: the replaced file leaves its name at once, while the handles
// open on it keep reading it.
bool PosixRename(const std::wstring& source, const std::wstring& target) {
  Handle handle(::CreateFileW(source.c_str(), DELETE | SYNCHRONIZE, kShareAll, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return false;
  const std::size_t nameBytes = target.size() * sizeof(wchar_t);
  std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  info->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(info->FileName, target.data(), nameBytes);
  // The writer flushed the content before; the name change is in the file system's journal.
  return ::SetFileInformationByHandle(handle.get(), kFileRenameInfoEx, info,
                                      static_cast<DWORD>(buffer.size()));
}

core::Error RenameError(const fs::path& from, const fs::path& to, DWORD err) {
  // The missing side of a rename is the source; a missing target folder is a path error.
  FsErrorKind kind = windows::KindFor(from, err);
  if (err == ERROR_FILE_NOT_FOUND && kind == FsErrorKind::kFileNotFound) {
    kind = ::GetFileAttributesW(SystemPath(from).c_str()) == INVALID_FILE_ATTRIBUTES
               ? FsErrorKind::kFileNotFound
               : FsErrorKind::kPathNotFound;
  }
  if (err == ERROR_PATH_NOT_FOUND) kind = FsErrorKind::kPathNotFound;
  std::string reason = windows::SystemMessage(err);
  return core::Error::WithPayload(
      core::Sprintf("rename %s %s: %s", windows::PathText(from), windows::PathText(to), reason),
      FsError{kind, static_cast<int>(err), reason});
}

// The access list of a folder made private: full control for the user the program runs as and
// for the system itself, passed on to every file and folder made in it, and protected from what
// the parent passes on. Existing folders are never given it.
class PrivateFolderSecurity {
 public:
  static std::expected<PrivateFolderSecurity, DWORD> Make() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
      return std::unexpected(::GetLastError());
    }
    Handle owned(token);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<std::byte> user(size);
    wchar_t* sid = nullptr;
    if (!::GetTokenInformation(token, TokenUser, user.data(), size, &size) ||
        !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid)) {
      return std::unexpected(::GetLastError());
    }
    const std::wstring text = L"D:P(A;OICI;FA;;;" + std::wstring(sid) + L")(A;OICI;FA;;;SY)";
    ::LocalFree(sid);
    PrivateFolderSecurity security;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                                &security.descriptor_, nullptr)) {
      return std::unexpected(::GetLastError());
    }
    return security;
  }

  PrivateFolderSecurity(PrivateFolderSecurity&& other) noexcept
      : descriptor_(std::exchange(other.descriptor_, nullptr)) {}
  PrivateFolderSecurity& operator=(PrivateFolderSecurity&&) = delete;
  ~PrivateFolderSecurity() {
    if (descriptor_) ::LocalFree(descriptor_);
  }

  SECURITY_ATTRIBUTES* attributes() {
    attributes_ = {sizeof attributes_, descriptor_, FALSE};
    return &attributes_;
  }

 private:
  PrivateFolderSecurity() = default;

  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

class WinFile final : public File {
 public:
  WinFile(fs::path path, Handle handle) : path_(std::move(path)), handle_(std::move(handle)) {}

  const fs::path& Path() const override { return path_; }

  core::Result<std::size_t> Read(std::span<char> buffer) override {
    if (!handle_) return Closed("read");
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(handle_.get(), buffer.data(), want, &got, nullptr)) {
      const DWORD err = ::GetLastError();
      if (err == ERROR_HANDLE_EOF || err == ERROR_BROKEN_PIPE) return 0;
      return std::unexpected(SystemError("read", path_, err));
    }
    return got;
  }

  core::Status Write(std::string_view data) override {
    if (!handle_) return Closed("write");
    while (!data.empty()) {
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
      DWORD wrote = 0;
      if (!::WriteFile(handle_.get(), data.data(), want, &wrote, nullptr)) {
        return std::unexpected(SystemError("write", path_, ::GetLastError()));
      }
      data.remove_prefix(wrote);
    }
    return core::Ok();
  }

  // Sets the end of the file without moving the position, as ftruncate does.
  core::Status Truncate(std::int64_t size) override {
    if (!handle_) return Closed("truncate");
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    if (!::SetFileInformationByHandle(handle_.get(), FileEndOfFileInfo, &end, sizeof end)) {
      return std::unexpected(SystemError("truncate", path_, ::GetLastError()));
    }
    return core::Ok();
  }

  core::Status Sync() override {
    if (!handle_) return Closed("sync");
    if (!::FlushFileBuffers(handle_.get())) {
      return std::unexpected(SystemError("sync", path_, ::GetLastError()));
    }
    return core::Ok();
  }

  core::Status Chmod(std::uint32_t mode) override {
    if (!handle_) return Closed("chmod");
    FILE_BASIC_INFO basic;
    if (!::GetFileInformationByHandleEx(handle_.get(), FileBasicInfo, &basic, sizeof basic)) {
      return std::unexpected(SystemError("chmod", path_, ::GetLastError()));
    }
    basic.FileAttributes = AttributesFor(basic.FileAttributes, mode);
    if (!::SetFileInformationByHandle(handle_.get(), FileBasicInfo, &basic, sizeof basic)) {
      return std::unexpected(SystemError("chmod", path_, ::GetLastError()));
    }
    return core::Ok();
  }

  core::Result<FileInfo> Stat() override {
    if (!handle_) return Closed("stat");
    return InfoOf(handle_.get(), path_);
  }

  core::Status Close() override {
    if (!handle_) return Closed("close");
    if (!::CloseHandle(handle_.release())) {
      return std::unexpected(SystemError("close", path_, ::GetLastError()));
    }
    return core::Ok();
  }

 private:
  std::unexpected<core::Error> Closed(std::string_view op) const {
    return std::unexpected(SystemError(op, path_, ERROR_INVALID_HANDLE));
  }

  fs::path path_;
  Handle handle_;
};

class WinFileSystem final : public FileSystem {
 public:
  core::Result<FileInfo> Stat(const fs::path& path) override { return InfoAt("stat", path, true); }

  // One open, without the look at the folder that tells a missing file's kind.
  std::optional<FileInfo> Probe(const fs::path& path) override {
    Handle handle(::CreateFileW(SystemPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle) return std::nullopt;
    auto info = InfoOf(handle.get(), path);
    if (!info) return std::nullopt;
    return *info;
  }

  core::Result<FileInfo> Lstat(const fs::path& path) override {
    return InfoAt("lstat", path, false);
  }

  core::Result<fs::path> ReadLink(const fs::path& path) override {
    auto handle = OpenForInfo("readlink", path, false);
    if (!handle) return std::unexpected(handle.error());
    alignas(ReparseData) char buffer[MAXIMUM_REPARSE_DATA_BUFFER_SIZE];
    DWORD got = 0;
    if (!::DeviceIoControl(handle->get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer,
                           sizeof buffer, &got, nullptr)) {
      const DWORD err = ::GetLastError();
      return std::unexpected(SystemError(
          "readlink", path, err == ERROR_NOT_A_REPARSE_POINT ? ERROR_INVALID_PARAMETER : err));
    }
    ReparseData data;
    std::memcpy(&data, buffer, sizeof data);
    if (!IsLinkTag(data.tag))
      return std::unexpected(SystemError("readlink", path, ERROR_INVALID_PARAMETER));
    // A symbolic link's path buffer follows one more field (its flags) than a junction's.
    const std::size_t names =
        sizeof data + (data.tag == IO_REPARSE_TAG_SYMLINK ? sizeof(ULONG) : 0);
    // The name as the link's creator wrote it; the substitute name is its NT form ("\??\C:\...").
    const bool usePrint = data.printLength != 0;
    const USHORT offset = usePrint ? data.printOffset : data.substituteOffset;
    const USHORT length = usePrint ? data.printLength : data.substituteLength;
    if (names + offset + length > got)
      return std::unexpected(SystemError("readlink", path, ERROR_INVALID_DATA));
    std::wstring target(length / sizeof(wchar_t), L'\0');
    std::memcpy(target.data(), buffer + names + offset, length);
    if (!usePrint && target.starts_with(L"\\??\\")) target.erase(0, 4);
    return windows::ProgramPath(target);
  }

  core::Result<fs::path> ResolveLinks(const fs::path& path) override {
    auto handle = OpenForInfo("realpath", path, true);
    if (!handle) return std::unexpected(handle.error());
    std::wstring resolved(MAX_PATH, L'\0');
    for (;;) {
      const DWORD n = ::GetFinalPathNameByHandleW(handle->get(), resolved.data(),
                                                  static_cast<DWORD>(resolved.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
      if (n == 0) return std::unexpected(SystemError("realpath", path, ::GetLastError()));
      if (n < resolved.size()) {
        resolved.resize(n);
        break;
      }
      resolved.resize(n);
    }
    // The system answers in its long-path form, "\\?\C:\..." or "\\?\UNC\server\...".
    if (resolved.starts_with(L"\\\\?\\UNC\\")) {
      resolved.replace(0, 8, L"\\\\");
    } else if (resolved.starts_with(L"\\\\?\\")) {
      resolved.erase(0, 4);
    }
    return windows::ProgramPath(resolved);
  }

  core::Result<fs::path> Absolute(const fs::path& path) override {
    auto absolute = windows::FullPathName(path.native());
    if (!absolute) return std::unexpected(SystemError("abs", path, absolute.error()));
    return windows::ProgramPath(*absolute);
  }

  core::Result<std::unique_ptr<File>> OpenRead(const fs::path& path) override {
    return Open(path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  }

  core::Result<std::unique_ptr<File>> OpenWrite(const fs::path& path) override {
    return Open(path, GENERIC_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  }

  core::Result<std::unique_ptr<File>> CreateExclusive(const fs::path& path,
                                                      std::uint32_t mode) override {
    // The read-only attribute applies from the start; the handle still writes.
    return Open(path, GENERIC_WRITE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, CREATE_NEW,
                AttributesFor(0, mode));
  }

  // One step that replaces the target, written through to the disk before it returns, so that
  // a reader sees the old file or the new one and a power loss keeps one of them. It makes one
  // attempt and never waits: a target still busy is the caller's to retry, within the one
  // budget of its retries (a wait here would multiply it).
  core::Status Rename(const fs::path& from, const fs::path& to) override {
    const std::wstring source = SystemPath(from);
    const std::wstring target = SystemPath(to);
    if (::MoveFileExW(source.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return core::Ok();
    }
    const DWORD err = ::GetLastError();
    // A target that another program has open cannot be replaced the classic way, even when it
    // shares deletion; a rename with POSIX semantics can (Windows 10 and later, NTFS).
    const bool busy = err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION;
    if (busy && IsFile(target) && PosixRename(source, target)) return core::Ok();
    return std::unexpected(RenameError(from, to, err));
  }

  // A folder's entries reach the disk with the renames that wrote them through; what is left
  // is to report a folder that is not there.
  core::Status SyncDir(const fs::path& path) override {
    auto handle = OpenForInfo("open", path, true);
    if (!handle) return std::unexpected(handle.error());
    return core::Ok();
  }

  core::Status Remove(const fs::path& path) override {
    const std::wstring name = SystemPath(path);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      return std::unexpected(SystemError("remove", path, ::GetLastError()));
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (::RemoveDirectoryW(name.c_str())) return core::Ok();
      return std::unexpected(SystemError("remove", path, ::GetLastError()));
    }
    // Removing a file is a change to its folder, as on other systems: its own read-only
    // attribute does not keep it.
    if (attributes & FILE_ATTRIBUTE_READONLY) {
      ::SetFileAttributesW(name.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    if (::DeleteFileW(name.c_str())) return core::Ok();
    const DWORD err = ::GetLastError();
    if (attributes & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesW(name.c_str(), attributes);
    return std::unexpected(SystemError("remove", path, err));
  }

  core::Status Chmod(const fs::path& path, std::uint32_t mode) override {
    const std::wstring name = SystemPath(path);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        !::SetFileAttributesW(name.c_str(), AttributesFor(attributes, mode))) {
      return std::unexpected(SystemError("chmod", path, ::GetLastError()));
    }
    return core::Ok();
  }

  core::Status SetTimes(const fs::path& path, core::TimePoint access,
                        core::TimePoint modification) override {
    Handle handle(::CreateFileW(SystemPath(path).c_str(), FILE_WRITE_ATTRIBUTES, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle) return std::unexpected(SystemError("utimes", path, ::GetLastError()));
    const FILETIME accessed = FileTimeOf(access);
    const FILETIME modified = FileTimeOf(modification);
    if (!::SetFileTime(handle.get(), nullptr, &accessed, &modified)) {
      return std::unexpected(SystemError("utimes", path, ::GetLastError()));
    }
    return core::Ok();
  }

  core::Status MkdirAll(const fs::path& path, std::uint32_t mode) override {
    const std::wstring name = SystemPath(path);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if (attributes & FILE_ATTRIBUTE_DIRECTORY) return core::Ok();
      return std::unexpected(SystemError("mkdir", path, ERROR_DIRECTORY));
    }
    const fs::path parent = path.parent_path();
    if (!parent.empty() && parent != path) {
      if (auto made = MkdirAll(parent, mode); !made) return made;
    }
    // A folder for the program alone (no bits for others) gets its own access list, as the mode
    // keeps others out elsewhere; any other folder takes what its parent passes on.
    std::optional<PrivateFolderSecurity> security;
    if ((mode & 0077) == 0) {
      auto made = PrivateFolderSecurity::Make();
      if (!made) return std::unexpected(SystemError("mkdir", path, made.error()));
      security.emplace(std::move(*made));
    }
    if (!::CreateDirectoryW(name.c_str(), security ? security->attributes() : nullptr) &&
        ::GetLastError() != ERROR_ALREADY_EXISTS) {
      return std::unexpected(SystemError("mkdir", path, ::GetLastError()));
    }
    return core::Ok();
  }

  core::Result<std::vector<DirEntry>> ReadDir(const fs::path& path) override {
    return ReadDirByNames(path);
  }

  core::Result<std::vector<std::string>> ReadDirNames(const fs::path& path) override {
    // A folder that is not one fails like a missing folder, as opendir's ENOTDIR does.
    const DWORD attributes = ::GetFileAttributesW(SystemPath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      return std::unexpected(SystemError("open", path, ::GetLastError()));
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return std::unexpected(SystemError("open", path, ERROR_DIRECTORY));
    }
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileExW(SystemPath(path / "*").c_str(), FindExInfoBasic, &data,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
      return std::unexpected(SystemError("open", path, ::GetLastError()));
    }
    std::vector<std::string> names;
    do {
      const std::wstring_view name(data.cFileName);
      if (name != L"." && name != L"..") names.push_back(windows::Utf8(name));
    } while (::FindNextFileW(find, &data));
    const DWORD err = ::GetLastError();
    ::FindClose(find);
    if (err != ERROR_NO_MORE_FILES) return std::unexpected(SystemError("readdirent", path, err));
    return names;
  }

  fs::path TempDir() override { return windows::TempFolder(); }

 private:
  // Every file is opened shared for deleting too, so that a rename can replace it while another
  // handle reads it, as on other systems.
  static core::Result<std::unique_ptr<File>> Open(const fs::path& path, DWORD access,
                                                  DWORD disposition, DWORD attributes) {
    Handle handle(::CreateFileW(SystemPath(path).c_str(), access, kShareAll, nullptr, disposition,
                                attributes, nullptr));
    if (!handle) {
      // A folder is no regular file, and waiting will not make it one.
      const DWORD err = ::GetLastError();
      if (err == ERROR_ACCESS_DENIED && windows::IsFolder(path)) {
        return std::unexpected(NotRegularError("open", path, ERROR_BAD_FILE_TYPE));
      }
      return std::unexpected(SystemError("open", path, err));
    }
    if (auto regular = windows::CheckRegular(handle.get(), path); !regular) {
      return std::unexpected(regular.error());
    }
    return std::make_unique<WinFile>(path, std::move(handle));
  }
};

}  // namespace

std::uint32_t KeptMode(std::uint32_t mode, FileType type) {
  return type == FileType::kDirectory ? 0777 : ModeOf(AttributesFor(0, mode));
}

bool FileNamesIgnoreCase() { return true; }

FileSystem& SystemFileSystem() {
  static auto* system = new WinFileSystem();
  return *system;
}

}  // namespace quorvex::platform
