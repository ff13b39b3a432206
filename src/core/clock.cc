#include "core/clock.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace quorvex::core {
namespace {

// One thread serves every timer of the process, in order of their due times.
class RealClock final : public Clock {
 public:
  TimePoint Now() const override { return std::chrono::system_clock::now(); }

  std::shared_ptr<Timer> AfterFunc(Duration delay, std::function<void()> fn) override {
    auto due = std::chrono::steady_clock::now() + delay;
    std::lock_guard lock(mu_);
    if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
    const std::uint64_t id = ++lastId_;
    queue_.emplace(std::pair(due, id), std::move(fn));
    wake_.notify_one();
    return std::make_shared<Handle>(this, due, id);
  }

 private:
  using Key = std::pair<std::chrono::steady_clock::time_point, std::uint64_t>;

  class Handle final : public Timer {
   public:
    Handle(RealClock* clock, std::chrono::steady_clock::time_point due, std::uint64_t id)
        : clock_(clock), key_(due, id) {}
    bool Stop() override {
      std::lock_guard lock(clock_->mu_);
      return clock_->queue_.erase(key_) > 0;
    }

   private:
    RealClock* clock_;
    Key key_;
  };

  void Loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (queue_.empty()) {
        wake_.wait(lock);
        continue;
      }
      auto first = queue_.begin();
      // A copy: the timer may be stopped, and its entry freed, while this thread waits.
      const auto due = first->first.first;
      if (due > std::chrono::steady_clock::now()) {
        wake_.wait_until(lock, due);
        continue;
      }
      auto fn = std::move(first->second);
      queue_.erase(first);
      lock.unlock();
      fn();
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable wake_;
  std::map<Key, std::function<void()>> queue_;
  std::uint64_t lastId_ = 0;
  std::thread thread_;
};

}  // namespace

Clock& SystemClock() {
  // Never destroyed: timers may still be pending while the process exits.
  static auto* clock = new RealClock();
  return *clock;
}

}  // namespace quorvex::core
