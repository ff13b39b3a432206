// The later start of the single-instance test: claims the lock its first argument names, which
// the test holds, and so hands the arguments after it over. Ends with 0 when the claim handed
// over, 2 when it failed, 3 when it took the lock.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/arguments.h"
#include "platform/single_instance.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args = quorvex::platform::ProgramArguments(argc, argv);
  if (args.empty()) return 2;
  auto lock = quorvex::platform::SystemSingleInstance().Claim(
      args.front(), std::vector<std::string>(args.begin() + 1, args.end()), nullptr);
  if (!lock) {
    std::fprintf(stderr, "%s\n", lock.error().Text().c_str());
    return 2;
  }
  return *lock == nullptr ? 0 : 3;
}
