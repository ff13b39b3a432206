// UTF-8 inside the program, UTF-16 at the system call: the Windows forms of text, paths and the
// system's messages, for the platform's Windows code and for the Windows code above it that
// speaks to the system itself (the shell's WebView2 host and window). Windows only.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvex::platform::windows {

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

// The UTF-16 name of `path` for a system call: the path's own wide form (portable code builds
// paths from UTF-8 with core::PathFromUtf8, so that form holds the right characters). A name
// near MAX_PATH or longer (the limit of a folder's name is 12 short of it) is made absolute and
// normalised as the system would (separators, "." and ".."), then given the "\\?\" prefix
// ("\\?\UNC\" for a share), which lifts the limit and turns that normalisation off.
std::wstring SystemPath(const std::filesystem::path& path);
// The UTF-8 text of a path (for messages and results).
std::string PathText(const std::filesystem::path& path);

// The system's message for an error code, without its final period and line break.
std::string SystemMessage(unsigned long code);
// "op path: message", with the file system's kind of the error and the code as the payload
// (platform::FsError).
core::Error SystemError(std::string_view op, const std::filesystem::path& path, unsigned long code);

}  // namespace quorvex::platform::windows
