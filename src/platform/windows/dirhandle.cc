// Folders held open and worked on by names relative to their handles. Windows has no openat,
// but its native open takes a folder handle to start from, which is the same thing. A folder is
// held without sharing deletion, so while it is held nobody can rename, remove or replace it;
// nothing is opened through a link (a symbolic link or a junction), neither a folder nor a file,
// and names are opened in the native name space, where "CON" or "a." are plain file names.
#include "platform/dirhandle.h"

#include <windows.h>
#include <winternl.h>

#include <cstring>
#include <vector>

#include "platform/handle.h"
#include "platform/windows/file_info.h"
#include "platform/windows/text.h"

namespace quorvex::platform {

namespace {

namespace fs = std::filesystem;

using windows::Handle;
using windows::SystemError;

// A held folder lets others read and write it, and its entries, but not delete or rename it.
constexpr ULONG kShareHeld = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_TRAVERSE;

// The class of FILE_DISPOSITION_INFO_EX, which MinGW's header names only for later versions.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

// ERROR_STOPPED_ON_SYMLINK, which MinGW's header lacks: what a link met where none may be gives.
constexpr DWORD kStoppedOnLink = 681;

// One path element: no separator of either kind, no stream name after a colon.
bool PlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

core::Error BadName(std::string_view op, const fs::path& dir, std::string_view name) {
  return SystemError(op, dir / std::string(name), ERROR_INVALID_PARAMETER);
}

// The native name counts its bytes in 16 bits: a longer one would wrap around to a shorter
// name, another entry of the folder.
bool FitsNativeName(const std::wstring& name) { return name.size() <= UNICODE_STRING_MAX_CHARS; }

// Opens `name` below the folder `root` itself, never through a final link, as a folder or a
// file when `options` says so.
core::Result<Handle> OpenBelow(std::string_view op, HANDLE root, const fs::path& path,
                               std::string_view name, ACCESS_MASK access, ULONG share,
                               ULONG options) {
  std::wstring wide = windows::Wide(name);
  if (!FitsNativeName(wide)) {
    return std::unexpected(SystemError(op, path / std::string(name), ERROR_FILENAME_EXCED_RANGE));
  }
  UNICODE_STRING text;
  text.Buffer = wide.data();
  text.Length = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, root, nullptr);
  IO_STATUS_BLOCK status;
  HANDLE handle = nullptr;
  const NTSTATUS result = ::NtCreateFile(
      &handle, access | SYNCHRONIZE, &attributes, &status, nullptr, 0, share, FILE_OPEN,
      options | FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT |
          FILE_SYNCHRONOUS_IO_NONALERT,
      nullptr, 0);
  if (result < 0) {
    return std::unexpected(
        SystemError(op, path / std::string(name), ::RtlNtStatusToDosError(result)));
  }
  return Handle(handle);
}

DWORD AttributesOf(HANDLE handle) {
  FILE_BASIC_INFO basic;
  if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) return 0;
  return basic.FileAttributes;
}

// The opened folder, refused when it is a reparse point of any kind: a link is never entered,
// and nor is a folder whose content another driver supplies.
core::Result<FileInfo> HeldFolderInfo(std::string_view op, HANDLE handle, const fs::path& path) {
  auto info = windows::InfoOf(handle, path);
  if (!info) return info;
  if (AttributesOf(handle) & FILE_ATTRIBUTE_REPARSE_POINT) {
    return std::unexpected(SystemError(op, path, kStoppedOnLink));
  }
  if (!info->IsDir()) return std::unexpected(SystemError(op, path, ERROR_DIRECTORY));
  return info;
}

