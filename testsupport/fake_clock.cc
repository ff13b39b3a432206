/*
 * Keeps a virtual time and a map of timers ordered by due time and then by a creation number, all
 * under one mutex. AfterFunc adds timers. Advance, Set and a short AfterFunc under AdvanceOnSleep
 * move the time and hand over to RunUntil, which takes each due callback out under the lock and
 * calls it outside the lock, so a callback may add or stop timers. The condition variable is
 * notified on every change to the map, which is what WaitForTimers waits on.
 */
#include "fake_clock.h"

namespace quorvex::testsupport {

class FakeClock::Handle final : public core::Timer {
 public:
  Handle(FakeClock* clock, Key key) : clock_(clock), key_(key) {}
  core::TimePoint Due() const { return key_.first; }
  // Returns false once the timer has run, because RunUntil erases a timer before calling it.
  bool Stop() override {
    std::lock_guard lock(clock_->mu_);
    const bool stopped = clock_->timers_.erase(key_) > 0;
    clock_->changed_.notify_all();
    return stopped;
  }

 private:
  FakeClock* clock_;
  Key key_;
};

FakeClock::FakeClock(core::TimePoint start) : now_(start) {}

core::TimePoint FakeClock::Now() const {
  std::lock_guard lock(mu_);
  return now_;
}

std::shared_ptr<core::Timer> FakeClock::AfterFunc(core::Duration delay, std::function<void()> fn) {
  std::shared_ptr<Handle> handle;
  bool sleep = false;
  {
    std::lock_guard lock(mu_);
    // The increasing id breaks ties, so two timers due at the same time run in the order they were
    // made.
    const Key key(now_ + std::chrono::duration_cast<core::TimePoint::duration>(delay), ++lastId_);
    timers_.emplace(key, std::move(fn));
    changed_.notify_all();
    handle = std::make_shared<Handle>(this, key);
    sleep = sleepStep_ && delay <= *sleepStep_;
  }
  // Called only after the lock is released, because RunUntil takes mu_ itself and may run this
  // very timer's callback.
  if (sleep) RunUntil(handle->Due());
  return handle;
}

void FakeClock::AdvanceOnSleep(core::Duration step) {
  std::lock_guard lock(mu_);
  sleepStep_ = step;
}

// Runs the due timers in order, the time standing at each one's due time while it runs.
void FakeClock::RunUntil(core::TimePoint until) {
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mu_);
      auto first = timers_.begin();
      // Time never moves back here. With now at 10, timers at 12 and 15, and until at 13, the
      // timer at 12 runs with now set to 12, and then now stops at 13.
      if (first == timers_.end() || first->first.first > until) {
        if (now_ < until) now_ = until;
        return;
      }
      if (now_ < first->first.first) now_ = first->first.first;
      fn = std::move(first->second);
      timers_.erase(first);
      changed_.notify_all();
    }
    fn();
  }
}

void FakeClock::Advance(core::Duration by) {
  {
    std::lock_guard lock(mu_);
    now_ += std::chrono::duration_cast<core::TimePoint::duration>(by);
  }
  RunDue();
}

void FakeClock::Set(core::TimePoint to) {
  {
    std::lock_guard lock(mu_);
    now_ = to;
  }
  RunDue();
}

void FakeClock::RunDue() { RunUntil(Now()); }

void FakeClock::WaitForTimers(std::size_t count) const {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return timers_.size() >= count; });
}

std::size_t FakeClock::PendingTimers() const {
  std::lock_guard lock(mu_);
  return timers_.size();
}

}  // namespace quorvex::testsupport
