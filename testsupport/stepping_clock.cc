/*
 * Time moves only through Advance or short AfterFunc delays: pending timers sit in a map ordered
 * by due time then a rising id, and RunUntil takes them out one at a time, moving now to each due
 * time before calling it.
 */
#include "stepping_clock.h"

namespace quorvex::testsupport {

class SteppingClock::Handle final : public core::Timer {
 public:
  Handle(SteppingClock* clock, Key key) : clock_(clock), key_(key) {}
  bool Stop() override {
    std::lock_guard lock(clock_->mu_);
    // True only while the timer is pending; a timer that already ran was erased.
    return clock_->timers_.erase(key_) > 0;
  }

 private:
  SteppingClock* clock_;
  Key key_;
};

SteppingClock::SteppingClock(core::Duration step, core::TimePoint start)
    : step_(step), now_(start) {}

core::TimePoint SteppingClock::Now() const {
  std::lock_guard lock(mu_);
  return now_;
}

std::shared_ptr<core::Timer> SteppingClock::AfterFunc(core::Duration delay,
                                                      std::function<void()> fn) {
  core::TimePoint due;
  std::shared_ptr<Handle> handle;
  {
    std::lock_guard lock(mu_);
    due = now_ + std::chrono::duration_cast<core::TimePoint::duration>(delay);
    const Key key(due, ++lastId_);
    timers_.emplace(key, std::move(fn));
    handle = std::make_shared<Handle>(this, key);
  }
  // Delays of at most one step run at once in the caller's thread: with a 1s step,
  // AfterFunc(500ms) at time 0 calls fn and leaves now at 0.5s.
  if (delay <= step_) RunUntil(due);
  return handle;
}

void SteppingClock::Advance(core::Duration by) {
  RunUntil(Now() + std::chrono::duration_cast<core::TimePoint::duration>(by));
}

void SteppingClock::RunUntil(core::TimePoint until) {
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mu_);
      auto it = timers_.begin();
      if (it == timers_.end() || it->first.first > until) {
        if (now_ < until) now_ = until;
        return;
      }
      if (now_ < it->first.first) now_ = it->first.first;
      fn = std::move(it->second);
      timers_.erase(it);
    }
    // Called outside the lock, so fn may schedule or stop timers; new ones due by until run in
    // this same loop.
    fn();
  }
}

}  // namespace quorvex::testsupport
