// The terminal launch with a real terminal on a virtual display: the client's command runs in
// the chosen folder with this process's environment.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "launch/launch.h"
#include "platform/environment.h"
#include "testsupport/eventually.h"
#include "testsupport/setup.h"
#include "testsupport/temp_dir.h"

namespace quorvex::launch {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileOrDie;
using testsupport::WriteFileOrDie;

// Runs a virtual X server on a given display number for the test's lifetime and stops it when the
// object is destroyed.
class VirtualDisplay {
 public:
  explicit VirtualDisplay(int number) : number_(number) {
    pid_ = ::fork();
    if (pid_ == 0) {
      const std::string display = ":" + std::to_string(number);
      ::execl("/usr/bin/Xvfb", "Xvfb", display.c_str(), "-nolisten", "tcp", "-screen", "0",
              "1024x768x24", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~VirtualDisplay() {
    // A pid of -1 means fork failed and there is no child to stop.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  bool WaitReady() const {
    const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(number_);
    // The server is ready once its socket file for this display exists, which is polled until it
    // appears or the wait gives up.
    return testsupport::Eventually([&] { return fs::exists(socket); });
  }

 private:
  int number_;
  pid_t pid_ = -1;
};

TEST(TerminalXvfbTest, RunsTheCommandInTheFolderWithOurEnvironment) {
  // Without the X server or the terminal program on the machine, the test is reported as missing
  // setup instead of failing.
  if (!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/xterm")) {
    return testsupport::MissingFromSetup("Xvfb or xterm");
  }
  testsupport::TempDir dir;
  // A space and a semicolon in the folder name check that the folder reaches the command intact
  // rather than split or run as a second command.
  const fs::path folder = dir / "my work; dir";
  fs::create_directories(folder);
  const fs::path out = dir / "seen.txt";
  const fs::path client = dir / "stub client.sh";
  // The stub writes pwd and env to a temporary file and then renames it, so the polling below only
  // ever sees a complete output file.
  WriteFileOrDie(client, "#!/bin/sh\npwd > '" + out.string() + ".tmp'\nenv >> '" + out.string() +
                             ".tmp'\nmv '" + out.string() + ".tmp' '" + out.string() + "'\n");
  fs::permissions(client, fs::perms::owner_all);

  // The display number depends on the process id, spreading parallel runs over displays 100 to
  // 899; pid 12345 gives 12345 % 800 = 345, so display 445.
  const int number = 100 + static_cast<int>(::getpid() % 800);
  VirtualDisplay display(number);
  ASSERT_TRUE(display.WaitReady());
  ::setenv("DISPLAY", (":" + std::to_string(number)).c_str(), 1);
  ::setenv("QUORVEX_TERMINAL_MARK", "seen", 1);

  // With nodeTool false the launch carries no environment of its own, so finding the variable set
  // just above in the output shows the terminal inherited this process's environment.
  ASSERT_TRUE(Terminal(platform::SystemTerminals(), platform::SystemEnvironment(), folder,
                       client.string(), "Stub", false));
  ASSERT_TRUE(testsupport::Eventually([&] { return fs::exists(out); }))
      << "the terminal never ran the command";
  const std::string seen = ReadFileOrDie(out);
  // pwd is the stub's first output line, so it must equal the chosen folder.
  EXPECT_EQ(seen.substr(0, seen.find('\n')), folder.string());
  EXPECT_NE(seen.find("QUORVEX_TERMINAL_MARK=seen"), std::string::npos);
}

}  // namespace
}  // namespace quorvex::launch
