// What the Windows implementations share: UTF-8 inside the program, UTF-16 at the system call,
// and errors from the system's codes in the file system's form.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/fs.h"

namespace quorvex::platform::windows {

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

// The UTF-16 name of `path` for a system call. libstdc++ builds a path from a std::string one
// byte per UTF-16 unit (it reads the text in the C locale), so the UTF-8 bytes of the program's
// own texts arrive as units below 0x100: each run of them that forms UTF-8 is decoded here.
// Paths the system gave (wide already) pass through as they are.
std::wstring SystemPath(const std::filesystem::path& path);
// A path from the system's UTF-16 name; SystemPath gives it back unchanged, and its string() is
// its UTF-8 text.
std::filesystem::path ProgramPath(std::wstring_view wide);
// The UTF-8 text of a path of either kind (for messages and results).
std::string PathText(const std::filesystem::path& path);

// The system's message for an error code, without its final period and line break.
std::string SystemMessage(unsigned long code);

FsErrorKind KindFor(const std::filesystem::path& path, unsigned long code);
// "op path: message", with the kind and code as the payload.
core::Error SystemError(std::string_view op, const std::filesystem::path& path, unsigned long code);

}  // namespace quorvex::platform::windows
