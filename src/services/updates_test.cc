/*
 * Tests the Updates service end to end through a Registry, with a fake download area, fake
 * handover, fake clock and fake shell in place of the network, processes, time and window. SetUp
 * publishes release 0.1.11 for a client at 0.1.10 and writes an old executable into a temporary
 * install folder. It also installs a helper that writes its ready marker as soon as it starts.
 * Make rebuilds the registry and service from a Startup, and a test calls it again after changing
 * the client or the startup arguments. Call sends each method through the registry and turns a
 * failure into "error: " text, so every expectation is a plain string comparison.
 */
#include "services/updates.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/path.h"
#include "core/strings.h"
#include "platform/fake/handover.h"
#include "services/fake_shell.h"
#include "services/fixture_testing.h"
#include "testsupport/eventually.h"
#include "testsupport/fake_clock.h"
#include "testsupport/temp_dir.h"
#include "update/handover.h"
#include "update/testing/download_area.h"

namespace quorvex::services {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using update::testing::DownloadArea;

std::string UpdatesFixture(std::string_view name) {
  return testing::Fixture("updates/" + std::string(name));
}

// A program of the client's own platform (linux, amd64), whatever system the test runs on.
std::string LinuxImage() { return update::testing::ElfImage(3, 62, true); }

class UpdatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock.AdvanceOnSleep(1s);
    fs::create_directories(install);
    // The handover is pointed at a real file, so the executable being replaced exists with known
    // content.
    testsupport::WriteFileOrDie(exe, "old program");
    handover.SetExecutable(exe);
    // The helper is ready at once; it ends when the test says so.
    handover.OnStart([](const platform::fake::Started& s) {
      testsupport::WriteFileOrDie(
          s.program.parent_path() / core::PathFromUtf8(update::kHelperReady), "");
    });
    // A key from the download area enables the build. The background hook counts sweeps and runs
    // each task inline, so the count is final when the call that started it returns.
    client = update::Client{.Base = area.Base(),
                            .Key = area.PublicKey(),
                            .Version = "0.1.10",
                            .OS = "linux",
                            .Arch = "amd64",
                            .system = {.handover = &handover,
                                       .clock = &clock,
                                       .os = "linux",
                                       .background = [this](std::function<void()> task) {
                                         ++sweeps;
                                         task();
                                       }}};
    // A release newer than Version is what makes Check find something, which the release.json
    // fixture then records.
    area.Publish("0.1.11", {{"quorvex-toolkit-linux-amd64", LinuxImage()}}, "修复若干问题 <b>");
    Make(update::Startup());
  }
  void Make(update::Startup startup) {
    // A fresh registry stops the new service's Register from meeting the names of the one it
    // replaces.
    registry = Registry();
    service = std::make_unique<Updates>(client, std::move(startup), lock, shell);
    service->Register(registry);
  }
  std::string Call(std::string_view method, std::string_view args = "[]") {
    auto r = registry.Call(core::Context::Background(), CallName("Updates", method), args);
    return r ? *r : "error: " + r.error().Text();
  }
  // Lists the update work directories left in the install folder. A failed install must leave
  // none, and a running one exactly one.
  std::vector<std::string> WorkDirs() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(install)) {
      const std::string name = core::Utf8(e.path().filename());
      if (name.starts_with(update::kWorkPrefix)) {
        out.push_back(name);
      }
    }
    return out;
  }

  DownloadArea area;
  testsupport::TempDir dir;
  const fs::path install = dir / "app";
  const fs::path exe = install / "quorvex-toolkit";
  testsupport::FakeClock clock;
  platform::fake::FakeHandover handover;
  int sweeps = 0;
  update::Client client;
  OperationLock lock;
  FakeShell shell;
  Registry registry;
  std::unique_ptr<Updates> service;
};

TEST_F(UpdatesTest, StatusAndCheck) {
  // Four methods are registered; the tests reach them as Status, Check, Install and Ready.
  EXPECT_EQ(registry.Names().size(), 4u);
  EXPECT_EQ(Call("Status"), UpdatesFixture("status.json"));
  EXPECT_EQ(Call("Check"), UpdatesFixture("release.json"));

  // A build with a malformed key is disabled, and says so when asked to check.
  client.Key = "not-a-key";
  Make(update::Startup());
  EXPECT_EQ(Call("Status"), R"({"version":"0.1.10","enabled":false,"rolledBack":false})");
  EXPECT_EQ(Call("Check"), "error: 当前构建未启用自更新。");
}

TEST_F(UpdatesTest, InstallNeedsTheRememberedRelease) {
  // Install is refused before any Check, and for any version other than the one the last
  // successful check remembered.
  EXPECT_EQ(Call("Install", R"(["0.1.11"])"), "error: 更新信息已变化，请重新检查。");
  EXPECT_EQ(Call("Check"), UpdatesFixture("release.json"));
  EXPECT_EQ(Call("Install", R"(["0.1.12"])"), "error: 更新信息已变化，请重新检查。");

  // A check that finds nothing forgets the earlier find; a failed one keeps it.
  area.Put("latest.json", R"({"version":"0.1.10"})");
  EXPECT_EQ(Call("Check"), "null");
  EXPECT_EQ(Call("Install", R"(["0.1.11"])"), "error: 更新信息已变化，请重新检查。");
  area.Publish("0.1.11", {{"quorvex-toolkit-linux-amd64", LinuxImage()}});
  EXPECT_NE(Call("Check"), "null");
  area.Put("latest.json", "", 500);
  EXPECT_EQ(Call("Check"), "error: 更新服务返回 HTTP 500。");
  // The failed check of the previous step kept 0.1.11 remembered. Install therefore gets as far as
  // downloading the program and fails on its 404.
  area.Put("0.1.11/quorvex-toolkit-linux-amd64", "", 404);
  EXPECT_EQ(Call("Install", R"(["0.1.11"])"), "error: 更新服务返回 HTTP 404。")
      << "the remembered release is still there";
  EXPECT_TRUE(handover.Starts().empty());
}