// Marks an open entry for deletion. The POSIX form takes the name away at once even while
// another program has the file open, and ignores the read-only attribute as unlinking does;
// where it is missing (older systems, Wine) the classic form is used, the read-only attribute
// lifted first and put back when the deletion fails.
DWORD Delete(HANDLE handle) {
  FILE_DISPOSITION_INFO_EX posix{FILE_DISPOSITION_FLAG_DELETE |
                                 FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
                                 FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE};
  if (::SetFileInformationByHandle(handle, kFileDispositionInfoEx, &posix, sizeof posix)) {
    return ERROR_SUCCESS;
  }
  const DWORD err = ::GetLastError();
  if (err != ERROR_INVALID_PARAMETER && err != ERROR_NOT_SUPPORTED &&
      err != ERROR_INVALID_FUNCTION && err != ERROR_CALL_NOT_IMPLEMENTED) {
    return err;
  }
  FILE_BASIC_INFO basic;
  const bool readOnly =
      ::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) &&
      (basic.FileAttributes & FILE_ATTRIBUTE_READONLY);
  if (readOnly) {
    FILE_BASIC_INFO writable = basic;
    writable.FileAttributes &= ~FILE_ATTRIBUTE_READONLY;
    if (writable.FileAttributes == 0) writable.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    ::SetFileInformationByHandle(handle, FileBasicInfo, &writable, sizeof writable);
  }
  FILE_DISPOSITION_INFO classic{TRUE};
  if (::SetFileInformationByHandle(handle, FileDispositionInfo, &classic, sizeof classic)) {
    return ERROR_SUCCESS;
  }
  const DWORD failed = ::GetLastError();
  if (readOnly) ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
  return failed;
}

class WinDirectory final : public Directory {
 public:
  WinDirectory(fs::path path, Handle handle) : path_(std::move(path)), handle_(std::move(handle)) {}

  core::Result<FileInfo> Info() override { return windows::InfoOf(handle_.get(), path_); }

  core::Result<FileInfo> Lstat(std::string_view name) override {
    if (!PlainName(name)) return std::unexpected(BadName("lstat", path_, name));
    auto entry = OpenBelow("lstat", handle_.get(), path_, name, FILE_READ_ATTRIBUTES, kShareAll, 0);
    if (!entry) return std::unexpected(entry.error());
    return windows::InfoOf(entry->get(), path_ / std::string(name));
  }

  core::Result<std::unique_ptr<Directory>> OpenDir(std::string_view name) override {
    if (!PlainName(name)) return std::unexpected(BadName("open", path_, name));
    const fs::path path = path_ / std::string(name);
    auto folder = OpenBelow("open", handle_.get(), path_, name, kFolderAccess, kShareHeld,
                            FILE_DIRECTORY_FILE);
    if (!folder) return std::unexpected(folder.error());
    if (auto info = HeldFolderInfo("open", folder->get(), path); !info) {
      return std::unexpected(info.error());
    }
    return std::make_unique<WinDirectory>(path, std::move(*folder));
  }

  // The file stays open without shared deletion while it is read, so the bytes and the identity
  // returned are those of one file, which nobody could rename away or replace meanwhile.
  core::Result<OpenedFile> ReadFile(std::string_view name) override {
    if (!PlainName(name)) return std::unexpected(BadName("read", path_, name));
    const fs::path path = path_ / std::string(name);
    auto file = OpenBelow("open", handle_.get(), path_, name, FILE_READ_DATA | FILE_READ_ATTRIBUTES,
                          kShareHeld, 0);
    if (!file) return std::unexpected(file.error());
    auto info = windows::InfoOf(file->get(), path);
    if (!info) return std::unexpected(info.error());
    if (AttributesOf(file->get()) & FILE_ATTRIBUTE_REPARSE_POINT) {
      return std::unexpected(SystemError("read", path, kStoppedOnLink));
    }
    if (auto regular = windows::CheckRegular(file->get(), path); !regular) {
      return std::unexpected(regular.error());
    }
    OpenedFile opened{.info = *info, .data = {}};
    if (auto ok = CheckReadSize(path, opened.info.size); !ok) return std::unexpected(ok.error());
    char buffer[64 * 1024];
    for (;;) {
      DWORD got = 0;
      if (!::ReadFile(file->get(), buffer, sizeof buffer, &got, nullptr)) {
        const DWORD err = ::GetLastError();
        if (err == ERROR_HANDLE_EOF) break;
        return std::unexpected(SystemError("read", path, err));
      }
      if (got == 0) break;
      const auto size = static_cast<std::int64_t>(opened.data.size()) + got;
      if (auto ok = CheckReadSize(path, size); !ok) return std::unexpected(ok.error());
      opened.data.append(buffer, got);
    }
    return opened;
  }

