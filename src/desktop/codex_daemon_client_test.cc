// The real app-server daemon of the pinned Codex (installed by scripts/setup outside the
// repository), started in a home of its own: the desktop control must recognise it from the
// "daemon.pid" that Codex writes on this system, offer its restart and restart it.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include "core/path.h"
#include "desktop/control.h"
#include "desktop/world_test.h"
#include "platform/process.h"
#include "platform/process_table.h"
#include "testsupport/eventually.h"
#include "testsupport/setup.h"

namespace quorvex::desktop {
namespace {

namespace fs = std::filesystem;

fs::path Client() { return fs::path(QUORVEX_CODEX_CLIENT) / "node_modules/.bin/codex"; }

// Every process whose executable lies below `folder`: what the daemon leaves running.
std::vector<pid_t> ProcessesBelow(const fs::path& folder) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const fs::path exe = fs::read_symlink(entry.path() / "exe", ec);
    if (!ec && exe.string().starts_with(folder.string() + "/")) found.push_back(std::stoi(name));
  }
  return found;
}

struct CodexDaemonBed : testing::World {
  CodexDaemonBed() {
    const std::string path = Client().parent_path().string() + ":" +
                             fs::path(NODE_BINARY).parent_path().string() + ":/usr/bin:/bin";
    toolEnv.Set("PATH", path);
    toolEnv.Set("HOME", dir.path().string());
    toolEnv.Set("CODEX_HOME", home.string());
    toolEnv.Set("NO_PROXY", "127.0.0.1");
    fs::create_directories(home);
  }
  // Stops the daemon and ends, by their ids, the helpers it leaves behind below its home.
  ~CodexDaemonBed() {
    (void)Codex({"app-server", "daemon", "stop"});
    for (pid_t pid : ProcessesBelow(home)) ::kill(pid, SIGKILL);
  }

  proc::Outcome Codex(std::vector<std::string> args) {
    auto [ctx, cancel] = core::Context::WithTimeout(core::Context::Background(),
                                                    core::SystemClock(), std::chrono::seconds(120));
    auto cmd = tools.Command(ctx, Client().string(), std::move(args));
    cmd.env.push_back("CODEX_HOME=" + home.string());
    proc::Outcome outcome = cmd.Run();
    cancel();
    return outcome;
  }

  fs::path home = dir / "codex-home";
  platform::fake::FakeEnvironment toolEnv;
  platform::fake::FakeFolders toolFolders{dir.path()};
  proc::Tools tools{toolEnv, toolFolders, platform::SystemProcesses(), core::SystemClock(),
                    platform::SystemProgramConvention()};
  // The daemon restart waits on the real clock.
  Facilities real = On(core::SystemClock());
  DesktopControl control{real, platform::SystemProcessTable(), tools,
                         [this] { return home.string(); }};
};

TEST(CodexDaemonClient, TheRunningDaemonIsRecognisedAndRestarted) {
  if (!fs::exists(Client())) {
    return testsupport::MissingFromSetup("the Codex client at " + core::Utf8(Client()));
  }
  CodexDaemonBed bed;
  const auto ctx = core::Context::Background();
  EXPECT_FALSE(bed.control.DaemonRunning(ctx)) << "no daemon before it is started";

  const proc::Outcome started = bed.Codex({"app-server", "daemon", "start"});
  ASSERT_TRUE(started.status) << started.status.error().Text() << "\n" << started.err;
  ASSERT_TRUE(fs::exists(bed.home / "app-server-daemon/daemon.pid")) << started.out;

  EXPECT_TRUE(bed.control.DaemonRunning(ctx))
      << testsupport::ReadFileOrDie(bed.home / "app-server-daemon/daemon.pid");
  EXPECT_EQ(bed.control.RestartOptions(ctx, "codex"), std::vector<std::string>{"daemon"});

  ASSERT_TRUE(bed.control.Restart(ctx, "codex", "daemon"));
  EXPECT_TRUE(bed.control.DaemonRunning(ctx)) << "the restarted daemon is recognised too";

  const proc::Outcome stopped = bed.Codex({"app-server", "daemon", "stop"});
  ASSERT_TRUE(stopped.status) << stopped.err;
  // The record may outlive the daemon; the process it names has ended or is another one.
  EXPECT_TRUE(testsupport::Eventually([&] { return !bed.control.DaemonRunning(ctx); }));
}

}  // namespace
}  // namespace quorvex::desktop
