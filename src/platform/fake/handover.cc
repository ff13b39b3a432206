/*
 * Fakes process handover in memory. Start records each start with a fresh ChildControl, runs the
 * test's starter outside the lock, and returns a FakeChild that shares that control, so the test
 * and the code under test see the same end of one child. DrainInput callbacks answer at once from
 * a stored input result, or wait until EndInput or the destructor answers them.
 */
#include "platform/fake/handover.h"

#include <utility>

namespace quorvex::platform::fake {

void ChildControl::Exit(core::Status result) {
  std::lock_guard lock(mu_);
  // Only the first end counts; a later Exit leaves the stored result and waiters unchanged.
  if (result_) return;
  result_ = std::move(result);
  ended_.notify_all();
}

bool ChildControl::Ended() const {
  std::lock_guard lock(mu_);
  return result_.has_value();
}

bool ChildControl::Killed() const {
  std::lock_guard lock(mu_);
  return killed_;
}

core::Status ChildControl::WaitEnd() {
  std::unique_lock lock(mu_);
  // Blocks until some Exit; a child that is never ended keeps its waiter blocked.
  ended_.wait(lock, [&] { return result_.has_value(); });
  return *result_;
}

class FakeChild final : public DetachedChild {
 public:
  explicit FakeChild(std::shared_ptr<ChildControl> control) : control_(std::move(control)) {}
  core::Status Wait() override { return control_->WaitEnd(); }
  bool Ended() override { return control_->Ended(); }
  // killed_ is set under the lock only while the child has not ended; Exit is called after the
  // lock is released because Exit takes the same mutex.
  void Kill() override {
    {
      std::lock_guard lock(control_->mu_);
      if (control_->result_) return;
      control_->killed_ = true;
    }
    control_->Exit(std::unexpected(core::Error("signal: killed")));
  }

 private:
  std::shared_ptr<ChildControl> control_;
};

FakeHandover::~FakeHandover() {
  // A helper that stopped waiting for its input still gets an answer, as a real reader would
  // at the process's end.
  for (auto& done : std::exchange(draining_, {})) {
    done(std::unexpected(core::Error("read standard input: closed")));
  }
}

void FakeHandover::SetExecutable(core::Result<std::filesystem::path> path) {
  std::lock_guard lock(mu_);
  exe_ = std::move(path);
}

void FakeHandover::OnStart(std::function<void(const Started&)> starter) {
  std::lock_guard lock(mu_);
  starter_ = std::move(starter);
}

void FakeHandover::FailStart(std::optional<core::Error> err) {
  std::lock_guard lock(mu_);
  startError_ = std::move(err);
}

void FakeHandover::EndInput(core::Status result) {
  std::vector<std::function<void(core::Status)>> waiting;
  {
    std::lock_guard lock(mu_);
    // input_ is stored before the callbacks run, so later DrainInput calls answer at once; the
    // queued callbacks run outside the lock so they may call back into the fake.
    input_ = result;
    waiting = std::exchange(draining_, {});
  }
  for (auto& done : waiting) done(result);
}

std::vector<Started> FakeHandover::Starts() const {
  std::lock_guard lock(mu_);
  return starts_;
}

std::vector<FakeHandover::PipeState> FakeHandover::Pipes() const {
  std::lock_guard lock(mu_);
  return pipes_;
}

core::Result<std::filesystem::path> FakeHandover::Executable() {
  std::lock_guard lock(mu_);
  return exe_;
}

core::Result<HandoverPipe> FakeHandover::MakePipe() {
  // The same shared flags go into pipes_ and into the two ends, so Pipes() sees closes made
  // through the ends; both start false.
  PipeState state{std::make_shared<bool>(false), std::make_shared<bool>(false)};
  {
    std::lock_guard lock(mu_);
    pipes_.push_back(state);
  }
  return HandoverPipe{std::make_unique<FakePipeEnd>(state.readClosed),
                      std::make_unique<FakePipeEnd>(state.writeClosed)};
}

core::Result<std::unique_ptr<DetachedChild>> FakeHandover::Start(
    const std::filesystem::path& program, const std::vector<std::string>& args, PipeEnd* input) {
  Started started{program, args, input != nullptr, std::make_shared<ChildControl>()};
  std::function<void(const Started&)> starter;
  {
    std::lock_guard lock(mu_);
    // A start error is used once: exchange clears it so the next start succeeds, and the failed
    // start is not recorded in starts_.
    if (startError_) return std::unexpected(*std::exchange(startError_, std::nullopt));
    starts_.push_back(started);
    starter = starter_;
  }
  // The starter runs outside the lock so it may call Starts or end the child without blocking.
  if (starter) starter(started);
  return std::make_unique<FakeChild>(started.control);
}

void FakeHandover::DrainInput(std::function<void(core::Status)> done) {
  std::unique_lock lock(mu_);
  // Before any EndInput the callback is queued, to be answered by EndInput or the destructor.
  if (!input_) {
    draining_.push_back(std::move(done));
    return;
  }
  const core::Status result = *input_;
  lock.unlock();
  done(result);
}

}  // namespace quorvex::platform::fake
