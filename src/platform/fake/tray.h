// A tray in memory for tests: Run runs posted tasks on its own thread until Quit, and Click
// stands for the user's click on the icon (or the menu's open entry).
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/tray.h"

namespace quorvex::platform::fake {

class FakeTray final : public Tray {
 public:
  core::Status Run(const TrayOptions& options, const std::function<void()>& started) override;
  bool Post(std::function<void()> task) override;
  void Quit() override;

  // Blocks until Run has started (true) or a generous limit passed (false).
  bool WaitRunning();
  // A click on the icon, carried out on the loop's thread; false when no loop runs.
  bool Click();
  // Runs an empty task on the loop and waits for it: everything posted before has run.
  bool Settle();
  // What the running tray shows; empty when none runs.
  TrayOptions Shown() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  const TrayOptions* options_ = nullptr;
  bool running_ = false;
  bool quit_ = false;
};

}  // namespace quorvex::platform::fake