  core::Result<std::vector<DirEntry>> List() override {
    // The held handle's own listing, started over on each call.
    std::vector<std::byte> buffer(64 * 1024);
    std::vector<std::string> names;
    for (FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;;
         kind = FileIdBothDirectoryInfo) {
      if (!::GetFileInformationByHandleEx(handle_.get(), kind, buffer.data(),
                                          static_cast<DWORD>(buffer.size()))) {
        const DWORD err = ::GetLastError();
        if (err == ERROR_NO_MORE_FILES) break;
        return std::unexpected(SystemError("readdirent", path_, err));
      }
      for (std::size_t at = 0;;) {
        const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
        const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
        if (name != L"." && name != L"..") names.push_back(windows::Utf8(name));
        if (entry->NextEntryOffset == 0) break;
        at += entry->NextEntryOffset;
      }
    }
    std::vector<DirEntry> entries;
    entries.reserve(names.size());
    for (std::string& name : names) {
      auto info = Lstat(name);
      entries.push_back({std::move(name), std::move(info)});
    }
    return entries;
  }

  // The entry is opened itself (a link as the link) and renamed through its handle to a name
  // below the held folder's handle. The native call takes the name as it is; the documented one
  // may make it a path from the current folder first (Wine's does).
  core::Status Rename(std::string_view from, std::string_view to) override {
    if (!PlainName(from) || !PlainName(to)) return std::unexpected(BadName("rename", path_, from));
    const fs::path source = path_ / std::string(from);
    auto entry = OpenBelow("rename", handle_.get(), path_, from, DELETE, kShareAll, 0);
    if (!entry) return std::unexpected(entry.error());
    const std::wstring target = windows::Wide(to);
    if (!FitsNativeName(target)) {
      return std::unexpected(
          SystemError("rename", path_ / std::string(to), ERROR_FILENAME_EXCED_RANGE));
    }
    const std::size_t nameBytes = target.size() * sizeof(wchar_t);
    std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFORMATION) + nameBytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = handle_.get();
    info->FileNameLength = static_cast<ULONG>(nameBytes);
    std::memcpy(info->FileName, target.data(), nameBytes);
    IO_STATUS_BLOCK status;
    const NTSTATUS result = ::NtSetInformationFile(
        entry->get(), &status, info, static_cast<ULONG>(buffer.size()), FileRenameInformation);
    if (result < 0) {
      return std::unexpected(SystemError("rename", source, ::RtlNtStatusToDosError(result)));
    }
    return core::Ok();
  }

  core::Status Remove(std::string_view name) override {
    if (!PlainName(name)) return std::unexpected(BadName("remove", path_, name));
    auto entry = OpenBelow("remove", handle_.get(), path_, name,
                           DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll, 0);
    if (!entry) return std::unexpected(entry.error());
    if (const DWORD err = Delete(entry->get()); err != ERROR_SUCCESS) {
      return std::unexpected(SystemError("remove", path_ / std::string(name), err));
    }
    return core::Ok();
  }

 private:
  const fs::path path_;
  const Handle handle_;
};

class WinDirectories final : public Directories {
 public:
  core::Result<std::unique_ptr<Directory>> Open(const fs::path& path) override {
    Handle handle(::CreateFileW(
        windows::SystemPath(path).c_str(), kFolderAccess | SYNCHRONIZE, kShareHeld, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle) return std::unexpected(SystemError("open", path, ::GetLastError()));
    if (auto info = HeldFolderInfo("open", handle.get(), path); !info) {
      return std::unexpected(info.error());
    }
    return std::make_unique<WinDirectory>(path, std::move(handle));
  }

  std::optional<std::uint64_t> FreeBytes(const fs::path& path) override {
    ULARGE_INTEGER available;
    if (!::GetDiskFreeSpaceExW(windows::SystemPath(path).c_str(), &available, nullptr, nullptr)) {
      return std::nullopt;
    }
    return available.QuadPart;
  }
};

}  // namespace

Directories& SystemDirectories() {
  static auto* directories = new WinDirectories();
  return *directories;
}

}  // namespace quorvex::platform
