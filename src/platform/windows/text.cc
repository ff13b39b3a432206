/*
 * Bridges Win32 text and paths with the rest of the program: UTF-8 and wide text convert both
 * ways, and SystemPath turns a long name into the extended-length form the wide file calls accept.
 * System error codes become text through SystemMessage and a filesystem error kind through
 * KindFor. SystemError joins both into one error whose message names the operation and path, and
 * whose payload keeps the kind, the raw code and the reason.
 */
#include "platform/windows/text.h"

#include <windows.h>

#include "core/format.h"
#include "core/path.h"
#include "core/utf8.h"

namespace quorvex::platform::windows {

namespace fs = std::filesystem;

std::wstring Wide(std::string_view utf8) { return core::WideFromUtf8(utf8); }

std::string Utf8(std::wstring_view wide) { return core::Utf8FromWide(wide); }

namespace {

// Below this length every call takes a plain name; CreateDirectoryW already stops 12 short of
// MAX_PATH, leaving room for a file name of 8.3 characters.
constexpr std::size_t kLongName = MAX_PATH - 12;

}  // namespace

// The buffer starts at the name's length plus MAX_PATH. A result shorter than the buffer is the
// finished length; otherwise the call reports the size it needs, terminator included, and the loop
// retries with that size. A zero result ends with the system's error code.
std::expected<std::wstring, unsigned long> FullPathName(const std::wstring& name) {
  std::wstring full(name.size() + MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        ::GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return std::unexpected(::GetLastError());
    if (n < full.size()) {
      full.resize(n);
      return full;
    }
    full.resize(n);
  }
}

// Names shorter than kLongName are returned unchanged. Longer ones are made absolute and prefixed,
// so "\\srv\share\..." becomes "\\?\UNC\srv\share\..." and "C:\..." becomes "\\?\C:\...". When the
// full name cannot be had, the name is returned as given.
std::wstring SystemPath(const fs::path& path) {
  const std::wstring& name = path.native();
  // A name in the device or long form already is taken as it stands.
  if (name.size() < kLongName || name.starts_with(L"\\\\?\\") || name.starts_with(L"\\\\.\\")) {
    return name;
  }
  const auto full = FullPathName(name);
  if (!full) return name;
  if (full->starts_with(L"\\\\?\\") || full->starts_with(L"\\\\.\\")) return *full;
  if (full->starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full->substr(2);
  return L"\\\\?\\" + *full;
}

fs::path ProgramPath(std::wstring_view wide) { return fs::path(std::wstring(wide)); }

std::string PathText(const fs::path& path) { return core::Utf8(path); }

std::string SystemMessage(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (n == 0 || buffer == nullptr) return core::Sprintf("error %d", static_cast<int>(code));
  std::wstring text(buffer, n);
  ::LocalFree(buffer);
  // Strips the line ending, trailing spaces and final period from the system's text, so that the
  // text can sit inside a longer message.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  return Utf8(text);
}

// "Not found" for a missing file only when its folder is there, as on every platform: a missing
// folder on the way is not worth waiting for.
FsErrorKind KindFor(const fs::path& path, unsigned long code) {
  switch (code) {
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE:
      return FsErrorKind::kPathNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
      return FsErrorKind::kAccessDenied;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return FsErrorKind::kExists;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
    case ERROR_DELETE_PENDING:
      return FsErrorKind::kBusy;
    // A bare file name has an empty parent, so the current folder is checked instead. For
    // "a\b.txt" with no folder "a", the result is kPathNotFound rather than kFileNotFound.
    case ERROR_FILE_NOT_FOUND: {
      fs::path parent = path.parent_path();
      if (parent.empty()) parent = ".";
      const DWORD attributes = ::GetFileAttributesW(SystemPath(parent).c_str());
      const bool folder =
          attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
      return folder ? FsErrorKind::kFileNotFound : FsErrorKind::kPathNotFound;
    }
    default:
      return FsErrorKind::kOther;
  }
}

core::Error SystemError(std::string_view op, const fs::path& path, unsigned long code) {
  std::string reason = SystemMessage(code);
  return core::Error::WithPayload(core::Sprintf("%s %s: %s", op, PathText(path), reason),
                                  FsError{KindFor(path, code), static_cast<int>(code), reason});
}

}  // namespace quorvex::platform::windows
