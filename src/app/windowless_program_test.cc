// The Windows program, built and started as the user would: one instance per sign-in session,
// no confirmation for an update's helper before the page runs, and a start that fails saying why
// in a message box, the one way a program without a console can. A first instance runs until the
// tray's quit, so a test ends it itself.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>

#include "app/program_testing.h"
#include "core/path.h"
#include "platform/handle.h"
#include "platform/single_instance.h"
#include "platform/windows/notice_testing.h"
#include "shell/identity.h"
#include "shell/webview2_loader.h"
#include "testsupport/eventually.h"
#include "update/handover.h"

namespace quorvex::app {
namespace {

namespace fs = std::filesystem;

const std::string kID = shell::ApplicationID(QUORVEX_WEB_ORIGIN);

// What a lock of the test's own was handed.
struct HandOvers {
  std::mutex mu;
  std::vector<std::vector<std::string>> received;
  std::promise<void> first;

  platform::HandOverFn Fn() {
    return [this](std::vector<std::string> args) {
      std::lock_guard lock(mu);
      received.push_back(std::move(args));
      if (received.size() == 1) first.set_value();
    };
  }
};

TEST(WindowlessProgramTest, ALaterStartHandsOverToTheFirstAndEndsWithStatus0) {
  testing::Program program;
  HandOvers handOvers;
  auto first = platform::SystemSingleInstance().Claim(kID, {}, handOvers.Fn());
  ASSERT_TRUE(first && *first) << "another instance of the program is running";

  const platform::ProcessExit exit = program.Run({});
  EXPECT_EQ(exit.code, 0) << exit.err;
  handOvers.first.get_future().wait();
  std::lock_guard lock(handOvers.mu);
  EXPECT_EQ(handOvers.received, std::vector<std::vector<std::string>>{{}})
      << "its own arguments stay its own";
}

// The text of the program's first message box, answered as its user would; nothing when the
// program ended without one.
std::optional<std::string> AnswerItsBox(std::future<platform::ProcessExit>& running) {
  std::optional<std::string> shown;
  while (!shown && running.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
    shown = platform::windows::testing::AnswerMessageBox("Quorvex 工具箱");
  }
  return shown;
}

TEST(WindowlessProgramTest, AStartThatFailsSaysWhyInAMessageBoxAndEndsWithStatus1) {
  testing::Program program;
  // The data folder's name is taken by a file: the program cannot make its folder.
  testsupport::WriteFileOrDie(program.dir / "data", "");
  auto running = std::async(std::launch::async, [&] { return program.Run({}); });
  const std::optional<std::string> shown = AnswerItsBox(running);
  ASSERT_TRUE(shown) << "no message box";
  // The user's sentence ends before the system's words, which have their line below it.
  constexpr std::string_view kSentence =
      "Quorvex 工具箱 无法启动：无法使用数据目录。\n\n技术信息：";
  EXPECT_TRUE(shown->starts_with(kSentence)) << *shown;
  EXPECT_NE(shown->find("data", kSentence.size()), std::string::npos) << *shown;
  const platform::ProcessExit exit = running.get();
  EXPECT_EQ(exit.code, 1);
  EXPECT_NE(exit.err.find("无法使用数据目录："), std::string::npos) << exit.err;
}

// Another program holding the loader the program carries, where the program puts it, is said as
// such: not as a runtime to repair.
TEST(WindowlessProgramTest, ALoaderAnotherProgramHoldsIsSaidToBeInUse) {
  testing::Program program;
  const fs::path loader = program.dir / "data" / "webview2-loader" /
                          core::PathFromUtf8(shell::CarriedLoaderSha256().substr(0, 16)) /
                          "WebView2Loader.dll";
  testsupport::WriteFileOrDie(loader, "another program's");
  platform::windows::Handle holder(::CreateFileW(platform::windows::SystemPath(loader).c_str(),
                                                 GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(holder);

  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  auto running = std::async(std::launch::async, [&, ctx = ctx] { return program.Run({}, ctx); });
  const std::optional<std::string> shown = AnswerItsBox(running);
  cancel();
  ASSERT_TRUE(shown) << "no notice";
  EXPECT_TRUE(
      shown->starts_with("Quorvex 工具箱 无法在自己的窗口中显示，已改在默认浏览器中打开：它的"
                         "文件 WebView2Loader.dll 正被另一个程序使用。"))
      << *shown;
  EXPECT_NE(shown->find("\n\n技术信息：WebView2: another program holds the loader: open "),
            std::string::npos)
      << *shown;
  EXPECT_TRUE(running.get().killedBy.has_value()) << "it ran on in the browser until ended";
}

class FirstStartTest : public ::testing::TestWithParam<std::string> {};

// Installed where the user's folder is named in Chinese too, as a per-user install often is.
INSTANTIATE_TEST_SUITE_P(Folders, FirstStartTest, ::testing::Values("app", "张三的工具箱"));

// Without a web view the page goes to the browser, and only that page, once it has connected,
// confirms the update: a start whose page never comes leaves it unconfirmed (the helper puts
// the old version back), however far the start went. The window's page confirms by itself
// (tests/windows/window_road.sh).
TEST_P(FirstStartTest, AfterAnUpdateItKeepsTheInstanceButConfirmsNothingUntilItsPageRuns) {
  testing::Program program(GetParam());
  const fs::path work =
      program.exe.parent_path() / core::PathFromUtf8(std::string(update::kWorkPrefix) + "test");
  fs::create_directories(work);
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  auto running = std::async(std::launch::async, [&, ctx = ctx] {
    return program.Run({std::string(update::kReadyFlag), core::Utf8(work)}, ctx);
  });

  // Whatever fails below, the program is ended before the test waits for it.
  struct End {
    core::CancelFunc& cancel;
    ~End() { cancel(); }
  } end{cancel};

  // Its notice of the browser comes after the browser was given the page: by then a start that
  // confirmed by itself had done so.
  ASSERT_TRUE(testsupport::Eventually([] {
    return platform::windows::testing::FindDialog("Quorvex 工具箱") != nullptr;
  })) << "no notice of the browser";
  EXPECT_FALSE(fs::exists(work / core::PathFromUtf8(update::kAppReady)));
  auto later = platform::SystemSingleInstance().Claim(kID, {}, [](std::vector<std::string>) {});
  ASSERT_TRUE(later) << later.error().Text();
  EXPECT_FALSE(*later) << "it holds the instance";
  EXPECT_EQ(running.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "the first instance keeps running after a hand-over";

  cancel();
  const platform::ProcessExit exit = running.get();
  EXPECT_TRUE(exit.killedBy.has_value()) << "ended by the test, not by itself: " << exit.err;
}

}  // namespace
}  // namespace quorvex::app
