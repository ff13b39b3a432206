// A stand-in tool that does what its arguments say, in order, on every system:
//   out:TEXT   writes TEXT to standard output     err:TEXT   writes TEXT to standard error
//   exit:N     ends with exit code N
#include <cstdlib>
#include <iostream>
#include <string_view>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view step = argv[i];
    if (step.starts_with("out:")) std::cout << step.substr(4) << std::flush;
    if (step.starts_with("err:")) std::cerr << step.substr(4) << std::flush;
    if (step.starts_with("exit:")) return std::atoi(argv[i] + 5);
  }
  return 0;
}
