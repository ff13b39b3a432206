/*
 * Runs a task loop for tests. Run stores the caller's options, marks the tray running and then
 * runs queued tasks one at a time until Quit. Post adds tasks only while the loop runs. Click and
 * Settle are built on Post, so they fail when no loop is running.
 */
#include "platform/fake/tray.h"

#include <chrono>
#include <future>
#include <utility>

namespace quorvex::platform::fake {

core::Status FakeTray::Run(const TrayOptions& options, const std::function<void()>& started) {
  {
    std::lock_guard lock(mu_);
    // A Quit that came before Run is used up here, and Run returns without ever marking itself
    // running.
    if (std::exchange(quit_, false)) return core::Ok();
    options_ = &options;
    running_ = true;
  }
  // This wakes WaitRunning.
  changed_.notify_all();
  if (started) started();
  std::unique_lock lock(mu_);
  while (true) {
    changed_.wait(lock, [&] { return quit_ || !tasks_.empty(); });
    // Quit wins over any tasks still queued; those are dropped at the clear below.
    if (quit_) break;
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    // The task runs without mu_ held, so it may call Post, Quit or Shown itself.
    lock.unlock();
    task();
    lock.lock();
  }
  running_ = false;
  // options_ points at Run's argument and must not outlive this call.
  options_ = nullptr;
  tasks_.clear();
  quit_ = false;
  return core::Ok();
}

bool FakeTray::Post(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    if (!running_) return false;
    tasks_.push_back(std::move(task));
  }
  changed_.notify_all();
  return true;
}

void FakeTray::Quit() {
  {
    std::lock_guard lock(mu_);
    quit_ = true;
  }
  changed_.notify_all();
}

bool FakeTray::WaitRunning() {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, std::chrono::minutes(3), [&] { return running_; });
}

bool FakeTray::Click() {
  return Post([this] {
    std::function<void()> open;
    {
      std::lock_guard lock(mu_);
      if (options_) open = options_->open;
    }
    if (open) open();
  });
}

bool FakeTray::Settle() {
  // Held by a shared pointer, the promise stays valid when the wait times out and the task runs
  // later.
  auto done = std::make_shared<std::promise<void>>();
  if (!Post([done] { done->set_value(); })) return false;
  return done->get_future().wait_for(std::chrono::minutes(3)) == std::future_status::ready;
}

TrayOptions FakeTray::Shown() const {
  std::lock_guard lock(mu_);
  return options_ ? *options_ : TrayOptions{};
}

}  // namespace quorvex::platform::fake
