/*
 * Builds Windows command lines that the C runtime's rules read back argument for argument.
 */
#include "platform/windows/command_line.h"

namespace quorvex::platform::windows {

void AppendArgument(std::wstring& line, std::wstring_view arg) {
  // Only a non-empty argument with no white space or quote stays bare; its backslashes then mean
  // themselves.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line += arg;
    return;
  }
  line.push_back(L'"');
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // A quote doubles the backslashes before it and adds one more. For example, a\\"b gives 2*2+1
    // = 5 backslashes before the quote.
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line.push_back(c);
  }
  line.append(backslashes * 2, L'\\');
  line.push_back(L'"');
}

std::wstring NativeCommandLine(std::wstring_view program, std::span<const std::wstring> args) {
  std::wstring line = L"\"" + std::wstring(program) + L"\"";
  for (const std::wstring& arg : args) {
    line.push_back(L' ');
    AppendArgument(line, arg);
  }
  return line;
}

}  // namespace quorvex::platform::windows
