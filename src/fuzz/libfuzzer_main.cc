// The entry libFuzzer calls: the program's one target, which aborts on a broken promise so that
// the fuzzer keeps the input.
#include <cstdio>
#include <cstdlib>

#include "fuzz/target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const quorvex::fuzz::Target target = quorvex::fuzz::Targets().begin()->second;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto problem = target(input)) {
    std::fprintf(stderr, "broken promise: %s\n", problem->c_str());
    std::abort();
  }
  return 0;
}
