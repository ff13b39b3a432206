/*
 * Tests TrayShell with fakes for the single-instance lock, the tray, the browser opener and the
 * notice, while the browser's page runs on the real loopback. Each test runs Run on a std::async
 * thread and drives it from outside: it clicks the tray, starts a second shell, posts the window's
 * ready or failed events onto the tray's thread, and waits for Settle before checking. FakeWindow
 * writes into a WindowSeen owned by the fixture, so a test can still read what happened after the
 * shell has destroyed the window. The cases cover the browser's road, the window's road, a refused
 * lock, a failing browser, a window refused at start or failing later, a file held by another
 * program, and the order of release.
 */
#include "shell/tray_shell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <optional>

#include "core/format.h"
#include "platform/fake/notice.h"
#include "platform/fake/shell.h"
#include "platform/fake/single_instance.h"
#include "platform/fake/tray.h"
#include "services/fake_shell.h"
#include "shell/page_client_testing.h"
#include "testsupport/eventually.h"
#include "testsupport/temp_dir.h"

namespace quorvex::shell {
namespace {

constexpr std::string_view kID = "example.quorvex.Toolkit";
constexpr std::string_view kTitle = "Quorvex 工具箱";
// A one-file tree, enough for the browser's page to serve something.
constexpr Asset kTree[] = {{"index.html", "<!doctype html>"}};

// What the page the browser opens at `address` does first: it trades the address's code for
// the secret and takes its stream, which it keeps while this lives.
class OpenedPage {
 public:
  explicit OpenedPage(const std::string& address) {
    const std::string origin = address.substr(0, address.find("/#code="));
    const std::string code = address.substr(address.find("#code=") + 6);
    const int port = std::stoi(origin.substr(origin.rfind(':') + 1));
    const auto post = [&](std::string_view path, const std::string& body, std::string fields) {
      return core::Sprintf(
          "POST %s HTTP/1.1\r\nHost: %s\r\nOrigin: %s\r\n%sContent-Length: %d\r\n\r\n%s", path,
          origin.substr(7), origin, fields, body.size(), body);
    };
    testing::Client exchange(port);
    // Trades the one-time code for the secret; a missing field leaves the secret empty, and the
    // stream below then fails to connect.
    exchange.Send(post("/bridge/session", core::Sprintf("{\"code\":%q}", code), ""));
    const std::string secret =
        json::Decode(exchange.ReadAll().body).value_or(json::Value()).StringOr("secret");
    stream_ = std::make_unique<testing::Client>(port);
    // The stream carries the secret as a bearer token; reading the "key" event proves the page
    // connected, which is what makes the shell call confirm.
    stream_->Send(post("/bridge/events", "", "Authorization: Bearer " + secret + "\r\n"));
    EXPECT_TRUE(stream_->ReadUntil("\"type\":\"key\"")) << "the page did not connect";
  }

 private:
  std::unique_ptr<testing::Client> stream_;
};

// What became of the window the shell made, kept by the test: the shell destroys the window.
struct WindowSeen {
  std::atomic<int> shown = 0;
  std::atomic<bool> destroyed = false;
  std::atomic<int> released = 0;  // what held the page's calls was let go
  // Stays -1 until the destructor runs, then records how many releases had happened by then, so a
  // test can tell that release came before the window went.
  std::atomic<int> releasedWhenDestroyed = -1;
  std::mutex mu;
  std::vector<std::string> events;
  // The ready and failed callbacks the shell handed to the window factory, which tests post onto
  // the tray's thread.
  PageWindowEvents tell;  // how the window tells the shell
};

class FakeWindow final : public PageWindow {
 public:
  explicit FakeWindow(WindowSeen& seen) : seen_(seen) {}
  // Records the release count before it marks destruction, so both are set by the time `destroyed`
  // reads true.
  ~FakeWindow() override {
    seen_.releasedWhenDestroyed = seen_.released.load();
    seen_.destroyed = true;
  }
  void Show() override { ++seen_.shown; }
  void SetTitle(std::string_view) override {}
  void Emit(std::string_view name, std::string_view dataJSON) override {
    std::lock_guard lock(seen_.mu);
    seen_.events.push_back(std::string(name) + " " + std::string(dataJSON));
  }

