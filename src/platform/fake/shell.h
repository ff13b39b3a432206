// A shell that records the targets it was given and fails when told to; a hook lets a test
// react to an execution (for example by starting a fake process).
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell.h"

namespace quorvex::platform::fake {

class FakeShell final : public Shell {
 public:
  // Every later execution fails with `err` (nothing is recorded as started).
  void Fail(core::Error err) {
    std::lock_guard lock(mu_);
    error_ = std::move(err);
  }
  void OnExecute(std::function<void(std::string_view)> hook) {
    std::lock_guard lock(mu_);
    hook_ = std::move(hook);
  }
  // Targets reach their handler on a command line other users can read (as on Linux).
  void SetTargetsVisible(bool visible) {
    std::lock_guard lock(mu_);
    visible_ = visible;
  }
  bool TargetsVisibleToOtherUsers() const override {
    std::lock_guard lock(mu_);
    return visible_;
  }
  std::vector<std::string> Targets() const {
    std::lock_guard lock(mu_);
    return targets_;
  }

  core::Status Execute(const core::Context& ctx, std::string_view target) override {
    if (auto err = ctx.Err()) return std::unexpected(*err);
    std::function<void(std::string_view)> hook;
    {
      std::lock_guard lock(mu_);
      if (error_) return std::unexpected(*error_);
      targets_.emplace_back(target);
      hook = hook_;
    }
    if (hook) hook(target);
    return core::Ok();
  }

 private:
  mutable std::mutex mu_;
  std::optional<core::Error> error_;
  std::function<void(std::string_view)> hook_;
  std::vector<std::string> targets_;
  bool visible_ = false;
};

}  // namespace quorvex::platform::fake
