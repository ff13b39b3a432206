/*
 * Puts call counting and injected failures in front of another FileSystem. Each path operation,
 * and each operation of a file opened through it, first calls Check, which counts the call under
 * its op and UTF-8 path and advances every matching fault. Check returns an error from the first
 * fault that is due; when none is, it runs the test's hook outside the lock and the base does the
 * real work. Opened files are wrapped so their reads, writes and syncs are checked against the
 * path they were opened with. Faults, counts, hook and temp folder share one mutex.
 */
#include "platform/fake/fs.h"

#include <cerrno>

#include "core/path.h"

namespace quorvex::platform::fake {
namespace {

namespace fs = std::filesystem;

// Used when Fault.code is 0: it gives the errno the real system usually reports for the kind, and
// kOther or any unlisted value falls through to EIO.
int UsualCode(FsErrorKind kind) {
  switch (kind) {
    case FsErrorKind::kFileNotFound:
    case FsErrorKind::kPathNotFound:
      return ENOENT;
    case FsErrorKind::kAccessDenied:
      return EACCES;
    case FsErrorKind::kExists:
      return EEXIST;
    case FsErrorKind::kNotRegular:
      return EINVAL;
    case FsErrorKind::kTooLarge:
      return EFBIG;
    case FsErrorKind::kBusy:
      return EWOULDBLOCK;
    case FsErrorKind::kOther:
      break;
  }
  return EIO;
}

// Gives the word that starts an injected error's text, so it reads "stat <path>: Permission
// denied" like a real failure; several ops share a word, e.g. kOpenRead, kOpenWrite and
// kCreateExclusive all give "open".
const char* OpName(Op op) {
  switch (op) {
    case Op::kStat:
    case Op::kFileStat:
      return "stat";
    case Op::kLstat:
      return "lstat";
    case Op::kReadLink:
      return "readlink";
    case Op::kResolveLinks:
      return "realpath";
    case Op::kAbsolute:
      return "abs";
    case Op::kOpenRead:
    case Op::kOpenWrite:
    case Op::kCreateExclusive:
      return "open";
    case Op::kRename:
      return "rename";
    case Op::kSyncDir:
      return "fsync";
    case Op::kRemove:
      return "remove";
    case Op::kChmod:
    case Op::kFileChmod:
      return "chmod";
    case Op::kSetTimes:
      return "utimes";
    case Op::kMkdirAll:
      return "mkdir";
    case Op::kReadDir:
      return "readdirent";
    case Op::kRead:
      return "read";
    case Op::kWrite:
      return "write";
    case Op::kTruncate:
      return "truncate";
    case Op::kSync:
      return "sync";
    case Op::kStartSync:
      return "start sync";
    case Op::kClose:
      return "close";
  }
  return "?";
}

// Holds a reference to the FaultyFileSystem, which must outlive every file opened through it.
class FaultyFile final : public File {
 public:
  FaultyFile(FaultyFileSystem& fs, std::unique_ptr<File> base) : fs_(fs), base_(std::move(base)) {}

  const fs::path& Path() const override { return base_->Path(); }

  core::Result<std::size_t> Read(std::span<char> buffer) override {
    // Read returns a value rather than a Status, so the check's error is rewrapped; the
    // Status-returning methods below return the failed check as it is.
    if (auto s = fs_.Check(Op::kRead, Path()); !s) return std::unexpected(s.error());
    return base_->Read(buffer);
  }
  core::Status Write(std::string_view data) override {
    if (auto s = fs_.Check(Op::kWrite, Path()); !s) return s;
    return base_->Write(data);
  }
  core::Status Truncate(std::int64_t size) override {
    if (auto s = fs_.Check(Op::kTruncate, Path()); !s) return s;
    return base_->Truncate(size);
  }
  core::Status Sync() override {
    if (auto s = fs_.Check(Op::kSync, Path()); !s) return s;
    return base_->Sync();
  }
  void StartSync() override {
    (void)fs_.Check(Op::kStartSync, Path());  // a head start fails silently, as the real one
    base_->StartSync();
  }
  core::Status Chmod(std::uint32_t mode) override {
    if (auto s = fs_.Check(Op::kFileChmod, Path()); !s) return s;
    return base_->Chmod(mode);
  }
  core::Result<FileInfo> Stat() override {
    if (auto s = fs_.Check(Op::kFileStat, Path()); !s) return std::unexpected(s.error());
    return base_->Stat();
  }
  core::Status Close() override {
    // A failed close still releases the file, as on the real system.
    auto closed = base_->Close();
    if (auto s = fs_.Check(Op::kClose, Path()); !s) return s;
    return closed;
  }

