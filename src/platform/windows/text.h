// What the Windows implementations share: UTF-8 inside the program, UTF-16 at the system call,
// and errors from the system's codes in the file system's form.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/fs.h"

namespace quorvex::platform::windows {

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

// The UTF-16 name of `path` for a system call: the path's own wide form (portable code builds
// paths from UTF-8 with core::PathFromUtf8, so that form holds the right characters). A name
// near MAX_PATH or longer (the limit of a folder's name is 12 short of it) is made absolute and
// normalised as the system would (separators, "." and ".."), then given the "\\?\" prefix
// ("\\?\UNC\" for a share), which lifts the limit and turns that normalisation off.
std::wstring SystemPath(const std::filesystem::path& path);
// The absolute, normalised form of `name` as the system makes it, or the system's error code.
std::expected<std::wstring, unsigned long> FullPathName(const std::wstring& name);
// A path from the system's UTF-16 name.
std::filesystem::path ProgramPath(std::wstring_view wide);
// The UTF-8 text of a path (for messages and results).
std::string PathText(const std::filesystem::path& path);

// The system's message for an error code, without its final period and line break.
std::string SystemMessage(unsigned long code);

FsErrorKind KindFor(const std::filesystem::path& path, unsigned long code);
// "op path: message", with the kind and code as the payload.
core::Error SystemError(std::string_view op, const std::filesystem::path& path, unsigned long code);

}  // namespace quorvex::platform::windows
