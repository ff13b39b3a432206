// The other process of the file lock test: takes the lock of the file its argument names, says
// so with a file beside it ("<name>.held") and keeps the lock until a file "<name>.release"
// appears. Ends with 0 after that; 2 when the lock cannot be taken, 3 when no release came.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/path.h"
#include "platform/arguments.h"
#include "platform/filelock.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const std::vector<std::string> args = quorvex::platform::ProgramArguments(argc, argv);
  if (args.size() != 1) return 2;
  const fs::path path = quorvex::core::PathFromUtf8(args[0]);
  auto lock = quorvex::platform::SystemFileLocks().Open(path, false);
  if (!lock) return 2;
  auto locked = (*lock)->TryLock();
  if (!locked || !*locked) return 2;
  std::ofstream(fs::path(path) += ".held").close();
  // The test lets go within moments; the wide margin is for a slow machine.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (!fs::exists(fs::path(path) += ".release")) {
    if (std::chrono::steady_clock::now() > deadline) return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}