 private:
  FaultyFileSystem& fs_;
  std::unique_ptr<File> base_;
};

}  // namespace

PathMatcher PathIs(fs::path path) {
  // Compares path objects exactly, with no normalising, so "d/./a" does not match "d/a".
  return [path = std::move(path)](const fs::path& p) { return p == path; };
}

PathMatcher InFolder(fs::path folder) {
  // Only the direct parent is compared, so a file in a subfolder of `folder` does not match.
  return [folder = std::move(folder)](const fs::path& p) { return p.parent_path() == folder; };
}

PathMatcher NameEndsWith(std::string suffix) {
  return [suffix = std::move(suffix)](const fs::path& p) {
    // Only the last component is tested, so a suffix that appears in a folder name does not match.
    return core::Utf8(p.filename()).ends_with(suffix);
  };
}

FaultyFileSystem::FaultyFileSystem(FileSystem& base) : base_(base) {}

void FaultyFileSystem::Inject(Fault fault) {
  std::lock_guard lock(mu_);
  // Faults keep their injection order, and Check takes its error from the earliest due one.
  faults_.push_back(Armed{std::move(fault)});
}

void FaultyFileSystem::ClearFaults() {
  std::lock_guard lock(mu_);
  // Clearing drops each fault's seen counter too; injecting the same fault again starts counting
  // from zero.
  faults_.clear();
}

void FaultyFileSystem::OnCall(std::function<void(Op, const fs::path&)> hook) {
  std::lock_guard lock(mu_);
  hook_ = std::move(hook);
}

int FaultyFileSystem::Calls(Op op) const {
  std::lock_guard lock(mu_);
  int total = 0;
  // Sums over every path recorded for the op, e.g. five stats of a and one of b give 6.
  for (const auto& [key, count] : calls_) {
    if (key.first == op) total += count;
  }
  return total;
}

int FaultyFileSystem::Calls(Op op, const fs::path& path) const {
  std::lock_guard lock(mu_);
  auto it = calls_.find({op, core::Utf8(path)});
  return it == calls_.end() ? 0 : it->second;
}

void FaultyFileSystem::ResetCalls() {
  std::lock_guard lock(mu_);
  calls_.clear();
}

core::Status FaultyFileSystem::Check(Op op, const fs::path& path) {
  std::function<void(Op, const fs::path&)> hook;
  {
    std::lock_guard lock(mu_);
    // The call is counted before any fault decides, so calls that fail are counted too.
    ++calls_[{op, core::Utf8(path)}];
    // Every fault counts the calls it matches, whether or not an earlier one strikes.
    const Fault* strikes = nullptr;
    for (Armed& armed : faults_) {
      const Fault& f = armed.fault;
      if (f.op != op || (f.path && !f.path(path))) continue;
      // seen is this call's index among the calls matching the fault, starting at 0.
      const int seen = armed.seen++;
      // With after 1 and times 2, the fault is due for seen 1 and 2 (the second and third calls)
      // but not for 0 or 3; times -1 keeps it due for every seen at or past after.
      const bool due = seen >= f.after && (f.times < 0 || seen < f.after + f.times);
      // Only the first due fault strikes, yet the loop goes on so later faults still advance their
      // seen counts.
      if (due && strikes == nullptr) strikes = &f;
    }
    if (strikes != nullptr) {
      // A code of 0 takes the usual errno for the kind, e.g. kAccessDenied gives EACCES.
      const int code = strikes->code != 0 ? strikes->code : UsualCode(strikes->kind);
      return std::unexpected(MakeFsError(OpName(op), path, strikes->kind, code));
    }
    // The hook is copied under the lock and called after it is released, so a hook can call back
    // into this file system without blocking on the non-recursive mutex; no hook runs when a fault
    // strikes.
    hook = hook_;
  }
  if (hook) hook(op, path);
  return core::Ok();
}

core::Result<std::unique_ptr<File>> FaultyFileSystem::Wrap(
    core::Result<std::unique_ptr<File>> file) {
  // A failed open passes its error through without a wrapper.
  if (!file) return file;
  return std::make_unique<FaultyFile>(*this, std::move(*file));
}

core::Result<FileInfo> FaultyFileSystem::Stat(const fs::path& path) {
  if (auto s = Check(Op::kStat, path); !s) return std::unexpected(s.error());
  return base_.Stat(path);
}

core::Result<FileInfo> FaultyFileSystem::Lstat(const fs::path& path) {
  if (auto s = Check(Op::kLstat, path); !s) return std::unexpected(s.error());
  return base_.Lstat(path);
}

core::Result<fs::path> FaultyFileSystem::ReadLink(const fs::path& path) {
  if (auto s = Check(Op::kReadLink, path); !s) return std::unexpected(s.error());
  return base_.ReadLink(path);
}

core::Result<fs::path> FaultyFileSystem::ResolveLinks(const fs::path& path) {
  if (auto s = Check(Op::kResolveLinks, path); !s) return std::unexpected(s.error());
  return base_.ResolveLinks(path);
}

core::Result<fs::path> FaultyFileSystem::Absolute(const fs::path& path) {
  if (auto s = Check(Op::kAbsolute, path); !s) return std::unexpected(s.error());
  return base_.Absolute(path);
}

core::Result<std::unique_ptr<File>> FaultyFileSystem::OpenRead(const fs::path& path) {
  if (auto s = Check(Op::kOpenRead, path); !s) return std::unexpected(s.error());
  return Wrap(base_.OpenRead(path));
}

core::Result<std::unique_ptr<File>> FaultyFileSystem::OpenWrite(const fs::path& path) {
  if (auto s = Check(Op::kOpenWrite, path); !s) return std::unexpected(s.error());
  return Wrap(base_.OpenWrite(path));
}

core::Result<std::unique_ptr<File>> FaultyFileSystem::CreateExclusive(const fs::path& path,
                                                                      std::uint32_t mode) {
  if (auto s = Check(Op::kCreateExclusive, path); !s) return std::unexpected(s.error());
  return Wrap(base_.CreateExclusive(path, mode));
}

core::Status FaultyFileSystem::Rename(const fs::path& from, const fs::path& to) {
  // Only `from` is counted and matched against faults; `to` never is.
  if (auto s = Check(Op::kRename, from); !s) return s;
  return base_.Rename(from, to);
}

core::Status FaultyFileSystem::Remove(const fs::path& path) {
  if (auto s = Check(Op::kRemove, path); !s) return s;
  return base_.Remove(path);
}

core::Status FaultyFileSystem::Chmod(const fs::path& path, std::uint32_t mode) {
  if (auto s = Check(Op::kChmod, path); !s) return s;
  return base_.Chmod(path, mode);
}

core::Status FaultyFileSystem::SyncDir(const fs::path& path) {
  if (auto s = Check(Op::kSyncDir, path); !s) return s;
  return base_.SyncDir(path);
}

core::Status FaultyFileSystem::SetTimes(const fs::path& path, core::TimePoint access,
                                        core::TimePoint modification) {
  if (auto s = Check(Op::kSetTimes, path); !s) return s;
  return base_.SetTimes(path, access, modification);
}

core::Status FaultyFileSystem::MkdirAll(const fs::path& path, std::uint32_t mode) {
  if (auto s = Check(Op::kMkdirAll, path); !s) return s;
  return base_.MkdirAll(path, mode);
}

core::Result<std::vector<DirEntry>> FaultyFileSystem::ReadDir(const fs::path& path) {
  if (auto s = Check(Op::kReadDir, path); !s) return std::unexpected(s.error());
  return base_.ReadDir(path);
}

core::Result<std::vector<std::string>> FaultyFileSystem::ReadDirNames(const fs::path& path) {
  // ReadDirNames shares Op::kReadDir with ReadDir, so one fault or count covers both.
  if (auto s = Check(Op::kReadDir, path); !s) return std::unexpected(s.error());
  return base_.ReadDirNames(path);
}

void FaultyFileSystem::SetTempDir(fs::path path) {
  std::lock_guard lock(mu_);
  tempDir_ = std::move(path);
}

fs::path FaultyFileSystem::TempDir() {
  {
    std::lock_guard lock(mu_);
    // An empty tempDir_ means unset, so SetTempDir with an empty path goes back to the base's
    // folder.
    if (!tempDir_.empty()) return tempDir_;
  }
  return base_.TempDir();
}

}  // namespace quorvex::platform::fake
