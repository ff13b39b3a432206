// The machine stopping at a chosen point, as the disk sees it: after the n-th changing call of
// the file layer from now on (a creation, write, flush, rename, removal, ...), every later call
// of any kind fails. Nothing after that point reaches the disk, not even the clean-up that the
// failure sets off, so what is left is what a kill or a power cut at that point would leave.
// Tests then lift the cut (as a new start would) and look at what the next start makes of it.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "core/path.h"
#include "platform/fake/fs.h"

namespace quorvex::testsupport {

// The calls of the file layer that change what is on the disk.
inline bool ChangesTheDisk(platform::fake::Op op) {
  using Op = platform::fake::Op;
  switch (op) {
    case Op::kCreateExclusive:
    case Op::kOpenWrite:
    case Op::kRename:
    case Op::kSyncDir:
    case Op::kRemove:
    case Op::kChmod:
    case Op::kSetTimes:
    case Op::kMkdirAll:
    case Op::kWrite:
    case Op::kTruncate:
    case Op::kSync:
    case Op::kFileChmod:
      return true;
    default:
      return false;
  }
}

class PowerCut {
 public:
  using Op = platform::fake::Op;

  // Cuts after the `n`-th changing call (0: before the first).
  PowerCut(platform::fake::FaultyFileSystem& fs, int n) : fs_(fs), n_(n) {
    if (n_ == 0) Cut("the start");
    fs_.OnCall([this](Op op, const std::filesystem::path& path) {
      // Flushes that wait for the disk together come from several threads.
      std::lock_guard lock(mu_);
      if (cut_ || !ChangesTheDisk(op) || ++seen_ < n_) return;
      Cut(std::string(Name(op)) + " " + core::Utf8(path));
    });
  }
  ~PowerCut() { Lift(); }
  PowerCut(const PowerCut&) = delete;
  PowerCut& operator=(const PowerCut&) = delete;

  // Whether the cut came before the work ended.
  bool Struck() const { return cut_; }
  // The last call that reached the disk, for the test's trace.
  const std::string& After() const { return after_; }
  // The machine runs again.
  void Lift() {
    fs_.OnCall(nullptr);
    fs_.ClearFaults();
  }

 private:
  static const char* Name(Op op) {
    switch (op) {
      case Op::kCreateExclusive:
        return "create";
      case Op::kRename:
        return "rename";
      case Op::kSyncDir:
        return "folder flush";
      case Op::kRemove:
        return "remove";
      case Op::kWrite:
        return "write";
      case Op::kSync:
        return "flush";
      case Op::kMkdirAll:
        return "mkdir";
      default:
        return "change";
    }
  }
  void Cut(std::string after) {
    cut_ = true;
    after_ = std::move(after);
    for (int op = 0; op <= static_cast<int>(Op::kClose); ++op) {
      fs_.Inject({.op = static_cast<Op>(op), .kind = platform::FsErrorKind::kOther});
    }
  }

  platform::fake::FaultyFileSystem& fs_;
  const int n_;
  std::mutex mu_;
  int seen_ = 0;
  bool cut_ = false;
  std::string after_;
};

// The disk refusing changes from a chosen point on, as a full one or a folder made read-only
// does: after the n-th changing call from now on, every later call of the kinds `refused` names
// (every change by default) on a path that `where` matches (any path when empty) fails, and
// reads go on. Unlike a power cut, the program runs on: its clean-up meets the same refusals,
// and it is still running when Free (the user freeing space) lifts them.
class ChangesRefused {
 public:
  using Op = platform::fake::Op;

  ChangesRefused(platform::fake::FaultyFileSystem& fs, int n, platform::fake::PathMatcher where,
                 std::function<bool(Op)> refused = ChangesTheDisk)
      : fs_(fs), n_(n), where_(std::move(where)), refused_(std::move(refused)) {
    if (n_ == 0) Refuse();
    fs_.OnCall([this](Op op, const std::filesystem::path&) {
      std::lock_guard lock(mu_);
      if (struck_ || !ChangesTheDisk(op) || ++seen_ < n_) return;
      Refuse();
    });
  }
  ~ChangesRefused() { Free(); }
  ChangesRefused(const ChangesRefused&) = delete;
  ChangesRefused& operator=(const ChangesRefused&) = delete;

  // Whether the refusals began before the work ended.
  bool Struck() const { return struck_; }
  void Free() {
    fs_.OnCall(nullptr);
    fs_.ClearFaults();
  }

 private:
  void Refuse() {
    struck_ = true;
    for (int op = 0; op <= static_cast<int>(Op::kClose); ++op) {
      if (!refused_(static_cast<Op>(op))) continue;
      fs_.Inject(
          {.op = static_cast<Op>(op), .path = where_, .kind = platform::FsErrorKind::kOther});
    }
  }

  platform::fake::FaultyFileSystem& fs_;
  const int n_;
  const platform::fake::PathMatcher where_;
  const std::function<bool(Op)> refused_;
  std::mutex mu_;
  int seen_ = 0;
  bool struck_ = false;
};

}  // namespace quorvex::testsupport
