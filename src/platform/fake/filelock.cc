/*
 * Wraps each lock file opened through another FileLocks so that TryLock first asks for a verdict
 * armed for its path by HoldElsewhere or FailLock, and the real lock decides when none is due.
 * Verdicts are keyed by the path's UTF-8 text, so two spellings of one file are separate keys.
 * Unlock and Close pass straight to the real file.
 */
#include "platform/fake/filelock.h"

#include "core/path.h"

namespace quorvex::platform::fake {
namespace {

class FaultyLockFile final : public LockFile {
 public:
  // Keeps a reference to the FaultyFileLocks, which must outlive every lock file it opened.
  FaultyLockFile(FaultyFileLocks& locks, std::filesystem::path path, std::unique_ptr<LockFile> base)
      : locks_(locks), path_(std::move(path)), base_(std::move(base)) {}

  core::Result<bool> TryLock() override {
    if (auto verdict = locks_.Verdict(path_)) return *verdict;
    return base_->TryLock();
  }
  void Unlock() override { base_->Unlock(); }
  void Close() override { base_->Close(); }

 private:
  FaultyFileLocks& locks_;
  std::filesystem::path path_;
  std::unique_ptr<LockFile> base_;
};

}  // namespace

void FaultyFileLocks::HoldElsewhere(const std::filesystem::path& path, int after) {
  std::lock_guard lock(mu_);
  // insert_or_assign replaces an earlier verdict for the path and restarts its count: with after
  // 2, the first two TryLock calls go to the real lock and the third and later ones answer false.
  verdicts_.insert_or_assign(core::Utf8(path), Armed{false, after});
}

void FaultyFileLocks::FailLock(const std::filesystem::path& path, core::Error error) {
  std::lock_guard lock(mu_);
  verdicts_.insert_or_assign(core::Utf8(path), Armed{std::unexpected(std::move(error))});
}

void FaultyFileLocks::Release(const std::filesystem::path& path) {
  std::lock_guard lock(mu_);
  verdicts_.erase(core::Utf8(path));
}

std::optional<core::Result<bool>> FaultyFileLocks::Verdict(const std::filesystem::path& path) {
  std::lock_guard lock(mu_);
  auto it = verdicts_.find(core::Utf8(path));
  if (it == verdicts_.end()) return std::nullopt;
  // Each call in the grace period uses up one of `after`; once it reaches zero the same verdict
  // repeats on every call until Release.
  if (it->second.after > 0) {
    --it->second.after;
    return std::nullopt;
  }
  return it->second.verdict;
}

core::Result<std::unique_ptr<LockFile>> FaultyFileLocks::Open(const std::filesystem::path& path,
                                                              bool create) {
  // A failed open returns its error unchanged; verdicts are consulted only by TryLock, never on
  // open.
  auto file = base_.Open(path, create);
  if (!file) return std::unexpected(file.error());
  return std::make_unique<FaultyLockFile>(*this, path, std::move(*file));
}

}  // namespace quorvex::platform::fake
