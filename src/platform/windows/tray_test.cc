// The tray against the system's shell (Wine's on a virtual display in the tests): the test sends
// the hidden window what the shell sends for the user's click and menu, and asks the shell
// whether the icon is there.
#include "platform/tray.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "platform/windows/tray_testing.h"

namespace quorvex::platform {
namespace {

using namespace std::chrono_literals;
namespace tray = windows::testing;

class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::promise<void> started;
    running = std::async(std::launch::async,
                         [&] { return SystemTray().Run(options, [&] { started.set_value(); }); });
    started.get_future().wait();
    window = ::FindWindowW(windows::kTrayWindowClass, nullptr);
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    SystemTray().Quit();
    if (running.valid()) {
      EXPECT_TRUE(running.get());
    }
  }

  // Everything sent to the window before has been handled.
  void Settle() {
    std::promise<void> done;
    ASSERT_TRUE(SystemTray().Post([&] { done.set_value(); }));
    ASSERT_EQ(done.get_future().wait_for(3min), std::future_status::ready);
  }

  std::atomic<int> opened = 0;
  TrayOptions options{.tooltip = "Quorvex 工具箱",
                      .openLabel = "打开工具箱",
                      .quitLabel = "退出工具箱",
                      .open = [this] { ++opened; }};
  std::future<core::Status> running;
  HWND window = nullptr;
};

TEST_F(TrayTest, OneClickOpensOnceHoweverManyOfItsNotificationsCome) {
  EXPECT_TRUE(tray::WaitForIcon(window));
  ASSERT_TRUE(tray::Click(window));
  Settle();
  EXPECT_EQ(opened, 1);
  // The keyboard's selection is a click too, and so is the menu's open entry.
  ASSERT_TRUE(tray::Notify(window, NIN_KEYSELECT));
  ASSERT_TRUE(::PostMessageW(window, WM_COMMAND, windows::kTrayOpenCommand, 0));
  Settle();
  EXPECT_EQ(opened, 3);
}

TEST_F(TrayTest, TheMenuOpensTheProgramOrQuitsIt) {
  HWND menu = tray::OpenMenu(window);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(tray::MenuEntries(menu), (std::vector<std::string>{"打开工具箱", "", "退出工具箱"}));

  // The user goes up to the last entry and takes it: the loop ends, and the icon goes with it.
  ASSERT_TRUE(tray::ChooseLast(menu));
  ASSERT_EQ(running.wait_for(3min), std::future_status::ready);
  EXPECT_TRUE(running.get());
  EXPECT_EQ(opened, 0);
  EXPECT_FALSE(tray::IconShown(window));
}

}  // namespace
}  // namespace quorvex::platform
