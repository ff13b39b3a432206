#include "platform/desktop.h"

#include <windows.h>

#include <string>

#include "core/format.h"
#include "platform/windows/known_folder.h"
#include "platform/windows/text.h"

namespace quorvex::platform {

const core::Error ErrDestinationExists("destination exists");

namespace {

using windows::PathText;
using windows::SystemPath;

// A path as the system compares names: one spelling of its UTF-16 text, cleaned of redundant
// separators and dots and of a final separator below the root.
std::wstring Cleaned(const std::filesystem::path& path) {
  std::wstring text = path.lexically_normal().native();
  const std::size_t root = std::filesystem::path(text).root_path().native().size();
  while (text.size() > root && (text.back() == L'\\' || text.back() == L'/')) text.pop_back();
  return text;
}

}  // namespace

core::Result<std::filesystem::path> DesktopFolder(const Environment&, const Folders&) {
  std::filesystem::path desktop = windows::KnownFolder(FOLDERID_Desktop);
  if (desktop.empty()) return std::unexpected(core::Error("desktop folder: the shell names none"));
  return desktop;
}

core::Result<std::filesystem::path> ExecutablePath() {
  // The name can be longer than MAX_PATH; a buffer that was filled to its end may have cut it.
  for (DWORD units = MAX_PATH;; units *= 2) {
    std::wstring buffer(units, L'\0');
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), units);
    if (n == 0) {
      return std::unexpected(
          core::Errorf("executable path: %s", windows::SystemMessage(::GetLastError())));
    }
    if (n < units) return windows::ProgramPath(std::wstring_view(buffer).substr(0, n));
    if (units >= 32768) return std::unexpected(core::Error("executable path: name too long"));
  }
}

// NTFS ignores letter case by its own table of upper cases, which the ordinal comparison that
// ignores case uses too.
bool SamePath(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::wstring left = Cleaned(a), right = Cleaned(b);
  return ::CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(),
                                static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

std::string_view ShortcutExtension() { return ".lnk"; }

core::Status MoveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::MoveFileExW(SystemPath(from).c_str(), SystemPath(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
    return core::Ok();
  }
  const DWORD err = ::GetLastError();
  if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) {
    return std::unexpected(ErrDestinationExists);
  }
  return std::unexpected(
      windows::SystemError(core::Sprintf("move %s to", PathText(from)), to, err));
}

}  // namespace quorvex::platform
