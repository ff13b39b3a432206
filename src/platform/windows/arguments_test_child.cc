// The child of the arguments test: ends with 0 when the arguments it reads are those the test
// wrote on its command line, else with 1 after listing what it read on standard error.
#include "platform/windows/arguments_test_child.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/arguments.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args = quorvex::platform::ProgramArguments(argc, argv);
  if (args == quorvex::platform::windows::kSentArguments) return 0;
  for (const std::string& arg : args) std::fprintf(stderr, "[%s]\n", arg.c_str());
  return 1;
}
