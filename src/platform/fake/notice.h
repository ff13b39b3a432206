// A notice in memory for tests: Show records what was shown and waits until the test (or Close)
// dismisses it, so a test can act while the notice is up.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/notice.h"

namespace quorvex::platform::fake {

class FakeNotice final : public Notice {
 public:
  struct Shown {
    std::string title;
    std::string text;
    NoticeKind kind = NoticeKind::kInformation;
  };

  void Show(std::string_view title, std::string_view text, NoticeKind kind) override {
    std::unique_lock lock(mu_);
    shown_.push_back({std::string(title), std::string(text), kind});
    up_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return !up_; });
  }
  void Raise() override {
    std::lock_guard lock(mu_);
    if (up_) ++raised_;
  }
  void Close() override { Dismiss(); }

  // The user's answer.
  void Dismiss() {
    std::lock_guard lock(mu_);
    up_ = false;
    cv_.notify_all();
  }
  // Waits (with a wide margin) until a notice is up; false when none came.
  bool WaitShown() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::minutes(3), [&] { return up_; });
  }
  std::vector<Shown> AllShown() const {
    std::lock_guard lock(mu_);
    return shown_;
  }
  int Raised() const {
    std::lock_guard lock(mu_);
    return raised_;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Shown> shown_;
  bool up_ = false;
  int raised_ = 0;
};

}  // namespace quorvex::platform::fake
