/*
 * Tests RetryTransport over a ScriptedTransport and a FakeClock. The cases cover which failures
 * are repeated, the exact delays, the rebuilding of bodies and an ending context. Waits block the
 * caller, so the round trip runs on another thread. WaitForTimers confirms a sleep has begun
 * before the clock is advanced.
 */
#include "netx/retry.h"

#include <gtest/gtest.h>

#include <future>

#include "core/format.h"
#include "netx/errors.h"
#include "netx/scripted_transport_test.h"
#include "testsupport/fake_clock.h"

namespace quorvex::netx {
namespace {

using namespace std::chrono_literals;

// A dial failure, the kind the cases below expect to be repeated.
const core::Error kRefused = NetFailure("dial", "dial tcp: connection refused");

class RetryTest : public ::testing::Test {
 protected:
  // Runs the request on its own thread, as the waits between attempts block it.
  std::future<core::Result<Response>> Start(Request req) {
    return std::async(std::launch::async, [this, req] { return retry.RoundTrip(req); });
  }

  ScriptedTransport base;
  testsupport::FakeClock clock;
  RetryTransport retry{base, clock};
};

// The first attempt happens at once. After 499 ms there is still one request, and the second
// attempt comes at 500 ms. After another 1499 ms there are still two, and the third comes 1 ms
// later. With no delays left, the third error is returned.
TEST_F(RetryTest, FailureBeforeSendingIsTriedThreeTimesAtTheSetDelays) {
  const core::Error second = NetFailure("proxyconnect", "proxyconnect tcp: refused");
  const core::Error third = NetFailure("dial", "dial tcp: refused again");
  base.ThenFail(kRefused);
  base.ThenFail(second);
  base.ThenFail(third);
  auto result = Start(NewRequest(core::Context::Background(), "GET", "https://a.example/"));

  clock.WaitForTimers(1);
  clock.Advance(499ms);
  EXPECT_EQ(base.Requests().size(), 1u);
  clock.Advance(1ms);
  clock.WaitForTimers(1);
  EXPECT_EQ(base.Requests().size(), 2u);
  clock.Advance(1499ms);
  EXPECT_EQ(base.Requests().size(), 2u);
  clock.Advance(1ms);

  auto got = result.get();
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(third));
  EXPECT_EQ(base.Requests().size(), 3u);
}

// Each case must end after one attempt: a 502 answer, a read failure after sending, a wrapped
// deadline or cancellation, and a local refusal.
TEST_F(RetryTest, WhatIsNotRetried) {
  struct Case {
    std::string name;
    std::function<void(ScriptedTransport&)> script;
  };
  const std::vector<Case> cases = {
      {"an answer with status 502", [](auto& b) { b.ThenAnswer(502); }},
      {"a failure after sending", [](auto& b) { b.ThenFail(NetFailure("read", "read: reset")); }},
      {"a passed deadline",
       [](auto& b) { b.ThenFail(core::Errorf("dial: %w", core::ErrDeadlineExceeded)); }},
      {"a cancellation", [](auto& b) { b.ThenFail(core::Errorf("dial: %w", core::ErrCanceled)); }},
      {"a local refusal", [](auto& b) { b.ThenFail(ErrInvalidRequest); }},
  };
  for (const Case& c : cases) {
    ScriptedTransport scripted;
    c.script(scripted);
    // A fresh scripted transport per case keeps the request counts separate. The shared clock is
    // safe here because no case waits.
    RetryTransport once(scripted, clock);
    (void)once.RoundTrip(NewRequest(core::Context::Background(), "GET", "https://a.example/"));
    EXPECT_EQ(scripted.Requests().size(), 1u) << c.name;
  }
}

// A TLS handshake timeout counts as a failure before sending, so one 500 ms wait leads to the 200
// answer.
TEST_F(RetryTest, TLSHandshakeTimeoutIsRetried) {
  base.ThenFail(core::Errorf("%w", ErrTLSHandshakeTimeout));
  base.ThenAnswer(200);
  auto result = Start(NewRequest(core::Context::Background(), "GET", "https://a.example/"));
  clock.WaitForTimers(1);
  clock.Advance(500ms);
  EXPECT_TRUE(result.get());
  EXPECT_EQ(base.Requests().size(), 2u);
}

// The second attempt carries the same bytes, which shows getBody produced a new body. With getBody
// missing or failing, each request gets exactly one attempt. oneShot's single step repeats, so
// both requests fail.
TEST_F(RetryTest, BodyIsMadeAfreshOrTheRequestIsNotRepeated) {
  base.ThenFail(kRefused);
  base.ThenAnswer(200);
  auto result =
      Start(NewRequest(core::Context::Background(), "POST", "https://a.example/", "{\"a\":1}"));
  clock.WaitForTimers(1);
  clock.Advance(500ms);
  ASSERT_TRUE(result.get());
  ASSERT_EQ(base.Requests().size(), 2u);
  EXPECT_EQ(base.Requests()[1].body, "{\"a\":1}");

  ScriptedTransport oneShot;
  oneShot.ThenFail(kRefused);
  RetryTransport r(oneShot, clock);
  Request stream = NewRequest(core::Context::Background(), "POST", "https://a.example/", "x");
  stream.getBody = nullptr;
  EXPECT_FALSE(r.RoundTrip(stream));
  Request broken = NewRequest(core::Context::Background(), "POST", "https://a.example/", "x");
  broken.getBody = []() -> core::Result<std::shared_ptr<Body>> {
    return std::unexpected(core::Error("gone"));
  };
  EXPECT_FALSE(r.RoundTrip(broken));
  EXPECT_EQ(oneShot.Requests().size(), 2u) << "one attempt each";
}

// Cancelling during the first wait returns the dial error, not ErrCanceled, after one attempt.
TEST_F(RetryTest, CancelDuringTheWaitReturnsAtOnceWithTheFirstError) {
  base.ThenFail(kRefused);
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  auto result = Start(NewRequest(ctx, "GET", "https://a.example/"));
  clock.WaitForTimers(1);
  cancel();
  auto got = result.get();
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(kRefused));
  EXPECT_FALSE(got.error().Is(core::ErrCanceled));
  EXPECT_EQ(base.Requests().size(), 1u);
}

// The first attempt itself ends the context, so the loop returns before any wait. That is why this
// test can run on the calling thread.
TEST_F(RetryTest, EndedContextIsNotRetried) {
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  base.Then([&cancel](const Request&) -> core::Result<Response> {
    cancel();
    return std::unexpected(kRefused);
  });
  auto got = retry.RoundTrip(NewRequest(ctx, "GET", "https://a.example/"));
  EXPECT_TRUE(got.error().Is(kRefused));
  EXPECT_EQ(base.Requests().size(), 1u);
}

}  // namespace
}  // namespace quorvex::netx
