// The injectable clock. Components take a Clock& so that their time rules (freshness windows,
// idle releases, retry delays, deadlines) can be tested without sleeping.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace quorvex::core {

using TimePoint = std::chrono::system_clock::time_point;

// Nanoseconds since the Unix epoch, as the stored records count time.
inline std::int64_t UnixNanos(TimePoint t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}
using Duration = std::chrono::nanoseconds;

// A pending call of Clock::AfterFunc; destroying the handle does not stop it.
class Timer {
 public:
  virtual ~Timer() = default;
  // Stops the call; false when it already ran or was stopped.
  virtual bool Stop() = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint Now() const = 0;
  // Runs `fn` once, on another thread, when `delay` has passed on this clock.
  virtual std::shared_ptr<Timer> AfterFunc(Duration delay, std::function<void()> fn) = 0;
};

// The real clock: wall time for Now, a monotonic timer thread for AfterFunc.
Clock& SystemClock();

}  // namespace quorvex::core
