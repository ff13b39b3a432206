// The update's processes in memory: the executable path is what the test says, pipes only
// remember whether they were closed, and a started child does what the test's starter makes it
// do (write a marker, exit at once, never end until killed).
#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/handover.h"

namespace quorvex::platform::fake {

// What a fake child is and does; shared between its handle and the test.
class ChildControl {
 public:
  // Ends the child with this result (nothing: exit status 0); only the first end counts.
  void Exit(core::Status result = core::Ok());
  bool Ended() const;
  bool Killed() const;
  core::Status WaitEnd();

 private:
  friend class FakeChild;
  mutable std::mutex mu_;
  std::condition_variable ended_;
  std::optional<core::Status> result_;
  bool killed_ = false;
};

struct Started {
  std::filesystem::path program;
  std::vector<std::string> args;
  bool withInput = false;
  std::shared_ptr<ChildControl> control;
};

class FakePipeEnd final : public PipeEnd {
 public:
  explicit FakePipeEnd(std::shared_ptr<bool> closed) : closed_(std::move(closed)) {}
  void Close() override { *closed_ = true; }

 private:
  std::shared_ptr<bool> closed_;
};

class FakeHandover final : public Handover {
 public:
  ~FakeHandover() override;

  void SetExecutable(core::Result<std::filesystem::path> path);
  // Runs for every start, after the start was recorded and before it returns; may end the child.
  void OnStart(std::function<void(const Started&)> starter);
  // Fails the next start with this error.
  void FailStart(std::optional<core::Error> err);
  // What DrainInput answers: its callbacks wait for this (or for the fake's end, "closed").
  void EndInput(core::Status result = core::Ok());

  std::vector<Started> Starts() const;
  // Whether the pipes made so far had their read and write ends closed.
  struct PipeState {
    std::shared_ptr<bool> readClosed;
    std::shared_ptr<bool> writeClosed;
  };
  std::vector<PipeState> Pipes() const;

  core::Result<std::filesystem::path> Executable() override;
  core::Result<HandoverPipe> MakePipe() override;
  core::Result<std::unique_ptr<DetachedChild>> Start(const std::filesystem::path& program,
                                                     const std::vector<std::string>& args,
                                                     PipeEnd* input) override;
  void DrainInput(std::function<void(core::Status)> done) override;

 private:
  mutable std::mutex mu_;
  core::Result<std::filesystem::path> exe_ = std::filesystem::path("/nowhere/quorvex-toolkit");
  std::function<void(const Started&)> starter_;
  std::optional<core::Error> startError_;
  std::optional<core::Status> input_;
  std::vector<std::function<void(core::Status)>> draining_;
  std::vector<Started> starts_;
  std::vector<PipeState> pipes_;
};

}  // namespace quorvex::platform::fake
