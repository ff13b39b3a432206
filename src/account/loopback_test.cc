/*
 * Drives one LoopbackListener from the outside, as a browser would, over the system's real
 * loopback while a fake clock controls the hand-back timer. Requests run on their own threads
 * because the listener holds a valid callback's answer until Report, Close or the timer ends it.
 * The test thread meanwhile calls Wait and Report. Timers are counted on the fake clock so that a
 * test advances time only after a handler has armed its timer.
 */
#include "account/loopback.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <thread>

#include "account/session_test_support.h"
#include "testsupport/fake_clock.h"

namespace quorvex::account {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;
using testing::Answer;

// The listener answers with 302 redirects to this page, adding "?result=authorized" or
// "?result=denied".
constexpr std::string_view kLanding = "https://web.test/toolkit";

// Each test gets a fresh listener on a system-chosen port, expecting state "the-state". Its
// 20-second hand-back runs on `clock`, so it expires only when a test advances that clock.
class LoopbackListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = LoopbackListener::Start(platform::SystemLoopback(), clock, "the-state",
                                           std::string(kLanding));
    ASSERT_TRUE(started) << started.error().Text();
    listener = std::move(*started);
    // The port is read back from the redirect address because the system chose it.
    port = testing::PortOf(listener->RedirectURI());
  }

  // Returns at once so the test thread stays free to call Wait and Report. A held callback would
  // otherwise block it for good.
  std::future<Answer> Callback(std::string target) {
    return std::async(std::launch::async,
                      [this, target] { return testing::Request(port, "GET", target); });
  }

  // Wait with an already-canceled context. It returns a result that was already delivered and
  // otherwise ErrCanceled, so it probes without blocking.
  core::Result<std::string> WaitNow() {
    auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
    cancel();
    return listener->Wait(ctx);
  }

  testsupport::FakeClock clock;
  std::shared_ptr<LoopbackListener> listener;
  int port = 0;
};

TEST_F(LoopbackListenerTest, ListensOnTheLoopbackAddressAtItsCallbackPath) {
  EXPECT_EQ(listener->RedirectURI(), "http://127.0.0.1:" + std::to_string(port) + "/callback");
  EXPECT_TRUE(testing::Accepts(port));
}

// Every refused request must leave nothing for Wait. Afterwards a proper callback must still
// complete the sign-in.
TEST_F(LoopbackListenerTest, RequestsThatAreNotThisSignInsCallbackDeliverNothing) {
  struct Case {
    const char* name;
    const char* method;
    const char* target;
    int status;
    const char* body;
    std::optional<std::string> sent = std::nullopt;
  };
  // Only the first "state" value is compared, and it must match whole: a prefix fails. The path
  // must be exactly "/callback", so even a trailing slash gets a 404.
  const Case cases[] = {
      {"wrong state", "GET", "/callback?state=other&code=c", 400, "invalid request"},
      {"no state", "GET", "/callback?code=c", 400, "invalid request"},
      {"state prefix", "GET", "/callback?state=the-stat&code=c", 400, "invalid request"},
      {"first state counts", "GET", "/callback?state=x&state=the-state&code=c", 400,
       "invalid request"},
      {"not GET", "POST", "/callback?state=the-state&code=c", 400, "invalid request"},
      // The server refuses a body before the callback sees the request: in the same words.
      {"with a body", "POST", "/callback?state=the-state&code=c", 400, "invalid request", "code=c"},
      {"no code", "GET", "/callback?state=the-state", 400, "missing code"},
      {"empty code", "GET", "/callback?state=the-state&code=", 400, "missing code"},
      {"other path", "GET", "/favicon.ico", 404, "404 page not found"},
      {"longer path", "GET", "/callback/?state=the-state&code=c", 404, "404 page not found"},
  };
  for (const Case& c : cases) {
    const Answer answer =
        testing::Request(port, c.method, c.target, core::Context::Background(), c.sent);
    EXPECT_EQ(answer.status, c.status) << c.name;
    EXPECT_EQ(answer.body, c.body) << c.name;
  }
  EXPECT_TRUE(WaitNow().error().Is(core::ErrCanceled)) << "a refused request delivered a result";

  // The sign-in still completes with a proper callback, its escapes resolved.
  auto browser = Callback("/callback?code=c%2B1+2&state=the-state");
  auto code = listener->Wait(core::Context::Background());
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, "c+1 2");
  listener->Report(core::Ok());
  EXPECT_EQ(browser.get().Header("Location"), "https://web.test/toolkit?result=authorized");
}

