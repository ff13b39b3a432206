// A clock that moves when someone sleeps on it: a timer of at most `step` is taken as a polling
// sleep, and time jumps to its end at once, running every timer that falls due on the way (a
// deadline among them) in order. Longer timers wait for such a sleep to pass them. Polling loops
// under deadlines thus run through their whole schedule in no real time.
#pragma once

#include <map>
#include <mutex>

#include "core/clock.h"

namespace quorvex::testsupport {

class SteppingClock final : public core::Clock {
 public:
  explicit SteppingClock(core::Duration step,
                         core::TimePoint start = core::TimePoint(std::chrono::hours(24 * 365 *
                                                                                    56)));

  core::TimePoint Now() const override;
  // Runs due timers on the calling thread.
  std::shared_ptr<core::Timer> AfterFunc(core::Duration delay, std::function<void()> fn) override;
  // Moves the time forward as a sleep of `by` would.
  void Advance(core::Duration by);

 private:
  class Handle;
  using Key = std::pair<core::TimePoint, std::uint64_t>;
  void RunUntil(core::TimePoint until);

  const core::Duration step_;
  mutable std::mutex mu_;
  core::TimePoint now_;
  std::map<Key, std::function<void()>> timers_;
  std::uint64_t lastId_ = 0;
};

}  // namespace quorvex::testsupport
