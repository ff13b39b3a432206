// What the Windows implementations share beyond the forms of platform/utf16.h: system paths made
// absolute, and the file system's kind of a system's error code.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/fs.h"
#include "platform/utf16.h"

namespace quorvex::platform::windows {

// The absolute, normalised form of `name` as the system makes it, or the system's error code.
std::expected<std::wstring, unsigned long> FullPathName(const std::wstring& name);
// A path from the system's UTF-16 name.
std::filesystem::path ProgramPath(std::wstring_view wide);

FsErrorKind KindFor(const std::filesystem::path& path, unsigned long code);

}  // namespace quorvex::platform::windows
