#include "platform/arguments.h"

#include <windows.h>

#include "platform/windows/text.h"

namespace quorvex::platform {

// argc and argv are ignored. The wide command line is parsed again so that every argument arrives
// as UTF-8 whatever the code page. Entry 0, the program, is skipped, and a failed parse yields no
// arguments.
std::vector<std::string> ProgramArguments(int, char**) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!wide) return {};
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(windows::Utf8(wide[i]));
  ::LocalFree(wide);
  return args;
}

}  // namespace quorvex::platform
