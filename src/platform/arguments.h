// The program's command-line arguments as UTF-8 texts, without the program's name.
#pragma once

#include <string>
#include <vector>

namespace quorvex::platform {

// `argc` and `argv` as main received them. Windows gives main its arguments in the ANSI code
// page, which cannot hold every path (a user folder in Chinese on a system of another language),
// so there they are read from the system's UTF-16 command line instead.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace quorvex::platform
