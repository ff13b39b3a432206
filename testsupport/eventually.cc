/*
 * Asks the condition at once and then every 10 ms, returning true as soon as it holds, or false
 * once three minutes on the steady clock have passed.
 */
#include "testsupport/eventually.h"

#include <chrono>
#include <thread>

namespace quorvex::testsupport {

bool Eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace quorvex::testsupport
