#include "platform/windows/text.h"

#include <windows.h>

#include "core/format.h"
#include "core/utf8.h"

namespace quorvex::platform::windows {

namespace fs = std::filesystem;

std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int units = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), units);
  return wide;
}

std::string Utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int bytes =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), bytes, nullptr, nullptr);
  return utf8;
}

std::wstring SystemPath(const fs::path& path) {
  const std::wstring& native = path.native();
  std::wstring wide;
  wide.reserve(native.size());
  std::size_t i = 0;
  while (i < native.size()) {
    // A run of units that could be bytes of a multi-byte UTF-8 sequence.
    std::size_t end = i;
    while (end < native.size() && native[end] >= 0x80 && native[end] <= 0xFF) ++end;
    if (end == i) {
      wide.push_back(native[i++]);
      continue;
    }
    std::string bytes;
    for (std::size_t k = i; k < end; ++k) bytes.push_back(static_cast<char>(native[k]));
    for (std::size_t pos = 0; pos < bytes.size();) {
      const core::Rune rune = core::DecodeRune(bytes, pos);
      if (rune.valid && rune.size > 1) {
        wide += Wide(std::string_view(bytes).substr(pos, rune.size));
      } else {
        // Not UTF-8: a character the system gave, kept as it is.
        wide.push_back(native[i + pos]);
      }
      pos += rune.valid ? rune.size : 1;
    }
    i = end;
  }
  return wide;
}

fs::path ProgramPath(std::wstring_view wide) { return fs::path(std::wstring(wide)); }

std::string PathText(const fs::path& path) { return Utf8(SystemPath(path)); }

std::string SystemMessage(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (n == 0 || buffer == nullptr) return core::Sprintf("error %d", static_cast<int>(code));
  std::wstring text(buffer, n);
  ::LocalFree(buffer);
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
  return core::Error::WithPayload(
      core::Sprintf("%s %s: %s", op, PathText(path), SystemMessage(code)),
      FsError{KindFor(path, code), static_cast<int>(code)});
}

}  // namespace quorvex::platform::windows
