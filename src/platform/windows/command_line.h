// Command lines for programs that read their arguments as the C runtime and CommandLineToArgvW
// do, which nearly every Windows program does. cmd.exe reads a line by rules of its own: a batch
// file needs more than this.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quorvex::platform::windows {

// Appends `arg` so that it is read back exactly: in quotes when it is empty or holds white space
// or a quote, with the backslashes before a quote (or before the closing quote) doubled and the
// quote itself escaped. `arg` must not hold a NUL, which would end the line.
void AppendArgument(std::wstring& line, std::wstring_view arg);

// The program's own name in quotes (a file name cannot hold one), then each argument after a
// space.
std::wstring NativeCommandLine(std::wstring_view program, std::span<const std::wstring> args);

}  // namespace quorvex::platform::windows