TEST_F(UpdatesTest, BusyWindowlessAndFailedInstalls) {
  EXPECT_NE(Call("Check"), "null");
  const std::size_t requests = area.Requested().size();
  {
    // Holding the operation lock elsewhere makes Install refuse before downloading anything, so
    // the request count stays the same.
    auto agentOperation = lock.TryLock(Operation::kInstall);
    ASSERT_TRUE(agentOperation);
    EXPECT_EQ(Call("Install", R"(["0.1.11"])"),
              "error: 工具箱正在处理智能体操作，请等操作结束后再更新。");
    EXPECT_EQ(area.Requested().size(), requests) << "nothing downloaded";
  }
  shell.SetExists(false);
  EXPECT_EQ(Call("Install", R"(["0.1.11"])"), "error: 工具箱窗口尚未就绪。");
  shell.SetExists(true);

  // A helper that never gets ready: the program keeps running, the lock is free again and the
  // work directory is gone.
  handover.OnStart(nullptr);
  EXPECT_EQ(Call("Install", R"(["0.1.11"])"), "error: 更新进程未就绪，请重试。");
  EXPECT_FALSE(shell.QuitCalled());
  EXPECT_TRUE(WorkDirs().empty());
  EXPECT_TRUE(lock.TryLock(Operation::kApply));
}

TEST_F(UpdatesTest, InstallQuitsAndWaitsForTheHelper) {
  EXPECT_NE(Call("Check"), "null");
  // Install runs on its own thread because it blocks until the helper ends. Meanwhile the test
  // watches the quit request, the held lock and the work directory.
  auto installing =
      std::async(std::launch::async, [&] { return Call("Install", R"(["0.1.11"])"); });
  // The helper is running and the application is quitting; the lock is held meanwhile.
  ASSERT_TRUE(testsupport::Eventually([&] { return shell.QuitCalled(); }));
  EXPECT_EQ(lock.TryLock(Operation::kApply).error().Text(),
            "工具箱正在处理另一项操作，请稍后重试。");
  ASSERT_EQ(WorkDirs().size(), 1u);
  const auto starts = handover.Starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].args[0], update::kHelperFlag);

  // The helper ended while this process still lives.
  starts[0].control->Exit();
  EXPECT_EQ(installing.get(), "error: 更新进程未能完成重启，请重新打开工具箱后再试。");
  EXPECT_TRUE(*handover.Pipes()[0].writeClosed);
  EXPECT_TRUE(lock.TryLock(Operation::kApply));
}

TEST_F(UpdatesTest, ReadyRunsOnce) {
  const fs::path work = install / ".quorvex-update-0a0b";
  fs::create_directories(work);
  // Starting with the ready flag and a work directory is how the service learns it was launched by
  // the helper after a swap.
  Make(update::ReadStartup(
      std::vector<std::string>{std::string(update::kReadyFlag), core::Utf8(work)}, client.system));
  EXPECT_EQ(Call("Status"), R"({"version":"0.1.10","enabled":true,"rolledBack":false})");

  std::vector<std::future<std::string>> calls;
  // Four concurrent Ready calls all answer null. Yet the marker holds the version once, and only
  // one sweep starts.
  for (int i = 0; i < 4; ++i) {
    calls.push_back(std::async(std::launch::async, [&] { return Call("Ready"); }));
  }
  for (auto& c : calls) EXPECT_EQ(c.get(), "null");
  EXPECT_EQ(testsupport::ReadFileOrDie(work / core::PathFromUtf8(update::kAppReady)), "0.1.10");
  EXPECT_EQ(sweeps, 1);

  // A second call writes nothing.
  fs::remove(work / core::PathFromUtf8(update::kAppReady));
  EXPECT_EQ(Call("Ready"), "null");
  EXPECT_FALSE(fs::exists(work / core::PathFromUtf8(update::kAppReady)));

  // A rollback start shows itself; a failed confirmation stays the answer.
  Make(update::ReadStartup(
      std::vector<std::string>{std::string(update::kRollbackFlag), core::Utf8(work)},
      client.system));
  EXPECT_EQ(Call("Status"), R"({"version":"0.1.10","enabled":true,"rolledBack":true})");
  // A directory at the marker's path makes writing it fail, and that failure is kept as the answer
  // to every later Ready.
  fs::create_directories(work /
                         core::PathFromUtf8(update::kAppReady));  // a folder where the marker goes
  Make(update::ReadStartup(
      std::vector<std::string>{std::string(update::kReadyFlag), core::Utf8(work)}, client.system));
  const std::string failed = Call("Ready");
  EXPECT_TRUE(failed.starts_with("error: ")) << failed;
  EXPECT_EQ(Call("Ready"), failed);
  EXPECT_EQ(sweeps, 1) << "a failed confirmation starts no sweep";
}

}  // namespace
}  // namespace quorvex::services
