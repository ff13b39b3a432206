/*
 * Tests context ending through parent links, deadlines on a fake clock, callback registration,
 * Sleep's two ways out, and one deadline on the real clock.
 */
#include "core/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "testsupport/fake_clock.h"

namespace quorvex::core {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeClock;

TEST(Context, CancelEndsChildrenNotParents) {
  auto [parent, cancelParent] = Context::WithCancel(Context::Background());
  auto [child, cancelChild] = Context::WithCancel(parent);
  auto [grandchild, cancelGrandchild] = Context::WithCancel(child);

  // Cancelling the middle context reaches the grandchild through its parent link and leaves the
  // parent running.
  cancelChild();
  EXPECT_FALSE(parent.Done());
  ASSERT_TRUE(grandchild.Done());
  EXPECT_TRUE(grandchild.Err()->Is(ErrCanceled));
  cancelParent();
  EXPECT_TRUE(child.Err()->Is(ErrCanceled)) << "the first end wins";
}

TEST(Context, DeadlineOnInjectedClock) {
  FakeClock clock;
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), clock, 2s);
  auto [child, cancelChild] = Context::WithTimeout(ctx, clock, 10s);
  EXPECT_EQ(*child.Deadline(), *ctx.Deadline()) << "a child keeps the earlier deadline";

  // One millisecond short of 2s nothing has ended; the last millisecond fires the parent's timer,
  // which ends the child through its link long before its own 10s.
  clock.Advance(1999ms);
  EXPECT_FALSE(ctx.Done());
  clock.Advance(1ms);
  ASSERT_TRUE(child.Done());
  EXPECT_TRUE(child.Err()->Is(ErrDeadlineExceeded));
  EXPECT_FALSE(child.Err()->Is(ErrCanceled));
}

TEST(Context, OnDoneRunsOnceAndUnregisters) {
  auto [ctx, cancel] = Context::WithCancel(Context::Background());
  int runs = 0;
  int dropped = 0;
  DoneCallback kept = ctx.OnDone([&] { ++runs; });
  {
    // Destroyed before cancel, so its callback is unregistered and never runs.
    DoneCallback gone = ctx.OnDone([&] { ++dropped; });
  }
  cancel();
  cancel();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(dropped, 0);
  DoneCallback late = ctx.OnDone([&] { ++runs; });
  EXPECT_EQ(runs, 2) << "an ended context runs the callback at once";
}

TEST(Context, SleepEndsWithTimerOrContext) {
  FakeClock clock;
  auto [ctx, cancel] = Context::WithCancel(Context::Background());

  std::thread sleeper([&, ctx = ctx] { EXPECT_TRUE(Sleep(ctx, clock, 500ms).has_value()); });
  // Waits until Sleep has set its timer, so the advance cannot come first and be missed.
  clock.WaitForTimers(1);
  clock.Advance(500ms);
  sleeper.join();

  std::atomic<bool> returned = false;
  std::thread canceled([&, ctx = ctx] {
    auto r = Sleep(ctx, clock, 1h);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().Is(ErrCanceled));
    returned = true;
  });
  clock.WaitForTimers(1);
  // Cancelling wakes the hour-long sleep, which must then stop its own timer.
  cancel();
  canceled.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(clock.PendingTimers(), 0u) << "the sleep's timer is stopped";
}

TEST(Context, RealClockDeadline) {
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), SystemClock(), 20ms);
  // The 5s only bounds the test; the timer thread should end the context after about 20ms.
  EXPECT_TRUE(ctx.WaitFor(5s));
  EXPECT_TRUE(ctx.Err()->Is(ErrDeadlineExceeded));
}

}  // namespace
}  // namespace quorvex::core
