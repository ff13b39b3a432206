// Child processes that tests script: each run is recorded and answered by a handler.
#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "platform/process.h"

namespace quorvex::platform::fake {

class FakeProcesses final : public Processes {
 public:
  using Handler =
      std::function<core::Result<ProcessExit>(const core::Context&, const ProcessSpec&)>;

  // Answers every later run; without a handler a run exits with code 0 and no output.
  void SetHandler(Handler handler) {
    std::lock_guard lock(mu_);
    handler_ = std::move(handler);
  }

  // The runs seen so far, in order.
  std::vector<ProcessSpec> Runs() const {
    std::lock_guard lock(mu_);
    return runs_;
  }

  core::Result<ProcessExit> Run(const core::Context& ctx, const ProcessSpec& spec) override {
    Handler handler;
    {
      std::lock_guard lock(mu_);
      runs_.push_back(spec);
      handler = handler_;
    }
    if (!handler) return ProcessExit{};
    return handler(ctx, spec);
  }

 private:
  mutable std::mutex mu_;
  Handler handler_;
  std::vector<ProcessSpec> runs_;
};

}  // namespace quorvex::platform::fake