// A refusal is answered at once rather than held, and Wait then yields ErrAuthorizationDenied.
TEST_F(LoopbackListenerTest, ARefusalInTheBrowserGoesToTheLandingPageAsDenied) {
  const Answer answer =
      testing::Request(port, "GET", "/callback?state=the-state&error=access_denied");
  EXPECT_EQ(answer.status, 302);
  EXPECT_EQ(answer.Header("Location"), "https://web.test/toolkit?result=denied");
  EXPECT_EQ(answer.Header("Cache-Control"), "no-store");
  EXPECT_TRUE(WaitNow().error().Is(ErrAuthorizationDenied));
}

// A failed outcome gives the browser a 200 failure page without the error's text. The later Ok is
// ignored because only the first Report counts.
TEST_F(LoopbackListenerTest, TheBrowserIsAnsweredWithTheSessionsOutcome) {
  auto browser = Callback("/callback?state=the-state&code=c");
  ASSERT_TRUE(listener->Wait(core::Context::Background()));
  listener->Report(std::unexpected(core::Error("exchange failed")));
  listener->Report(core::Ok());  // only the first outcome counts
  const Answer answer = browser.get();
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(answer.Header("Cache-Control"), "no-store");
  EXPECT_THAT(answer.body, HasSubstr("<title>登录没有完成</title>"));
  EXPECT_THAT(answer.body, HasSubstr("<h1>登录没有完成</h1>"));
  EXPECT_THAT(answer.body, HasSubstr("<p>请回到 Quorvex 工具箱查看提示，重新登录。</p>"));
  EXPECT_THAT(answer.body,
              HasSubstr("Sign-in not completed · Go back to Quorvex Toolkit and try again."));
  EXPECT_THAT(answer.body, ::testing::Not(HasSubstr("exchange failed")));
}

TEST_F(LoopbackListenerTest, TheBrowserGetsTheFailurePageAfterTwentySecondsButTheCodeIsKept) {
  auto browser = Callback("/callback?state=the-state&code=kept");
  // Advancing before the handler arms its timer would move time past a timer that does not exist
  // yet.
  clock.WaitForTimers(1);
  // 19 s is still inside the default 20 s hand-back. The next second reaches it and releases the
  // failure page.
  clock.Advance(19s);
  EXPECT_EQ(browser.wait_for(0s), std::future_status::timeout);
  clock.Advance(1s);
  const Answer answer = browser.get();
  EXPECT_EQ(answer.status, 200);
  EXPECT_THAT(answer.body, HasSubstr("登录没有完成"));
  EXPECT_EQ(listener->Wait(core::Context::Background()).value_or(""), "kept");
}

// Both browsers are held, each with its own timer. Wait gets the first accepted code. Report
// answers only one browser, and which one is not fixed, hence the sorted statuses.
TEST_F(LoopbackListenerTest, OfTwoWaitingBrowsersOneGetsTheOutcome) {
  auto first = Callback("/callback?state=the-state&code=one");
  clock.WaitForTimers(1);
  auto second = Callback("/callback?state=the-state&code=two");
  clock.WaitForTimers(2);
  EXPECT_EQ(listener->Wait(core::Context::Background()).value_or(""), "one");
  listener->Report(core::Ok());
  while (clock.PendingTimers() != 1) std::this_thread::yield();
  clock.Advance(20s);
  std::vector<int> statuses = {first.get().status, second.get().status};
  std::sort(statuses.begin(), statuses.end());
  EXPECT_EQ(statuses, (std::vector<int>{200, 302}));
}

// The browser's own context lets it disconnect while held. Status 0 means no answer came before it
// left.
TEST_F(LoopbackListenerTest, ABrowserThatLeavesStopsBeingWaitedFor) {
  auto [ctx, leave] = core::Context::WithCancel(core::Context::Background());
  auto browser = std::async(std::launch::async, [this, ctx = ctx] {
    return testing::Request(port, "GET", "/callback?state=the-state&code=c", ctx);
  });
  clock.WaitForTimers(1);
  leave();
  EXPECT_EQ(browser.get().status, 0);
  while (clock.PendingTimers() != 0) std::this_thread::yield();
  EXPECT_EQ(listener->Wait(core::Context::Background()).value_or(""), "c");
}

TEST_F(LoopbackListenerTest, ClosingShowsAWaitingBrowserTheFailurePageAndFreesThePort) {
  auto browser = Callback("/callback?state=the-state&code=c");
  clock.WaitForTimers(1);
  // The second Close is a no-op. The first reports ErrSignInClosed to the held browser, which gets
  // the failure page, and frees the port.
  listener->Close();
  listener->Close();
  EXPECT_EQ(browser.get().status, 200);
  EXPECT_FALSE(testing::Accepts(port));
}

}  // namespace
}  // namespace quorvex::account
