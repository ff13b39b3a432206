// File locks for tests: the real ones underneath, with chosen paths reported as held by another
// holder or failing to lock, so that the branches a second process would cause run in one.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/filelock.h"

namespace quorvex::platform::fake {

class FaultyFileLocks final : public FileLocks {
 public:
  explicit FaultyFileLocks(FileLocks& base = SystemFileLocks()) : base_(base) {}

  // TryLock on `path` answers "held elsewhere" until Release, from its `after`+1st call on
  // (another program taking the lock between two of ours).
  void HoldElsewhere(const std::filesystem::path& path, int after = 0);
  // TryLock on `path` fails with `error` until Release.
  void FailLock(const std::filesystem::path& path, core::Error error);
  void Release(const std::filesystem::path& path);

  core::Result<std::unique_ptr<LockFile>> Open(const std::filesystem::path& path,
                                               bool create) override;

  // The verdict for a TryLock on `path`: nothing when the real lock decides.
  std::optional<core::Result<bool>> Verdict(const std::filesystem::path& path);

 private:
  FileLocks& base_;
  std::mutex mu_;
  struct Armed {
    core::Result<bool> verdict;
    int after = 0;
  };
  std::map<std::string, Armed> verdicts_;
};

}  // namespace quorvex::platform::fake
