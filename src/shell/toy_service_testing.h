// A service of the bridge's tests: Echo answers at once, Block waits until its call is
// cancelled, so a test can tell which calls run and which ended.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "core/context.h"
#include "core/error.h"

namespace quorvex::shell::testing {

class Toy {
 public:
  std::string Echo(std::string text) { return text; }
  // Waits until its call is cancelled.
  core::Status Block(const core::Context& ctx) {
    {
      std::lock_guard lock(mu);
      ++blocked;
    }
    cv.notify_all();
    while (!ctx.WaitFor(std::chrono::seconds(10))) {
    }
    {
      std::lock_guard lock(mu);
      ++returned;
    }
    cv.notify_all();
    return std::unexpected(*ctx.Err());
  }
  void WaitBlocked(int n) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return blocked >= n; });
  }
  // Whether `n` calls are blocked at once within a generous while; false means one of them was
  // never started.
  bool SeesBlocked(int n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(30), [&] { return blocked >= n; });
  }
  std::mutex mu;
  std::condition_variable cv;
  int blocked = 0;
  int returned = 0;
};

}  // namespace quorvex::shell::testing
