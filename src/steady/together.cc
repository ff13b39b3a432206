#include "steady/together.h"

#include <system_error>
#include <thread>
#include <vector>

namespace quorvex::steady {

core::Status Together(std::span<const std::function<core::Status()>> steps) {
  std::vector<core::Status> results(steps.size());
  {
    std::vector<std::jthread> others;
    others.reserve(steps.size());
    for (std::size_t i = 1; i < steps.size(); ++i) {
      try {
        others.emplace_back([&steps, &results, i] { results[i] = steps[i](); });
      } catch (const std::system_error&) {
        // No thread to be had: this step runs here, after the ones before it.
        results[i] = steps[i]();
      }
    }
    if (!steps.empty()) results[0] = steps[0]();
  }  // the others joined
  for (core::Status& result : results) {
    if (!result) return result;
  }
  return core::Ok();
}

}  // namespace quorvex::steady
