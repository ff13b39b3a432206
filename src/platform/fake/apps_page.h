// An installed-apps page that counts how often it was opened and fails when told to.
#pragma once

#include <mutex>
#include <optional>

#include "platform/apps_page.h"

namespace quorvex::platform::fake {

class FakeAppsPage final : public AppsPage {
 public:
  void Fail(core::Error err) {
    std::lock_guard lock(mu_);
    error_ = std::move(err);
  }
  int Opened() const {
    std::lock_guard lock(mu_);
    return opened_;
  }
  core::Status Open(const core::Context& ctx) override {
    if (auto err = ctx.Err()) return std::unexpected(*err);
    std::lock_guard lock(mu_);
    if (error_) return std::unexpected(*error_);
    ++opened_;
    return core::Ok();
  }

 private:
  mutable std::mutex mu_;
  std::optional<core::Error> error_;
  int opened_ = 0;
};

}  // namespace quorvex::platform::fake
