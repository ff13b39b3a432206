/*
 * Tests Windowless against a fake single-instance lock and a fake notice. Run blocks until its
 * notice is dismissed or Quit is called, so each first start runs on another thread; the test
 * waits until the notice is up, checks what was confirmed, held and shown, then ends the run and
 * checks its status.
 */
#include "shell/windowless.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "platform/fake/notice.h"
#include "platform/fake/single_instance.h"

namespace quorvex::shell {
namespace {

constexpr std::string_view kID = "example.quorvex.Toolkit";
constexpr std::string_view kTitle = "Quorvex 工具箱";

class WindowlessTest : public ::testing::Test {
 protected:
  platform::fake::FakeSingleInstance instances;
  platform::fake::FakeNotice notice;
  // A later Windowless built on these same fakes sees this one's claim on the lock.
  Windowless first{std::string(kID), std::string(kTitle), instances, notice};

  // Runs the first start until its notice is up; the test dismisses it.
  std::future<int> RunFirst(WindowlessStart start) {
    auto status = std::async(std::launch::async, [this, start] { return first.Run({}, start); });
    EXPECT_TRUE(notice.WaitShown());
    return status;
  }
};

TEST_F(WindowlessTest, TheFirstStartConfirmsItselfThenSaysThereIsNoWindow) {
  struct Case {
    std::string name;
    bool rolledBack;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{
           {"an ordinary start", false, std::string(kNoWindowText)},
           {"after a rollback", true,
            std::string(kRolledBackText) + "\n\n" + std::string(kNoWindowText)},
       }) {
    SCOPED_TRACE(c.name);
    std::atomic<int> confirmed = 0;
    // Atomic because confirm runs on the async thread while this thread reads the count.
    auto status = RunFirst({.confirm = [&] { ++confirmed; }, .rolledBack = c.rolledBack});
    // Confirmed before the user answers: the update helper waits for it, not for the user.
    EXPECT_EQ(confirmed, 1);
    EXPECT_TRUE(instances.Held(kID));
    ASSERT_FALSE(notice.AllShown().empty());
    EXPECT_EQ(notice.AllShown().back().title, kTitle);
    EXPECT_EQ(notice.AllShown().back().text, c.text);

    notice.Dismiss();
    EXPECT_EQ(status.get(), 0);
    // The lock is released once Run returns, so the next case can claim it again as a first start.
    EXPECT_FALSE(instances.Held(kID));
  }
}

TEST_F(WindowlessTest, ALaterStartBringsTheNoticeForwardAndEnds) {
  auto status = RunFirst({});
  Windowless later(std::string(kID), std::string(kTitle), instances, notice);
  bool confirmed = false;
  const std::vector<std::string> args = {"--quorvex-update-ready", "C:\\x"};
  // The args go to the first instance, whose callback only raises its notice; the later start must
  // not confirm.
  EXPECT_EQ(later.Run(args, {.confirm = [&] { confirmed = true; }}), 0);
  EXPECT_FALSE(confirmed);
  EXPECT_EQ(notice.Raised(), 1);
  EXPECT_EQ(notice.AllShown().size(), 1u);

  // Quit ends the first run as a dismissal would, also with status 0.
  first.Quit();
  EXPECT_EQ(status.get(), 0);
}

TEST_F(WindowlessTest, ARefusedLockIsShownAndNothingIsConfirmed) {
  instances.FailClaims(core::Error("take the single-instance lock: access denied"));
  bool confirmed = false;
  auto status = std::async(std::launch::async,
                           [&] { return first.Run({}, {.confirm = [&] { confirmed = true; }}); });
  ASSERT_TRUE(notice.WaitShown());
  // Run joins the title, its message and the refusal's error text.
  EXPECT_EQ(notice.AllShown().back().text,
            "Quorvex 工具箱 无法启动：take the single-instance lock: access denied");
  notice.Dismiss();
  EXPECT_EQ(status.get(), 1);
  EXPECT_FALSE(confirmed);
}

}  // namespace
}  // namespace quorvex::shell