 private:
  WindowSeen& seen_;
};

class TrayShellTest : public ::testing::Test {
 protected:
  // Every shell shares the fixture's fakes, so a second shell made here sees the lock the first
  // one holds and hands its start over.
  TrayShell Make() {
    return TrayShell(std::string(kID), std::string(kTitle),
                     {.instances = instances,
                      .tray = tray,
                      .opener = opener,
                      .notice = notice,
                      .loopback = platform::SystemLoopback()});
  }
  // The settings go to the temp directory; confirm and release only count, so tests can check how
  // often and in what order they ran.
  TrayStart Start(std::span<const std::string> args = {}) {
    return {.args = args,
            .registry = &registry,
            .services = &services,
            .page = {.tree = kTree, .settingsFile = dir / "settings.json"},
            .confirm = [this] { ++confirmed; },
            .release = [this] { ++seen.released; }};
  }
  // A start whose window is made, or refused with `refusal`.
  TrayStart WithWindow(std::optional<core::Error> refusal = std::nullopt) {
    // Only window starts get a told file, so the browser-only tests never write one.
    TrayStart start = Start();
    start.toldFile = dir / "told";
    start.window = [this,
                    refusal](PageWindowEvents events) -> core::Result<std::unique_ptr<PageWindow>> {
      // A refusal is returned before `seen.tell` is set, as if no window had ever been made.
      if (refusal) return std::unexpected(*refusal);
      seen.tell = std::move(events);
      return std::make_unique<FakeWindow>(seen);
    };
    return start;
  }
  // The first start, running until the test quits it.
  std::future<int> RunFirst(TrayShell& shell) { return RunFirst(shell, Start()); }
  // Returns once the tray runs and has settled, by which point the start's own opening, a browser
  // address or a window, has happened.
  std::future<int> RunFirst(TrayShell& shell, TrayStart start) {
    auto status = std::async(std::launch::async,
                             [&shell, start = std::move(start)] { return shell.Run(start); });
    EXPECT_TRUE(tray.WaitRunning());
    EXPECT_TRUE(tray.Settle());
    return status;
  }

