// A file system for tests: the real one (or any other) underneath, with failures injected on
// chosen operations and paths, and every call counted. The test process runs as root, so
// refusals, vanishing files and failing renames are reached through this, not through
// permissions.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fs.h"

namespace quorvex::platform::fake {

enum class Op {
  kStat,
  kLstat,
  kReadLink,
  kResolveLinks,
  kAbsolute,
  kOpenRead,
  kOpenWrite,
  kCreateExclusive,
  kRename,
  kSyncDir,
  kRemove,
  kChmod,
  kSetTimes,
  kMkdirAll,
  kReadDir,
  // Operations of an open file, matched against the path it was opened with.
  kRead,
  kWrite,
  kTruncate,
  kSync,
  kStartSync,
  kFileChmod,
  kFileStat,
  kClose,
};

using PathMatcher = std::function<bool(const std::filesystem::path&)>;

// Exactly `path`.
PathMatcher PathIs(std::filesystem::path path);
// A name directly in `folder`.
PathMatcher InFolder(std::filesystem::path folder);
// A path whose file name ends with `suffix` (".tmp" matches the atomic writer's siblings).
PathMatcher NameEndsWith(std::string suffix);

struct Fault {
  Op op = Op::kStat;
  // The paths it applies to (for a rename, the source); every path when empty.
  PathMatcher path;
  FsErrorKind kind = FsErrorKind::kAccessDenied;
  // The platform code; 0 takes the usual one for `kind`.
  int code = 0;
  // Matching calls that pass this fault before it strikes (counted whether or not another
  // fault fails them).
  int after = 0;
  // Matching calls that fail; -1 for every one.
  int times = -1;
};

class FaultyFileSystem final : public FileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& base = SystemFileSystem());

  void Inject(Fault fault);
  // Removes every fault; the counts stay.
  void ClearFaults();
  // Runs `hook` before each call (after its fault check passed), outside the lock.
  void OnCall(std::function<void(Op, const std::filesystem::path&)> hook);

  // Calls of `op` so far, on any path or on one path.
  int Calls(Op op) const;
  int Calls(Op op, const std::filesystem::path& path) const;
  void ResetCalls();
  // TempDir answers `path` instead of the base's temporary folder.
  void SetTempDir(std::filesystem::path path);

  core::Result<FileInfo> Stat(const std::filesystem::path& path) override;
  core::Result<FileInfo> Lstat(const std::filesystem::path& path) override;
  core::Result<std::filesystem::path> ReadLink(const std::filesystem::path& path) override;
  core::Result<std::filesystem::path> ResolveLinks(const std::filesystem::path& path) override;
  core::Result<std::filesystem::path> Absolute(const std::filesystem::path& path) override;
  core::Result<std::unique_ptr<File>> OpenRead(const std::filesystem::path& path) override;
  core::Result<std::unique_ptr<File>> OpenWrite(const std::filesystem::path& path) override;
  core::Result<std::unique_ptr<File>> CreateExclusive(const std::filesystem::path& path,
                                                      std::uint32_t mode) override;
  core::Status Rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  core::Status SyncDir(const std::filesystem::path& path) override;
  core::Status Remove(const std::filesystem::path& path) override;
  core::Status Chmod(const std::filesystem::path& path, std::uint32_t mode) override;
  core::Status SetTimes(const std::filesystem::path& path, core::TimePoint access,
                        core::TimePoint modification) override;
  core::Status MkdirAll(const std::filesystem::path& path, std::uint32_t mode) override;
  core::Result<std::vector<DirEntry>> ReadDir(const std::filesystem::path& path) override;
  core::Result<std::vector<std::string>> ReadDirNames(const std::filesystem::path& path) override;
  std::filesystem::path TempDir() override;

  // The injected error for a call of `op` on `path`, if one strikes; counts the call.
  core::Status Check(Op op, const std::filesystem::path& path);

 private:
  core::Result<std::unique_ptr<File>> Wrap(core::Result<std::unique_ptr<File>> file);

  FileSystem& base_;
  mutable std::mutex mu_;
  struct Armed {
    Fault fault;
    int seen = 0;
  };
  std::vector<Armed> faults_;
  std::function<void(Op, const std::filesystem::path&)> hook_;
  std::map<std::pair<Op, std::string>, int> calls_;
  std::filesystem::path tempDir_;
};

}  // namespace quorvex::platform::fake
