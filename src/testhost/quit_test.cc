// The test host's quit, as the program's: a client's version run that a listing stopped waiting
// for goes on in the background, and the process ends without tearing its services down, so the
// quit must end such runs itself or they outlive it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "testhost/running_host_testing.h"
#include "testsupport/eventually.h"
#include "testsupport/linux_apps.h"
#include "testsupport/temp_dir.h"

namespace quorvex::testhost {
namespace {

namespace fs = std::filesystem;
using testing::Call;
using testing::RunningHost;

// Whether the process runs: a zombie, which no longer runs but waits for its parent, does not.
bool Alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && line.find(" Z ", close) != close + 1;
}

// Pi's stand-in: its version run writes its own process id and its parent's (the host's), then
// hangs as a tool that never answers would.
void PutHangingPi(const fs::path& bin, const fs::path& pids) {
  const fs::path pi = bin / "pi";
  testsupport::WriteFileOrDie(pi, "#!/bin/sh\necho $$ $PPID > '" + pids.string() + ".part'\nmv '" +
                                      pids.string() + ".part' '" + pids.string() +
                                      "'\nexec sleep 600\n");
  fs::permissions(pi, fs::perms::owner_all);
}

TEST(TestHostQuit, EndsTheVersionRunsThatGoOnInTheBackground) {
  testsupport::TempDir dir;
  const testsupport::LinuxLayout m(dir.path());
  const fs::path pids = dir / "pids";
  PutHangingPi(dir / "bin", pids);

  RunningHost host(m, {"PATH=" + (dir / "bin").string() + ":/usr/bin:/bin"});
  const auto line = host.Started();
  ASSERT_TRUE(line) << "the test host did not start";
  httplib::Client client(line->StringOr("origin"));
  client.set_read_timeout(120, 0);
  // The listing answers once it stops waiting for Pi's version; the run goes on.
  const json::Value listed = Call(client, line->StringOr("token"), "List", {});
  ASSERT_NE(listed.Find("result"), nullptr) << listed.StringOr("error");
  ASSERT_TRUE(testsupport::Eventually([&] { return fs::exists(pids); }));
  pid_t tool = 0, parent = 0;
  std::ifstream(pids) >> tool >> parent;
  ASSERT_GT(tool, 0);
  ASSERT_TRUE(Alive(tool)) << "the version run went on";

  ASSERT_EQ(::kill(parent, SIGTERM), 0);
  ASSERT_TRUE(host.Ended(std::chrono::seconds(120)));
  const bool left = Alive(tool);
  if (left) ::kill(tool, SIGKILL);
  EXPECT_FALSE(left) << "the version run outlived the host";
}

}  // namespace
}  // namespace quorvex::testhost