  testsupport::TempDir dir;
  platform::fake::FakeSingleInstance instances;
  platform::fake::FakeTray tray;
  platform::fake::FakeShell opener;
  platform::fake::FakeNotice notice;
  services::Registry registry;
  services::FakeShell services;
  std::atomic<int> confirmed = 0;
  WindowSeen seen;
};

TEST_F(TrayShellTest, OpensThePageAtStartOnEveryClickAndForALaterStart) {
  TrayShell first = Make();
  auto status = RunFirst(first);
  EXPECT_TRUE(instances.Held(kID));
  const platform::TrayOptions shown = tray.Shown();
  EXPECT_EQ(shown.tooltip, kTitle);
  EXPECT_EQ(shown.openLabel, "打开工具箱");
  EXPECT_EQ(shown.quitLabel, "退出工具箱");
  // Exactly one address so far: the one the browser got at start.
  ASSERT_EQ(opener.Targets().size(), 1u);
  // An update is confirmed once the page the browser was given runs, not when it is given.
  EXPECT_EQ(confirmed, 0);
  OpenedPage page(opener.Targets()[0]);
  EXPECT_TRUE(testsupport::Eventually([&] { return confirmed == 1; }));

  // The click opens a second address; the later start returns 0 after handing its args to the
  // running instance, which opens a third.
  ASSERT_TRUE(tray.Click());
  TrayShell later = Make();
  const std::vector<std::string> args = {"--quorvex-update-ready", "C:\\x"};
  EXPECT_EQ(later.Run(Start(args)), 0);
  ASSERT_TRUE(tray.Settle());

  // Each opening is a new address of the same page, whose one-time code is new.
  const std::vector<std::string> opened = opener.Targets();
  // Three: the start, the click and the later start.
  ASSERT_EQ(opened.size(), 3u);
  for (const std::string& address : opened) {
    EXPECT_TRUE(address.starts_with("http://127.0.0.1:")) << address;
    EXPECT_NE(address.find("/#code="), std::string::npos) << address;
  }
  EXPECT_NE(opened[0], opened[1]);
  EXPECT_NE(opened[1], opened[2]);
  EXPECT_EQ(confirmed, 1) << "a later start and a new page confirm nothing";
  EXPECT_TRUE(notice.AllShown().empty());

  first.Quit();
  EXPECT_EQ(status.get(), 0);
  EXPECT_FALSE(instances.Held(kID));
}

TEST_F(TrayShellTest, ABrowserThatCannotOpenIsSaidAndTheTrayStays) {
  // Every open fails, so the shell's first OpenPage at start reports the failure as an error
  // notice.
  opener.Fail(core::Error("shell execute a http: link: no program is associated"));
  TrayShell first = Make();
  auto status = std::async(std::launch::async, [&] { return first.Run(Start()); });
  ASSERT_TRUE(notice.WaitShown());
  EXPECT_EQ(notice.AllShown().back().text,
            "无法在浏览器中打开 Quorvex 工具箱。请检查默认浏览器的设置后，从托盘图标再次打开。\n\n"
            "技术信息：shell execute a http: link: no program is associated");
  EXPECT_EQ(notice.AllShown().back().kind, platform::NoticeKind::kError);
  notice.Dismiss();
  ASSERT_TRUE(tray.Settle());
  // Still running after the failure: a browser that cannot open does not end the tray.
  EXPECT_EQ(status.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  first.Quit();
  EXPECT_EQ(status.get(), 0);
}

TEST_F(TrayShellTest, ARefusedLockIsShownAndNothingStarts) {
  // The claim itself fails, so Run shows the failure and returns 1 before any window or page is
  // made.
  instances.FailClaims(core::Error("take the single-instance lock: access denied"));
  TrayShell first = Make();
  auto status = std::async(std::launch::async, [&] { return first.Run(Start()); });
  ASSERT_TRUE(notice.WaitShown());
  EXPECT_EQ(notice.AllShown().back().text,
            "Quorvex 工具箱 无法启动。\n\n技术信息：take the single-instance lock: access denied");
  EXPECT_EQ(notice.AllShown().back().kind, platform::NoticeKind::kError);
  notice.Dismiss();
  EXPECT_EQ(status.get(), 1);
  EXPECT_EQ(confirmed, 0);
  EXPECT_TRUE(opener.Targets().empty());
}

TEST_F(TrayShellTest, ShowsItsWindowOnceThePageIsAskedForOnEveryClickAndForALaterStart) {
  // A told file from an earlier start; the window becoming ready must remove it.
  testsupport::WriteFileOrDie(dir / "told", "");  // the browser was needed once before
  TrayShell first = Make();
  auto status = RunFirst(first, WithWindow());
  EXPECT_EQ(seen.shown, 0) << "an empty window is not shown";
  ASSERT_TRUE(tray.Post([this] { seen.tell.ready(); }));
  ASSERT_TRUE(tray.Settle());
  EXPECT_EQ(seen.shown, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "told")) << "the window works now";

  ASSERT_TRUE(tray.Click());
  TrayShell later = Make();
  EXPECT_EQ(later.Run(Start()), 0);
  ASSERT_TRUE(tray.Settle());
  // Three showings: ready, the click, and the later start's hand-over.
  EXPECT_EQ(seen.shown, 3);
  // With a window present, Emit goes to it and not to any browser page.
  first.Emit("install", R"({"step":1})");
  {
    std::lock_guard lock(seen.mu);
    EXPECT_EQ(seen.events, std::vector<std::string>{R"(install {"step":1})"});
  }
  EXPECT_TRUE(opener.Targets().empty()) << "no browser beside the window";
  EXPECT_TRUE(notice.AllShown().empty());

  first.Quit();
  EXPECT_EQ(status.get(), 0);
  EXPECT_TRUE(seen.destroyed);
  // The window's page confirms an update itself, once it has shown its first screen.
  EXPECT_EQ(confirmed, 0);
}

TEST_F(TrayShellTest, WithoutAWindowThePageGoesToTheBrowserAndTheUserIsToldOnce) {
  const std::string why = "WebView2: no runtime installed";
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    const std::size_t before = opener.Targets().size();
    TrayShell shell = Make();
    // The same refusal at both starts; the first writes the told file, so the second finds it and
    // shows nothing.
    const TrayStart withWindow = WithWindow(core::Error(why));
    auto status = std::async(std::launch::async, [&] { return shell.Run(withWindow); });
    ASSERT_TRUE(tray.WaitRunning());
    // The notice holds the tray's thread until it is answered.
    if (start == 1) {
      ASSERT_TRUE(notice.WaitShown());
      notice.Dismiss();
    }
    ASSERT_TRUE(tray.Settle());
    // The page still opens in the browser at each start, whether or not the user is told.
    EXPECT_EQ(opener.Targets().size(), before + 1) << "opened at start";
    ASSERT_TRUE(tray.Click());
    ASSERT_TRUE(tray.Settle());
    EXPECT_EQ(opener.Targets().size(), before + 2) << "and on a click";
    shell.Quit();
    EXPECT_EQ(status.get(), 0);
  }
  ASSERT_EQ(notice.AllShown().size(), 1u) << "told at the first start only";
  // In the user's words, the system's own on a line of their own.
  EXPECT_EQ(notice.AllShown()[0].text,
            "Quorvex 工具箱 无法在自己的窗口中显示，已改在默认浏览器中打开。安装或修复 Microsoft "
            "Edge WebView2 运行时后，再次启动即在窗口中显示。\n\n技术信息：" +
                why);
  EXPECT_EQ(notice.AllShown()[0].kind, platform::NoticeKind::kInformation);
  EXPECT_EQ(confirmed, 0) << "no page ever ran";
}

// Another program holding a file the window loads is no fault of the runtime's: the notice says
// so at every start that finds it so, whatever was said before, and leaves the runtime's notice
// to come when that is the news.
TEST_F(TrayShellTest, AWindowFileThatAnotherProgramHoldsIsSaidAtEveryStart) {
  const std::string why =
      "WebView2: another program holds the loader: open C:\\l\\WebView2Loader.dll: The process "
      "cannot access the file because it is being used by another process";
  // The FileInUse payload is what makes the shell give the file-specific notice rather than the
  // runtime's.
  const core::Error held = core::Error::WithPayload(why, FileInUse{"WebView2Loader.dll"});
  for (const bool toldBefore : {false, true}) {
    SCOPED_TRACE(toldBefore ? "the runtime's notice was shown before" : "nothing was shown before");
    // On the second pass a told file exists, yet the file-in-use notice must show anyway.
    if (toldBefore) testsupport::WriteFileOrDie(dir / "told", "");
    const std::size_t opened = opener.Targets().size();
    TrayShell shell = Make();
    const TrayStart withWindow = WithWindow(held);
    auto status = std::async(std::launch::async, [&] { return shell.Run(withWindow); });
    ASSERT_TRUE(notice.WaitShown());
    EXPECT_EQ(notice.AllShown().back().text,
              "Quorvex 工具箱 无法在自己的窗口中显示，已改在默认浏览器中打开：它的文件 "
              "WebView2Loader.dll 正被另一个程序使用。"
              "关闭那个程序（或重新启动电脑）后，再次启动即在窗口中显示。\n\n技术信息：" +
                  why);
    EXPECT_EQ(notice.AllShown().back().kind, platform::NoticeKind::kInformation);
    notice.Dismiss();
    ASSERT_TRUE(tray.Settle());
    EXPECT_EQ(opener.Targets().size(), opened + 1) << "the page is in the browser";
    shell.Quit();
    EXPECT_EQ(status.get(), 0);
    // The file-in-use notice neither writes nor removes the told file.
    EXPECT_EQ(std::filesystem::exists(dir / "told"), toldBefore);
  }
  // One notice per start, two starts.
  EXPECT_EQ(notice.AllShown().size(), 2u);
}

TEST_F(TrayShellTest, AWindowThatFailsLaterGivesWayToTheBrowser) {
  TrayShell first = Make();
  auto status = RunFirst(first, WithWindow());
  // Failing after the window was made: the shell posts UseBrowser, which destroys the window and
  // serves the page instead.
  ASSERT_TRUE(tray.Post(
      [this] { seen.tell.failed(core::Error("WebView2: create the controller: failed")); }));
  ASSERT_TRUE(notice.WaitShown());
  EXPECT_TRUE(seen.destroyed);
  EXPECT_EQ(opener.Targets().size(), 1u);
  EXPECT_EQ(confirmed, 0);
  // The notice carries the failure's own text as its technical part.
  EXPECT_NE(notice.AllShown().back().text.find("create the controller"), std::string::npos);
  notice.Dismiss();
  first.Emit("install", "{}");  // to the browser's page now; the window is gone
  ASSERT_TRUE(tray.Click());
  ASSERT_TRUE(tray.Settle());
  EXPECT_EQ(opener.Targets().size(), 2u);
  first.Quit();
  EXPECT_EQ(status.get(), 0);
  // The runtime's notice was shown, so the told file now exists.
  EXPECT_TRUE(std::filesystem::exists(dir / "told"));
}

// The window and the browser's page wait for the page's calls as they go, so what holds a call
// outside the page (a dialog it opened) is let go first, once, whichever way the page goes.
TEST_F(TrayShellTest, WhatHoldsThePagesCallsIsLetGoBeforeThePageGoes) {
  {
    SCOPED_TRACE("the program ends with its window");
    TrayShell shell = Make();
    auto status = RunFirst(shell, WithWindow());
    EXPECT_EQ(seen.released, 0);
    shell.Quit();
    EXPECT_EQ(status.get(), 0);
    // 1 here means release ran once, and before the window's destructor.
    EXPECT_EQ(seen.releasedWhenDestroyed, 1);
    EXPECT_EQ(seen.released, 1);
  }
  seen.released = 0;
  seen.releasedWhenDestroyed = -1;
  {
    SCOPED_TRACE("the window fails, and the program ends in the browser");
    TrayShell shell = Make();
    auto status = RunFirst(shell, WithWindow());
    ASSERT_TRUE(tray.Post([this] { seen.tell.failed(core::Error("WebView2: gone")); }));
    ASSERT_TRUE(notice.WaitShown());
    // Release ran before UseBrowser dropped the failing window.
    EXPECT_EQ(seen.releasedWhenDestroyed, 1);
    notice.Dismiss();
    ASSERT_TRUE(tray.Settle());
    shell.Quit();
    EXPECT_EQ(status.get(), 0);
    // The second release comes at the end of Run, before the browser's page is reset.
    EXPECT_EQ(seen.released, 2) << "and again before the browser's page goes";
  }
}

}  // namespace
}  // namespace quorvex::shell
