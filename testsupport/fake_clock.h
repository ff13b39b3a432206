// A clock that moves only when a test says so. Timers run on the thread that calls Advance.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

#include "core/clock.h"

namespace quorvex::testsupport {

class FakeClock final : public core::Clock {
 public:
  explicit FakeClock(core::TimePoint start = core::TimePoint(std::chrono::hours(24 * 365 * 56)));

  core::TimePoint Now() const override;
  std::shared_ptr<core::Timer> AfterFunc(core::Duration delay, std::function<void()> fn) override;

  // Moves the time forward and runs, in order, every timer that falls due.
  void Advance(core::Duration by);
  // Sets the time, also backwards; timers that fall due run.
  void Set(core::TimePoint to);
  // Blocks until at least `count` timers are pending (a waiter has gone to sleep).
  void WaitForTimers(std::size_t count) const;
  std::size_t PendingTimers() const;
  // From now on a timer of at most `step` counts as a polling sleep: time jumps to its end at
  // once, running every timer due on the way (a deadline among them) on the sleeping thread, so
  // a polling loop under deadlines runs through its schedule in no real time.
  void AdvanceOnSleep(core::Duration step);

 private:
  class Handle;
  using Key = std::pair<core::TimePoint, std::uint64_t>;
  void RunDue();
  void RunUntil(core::TimePoint until);

  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  core::TimePoint now_;
  std::map<Key, std::function<void()>> timers_;
  std::uint64_t lastId_ = 0;
  std::optional<core::Duration> sleepStep_;
};

}  // namespace quorvex::testsupport
