#include "steady/steady.h"

#include <algorithm>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "core/format.h"
#include "core/path.h"
#include "core/random.h"

namespace quorvex::steady {

// The flush of the folder a file was replaced in, now or with the thread's FolderFlushes.
core::Status FlushFolderOf(const std::filesystem::path& path);

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kRetries = 50;  // after the first run
constexpr core::Duration kRetryWait = 10ms;
constexpr int kGoneRetries = 15;  // after the first retried run
constexpr core::Duration kGoneWait = 1ms;
constexpr auto kStaleAge = 600s;
constexpr int kNameAttempts = 100;

std::mutex sleepMu;
SleepFunc& CurrentSleep() {
  static auto* sleep = new SleepFunc([](core::Duration d) { std::this_thread::sleep_for(d); });
  return *sleep;
}

void Wait(core::Duration d) {
  SleepFunc sleep;
  {
    std::lock_guard lock(sleepMu);
    sleep = CurrentSleep();
  }
  sleep(d);
}

// Runs `op` until it succeeds or fails with an error that is not another program's passing
// hold (platform::MayPass), at most 51 times 10 ms apart. Only a hold is waited out: a file that
// cannot be read for good (a link loop, its permissions) answers at once, not after half a
// second per file; a missing file is the missing-file wait's to judge.
template <class Op>
auto Retry(Op&& op) -> decltype(op()) {
  auto result = op();
  for (int i = 0; i < kRetries && !result && platform::MayPass(result.error()); ++i) {
    Wait(kRetryWait);
    result = op();
  }
  return result;
}

bool InScratch(const fs::path& path);

// Retry, and while the file is missing from a folder that exists (as while another program
// replaces it), wait 1 ms and try again, at most 15 more times. A missing folder will not come
// back that fast, so it is returned at once; nor will a file missing below a scratch folder,
// where only this program writes, replacing files by renames that never leave them missing.
template <class Op>
auto RetryGone(const fs::path& path, Op&& op) -> decltype(op()) {
  auto result = Retry(op);
  if (!result && platform::KindOf(result.error()) == platform::FsErrorKind::kFileNotFound &&
      InScratch(path)) {
    return result;
  }
  for (int i = 0; i < kGoneRetries && !result &&
                  platform::KindOf(result.error()) == platform::FsErrorKind::kFileNotFound;
       ++i) {
    Wait(kGoneWait);
    result = Retry(op);
  }
  return result;
}

core::Result<std::string> ReadInto(const fs::path& path, std::string buffer) {
  auto file = platform::Fs().OpenRead(path);
  if (!file) return std::unexpected(file.error());
  // Closing a file that was only read loses nothing, so its error does not matter.
  return platform::ReadAll(**file, std::move(buffer));
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A failure on a temporary sibling told by the file it stands for: the sibling is nothing the
// user knows of, while the file and the step that failed say what to look at.
core::Error SiblingError(const fs::path& path, std::string_view step, const core::Error& cause) {
  return core::Error::Wrap(core::Sprintf("write %s: %s: %s", path, step, platform::FsReason(cause)),
                           {cause});
}

// The sibling was created readable by the owner only; it gets its final bits once the data is
// on the disk, so a file meant to be private is never readable by others on its way.
core::Status WriteAndFlush(platform::File& file, const fs::path& path, Pieces data,
                           std::optional<std::uint32_t> perm, bool durable) {
  if (auto s = WritePieces(file, data); !s) {
    return std::unexpected(SiblingError(path, "write the new content", s.error()));
  }
  if (durable) {
    if (auto s = file.Sync(); !s) {
      return std::unexpected(SiblingError(path, "flush the new content to the disk", s.error()));
    }
  }
  if (!perm) return core::Ok();
  if (auto s = file.Chmod(*perm); !s) {
    return std::unexpected(SiblingError(path, "set the permission bits", s.error()));
  }
  return core::Ok();
}

std::mutex scratchMu;
std::vector<fs::path>& ScratchFolders() {
  static std::vector<fs::path> folders;
  return folders;
}

// Whether `path` lies below a folder marked scratch (compared lexically, as it was marked).
bool InScratch(const fs::path& path) {
  const fs::path normal = path.lexically_normal();
  std::lock_guard lock(scratchMu);
  for (const fs::path& folder : ScratchFolders()) {
    auto [end, at] = std::mismatch(folder.begin(), folder.end(), normal.begin(), normal.end());
    if (end == folder.end() && at != normal.end()) return true;
  }
  return false;
}

fs::path TempSibling(const fs::path& path, std::string_view suffix) {
  const std::string name = core::Sprintf(".%s.%d%s", core::Utf8(path.filename()),
                                         core::SystemRandom().Uint64() % 1000000000, suffix);
  return path.parent_path() / core::PathFromUtf8(name);
}

}  // namespace

std::size_t SizeOf(Pieces data) {
  std::size_t size = 0;
  for (std::string_view piece : data) size += piece.size();
  return size;
}

core::Status WritePieces(platform::File& file, Pieces data) {
  for (std::string_view piece : data) {
    if (piece.empty()) continue;
    if (auto s = file.Write(piece); !s) return s;
  }
  return core::Ok();
}

core::Result<platform::FileInfo> Stat(const fs::path& path) {
  return RetryGone(path, [&] { return platform::Fs().Stat(path); });
}

core::Result<std::string> ReadThere(const fs::path& path) {
  return RetryGone(path, [&] { return ReadInto(path, {}); });
}

core::Result<std::string> ReadThereInto(const fs::path& path, std::string buffer) {
  return RetryGone(path, [&] { return ReadInto(path, std::exchange(buffer, {})); });
}

core::Status Rename(const fs::path& from, const fs::path& to) {
  return Retry([&] { return platform::Fs().Rename(from, to); });
}

core::Result<std::unique_ptr<platform::File>> CreateTempSibling(const fs::path& path,
                                                                std::string_view suffix) {
  for (int attempt = 1;; ++attempt) {
    auto file = platform::Fs().CreateExclusive(TempSibling(path, suffix), 0600);
    if (file || attempt == kNameAttempts) return file;
    // Only a taken name is worth another draw; anything else would fail again.
    if (platform::KindOf(file.error()) != platform::FsErrorKind::kExists) return file;
  }
}

core::Result<fs::path> WriteTempSibling(const fs::path& path, Pieces data, std::string_view suffix,
                                        std::optional<std::uint32_t> perm) {
  auto file = CreateTempSibling(path, suffix);
  if (!file) {
    return std::unexpected(SiblingError(path, "create a temporary file beside it", file.error()));
  }
  const fs::path temp = (*file)->Path();
  core::Status status = WriteAndFlush(**file, path, data, perm, !InScratch(path));
  core::Status closed = (*file)->Close();
  if (status && !closed) {
    status = std::unexpected(SiblingError(path, "close the temporary file", closed.error()));
  }
  if (!status) {
    (void)platform::Fs().Remove(temp);
    return std::unexpected(status.error());
  }
  return temp;
}

namespace {

core::Status Replace(const fs::path& path, Pieces data, std::uint32_t perm, std::string_view suffix,
                     std::optional<core::TimePoint> modified) {
  auto temp = WriteTempSibling(path, data, suffix, perm);
  if (!temp) return std::unexpected(temp.error());
  core::Status status;
  if (modified) {
    if (auto set = platform::Fs().SetTimes(*temp, *modified, *modified); !set) {
      status = std::unexpected(SiblingError(path, "set the modification time", set.error()));
    }
  }
  if (status) {
    if (auto moved = Rename(*temp, path); !moved) {
      status = std::unexpected(SiblingError(path, "put the new file in its place", moved.error()));
    }
  }
  if (!status) {
    (void)platform::Fs().Remove(*temp);
    return status;
  }
  if (InScratch(path)) {
    RemoveStaleTemps(path);
    return core::Ok();
  }
  return FlushFolderOf(path);
}

}  // namespace

core::Status ReplaceThroughSibling(const fs::path& path, std::string_view data, std::uint32_t perm,
                                   std::string_view suffix) {
  return ReplaceThroughSibling(path, Pieces(&data, 1), perm, suffix);
}

core::Status ReplaceThroughSibling(const fs::path& path, Pieces data, std::uint32_t perm,
                                   std::string_view suffix) {
  return Replace(path, data, perm, suffix, std::nullopt);
}

core::Status WriteFile(const fs::path& path, std::string_view data, std::uint32_t perm) {
  return ReplaceThroughSibling(path, data, perm, "");
}

core::Status WriteFileWithTime(const fs::path& path, std::string_view data, std::uint32_t perm,
                               core::TimePoint modified) {
  return Replace(path, Pieces(&data, 1), perm, "", modified);
}

// "." + name + "." + digits, with or without one ".tmp" at the end.
std::optional<std::string> TempSiblingTarget(std::string_view name) {
  if (!name.starts_with('.')) return std::nullopt;
  std::string_view rest = name.substr(1);
  if (rest.ends_with(".tmp")) rest.remove_suffix(4);
  const std::size_t dot = rest.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || !AllDigits(rest.substr(dot + 1))) {
    return std::nullopt;
  }
  return std::string(rest.substr(0, dot));
}

namespace {

// Deletes the stale temporary siblings of the files named `files` in `folder`, listing the folder
// once for all of them. The folder may be a large one (a home folder): only the names that
// match are looked at.
void RemoveStaleTempsIn(fs::path folder, std::span<const std::string> files) {
  if (folder.empty()) folder = ".";
  auto names = platform::Fs().ReadDirNames(folder);
  if (!names) return;
  const core::TimePoint cutoff = core::SystemClock().Now() - kStaleAge;
  for (const std::string& name : *names) {
    const auto target = TempSiblingTarget(name);
    if (!target || std::find(files.begin(), files.end(), *target) == files.end()) continue;
    const fs::path sibling = folder / core::PathFromUtf8(name);
    auto info = platform::Fs().Lstat(sibling);
    if (info && info->modTime < cutoff) (void)platform::Fs().Remove(sibling);
  }
}

}  // namespace

void RemoveStaleTemps(const fs::path& path) {
  const std::string file = core::Utf8(path.filename());
  RemoveStaleTempsIn(path.parent_path(), {&file, 1});
}

namespace {
thread_local FolderFlushes* flushes = nullptr;
}  // namespace

// Until the folder is on the disk, a power loss may bring the old file back. Temporary siblings
// that a crash left of the file go too, in the same listing as those of the scope's other files
// in the folder.
core::Status FlushFolderOf(const fs::path& path) {
  fs::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  if (flushes) {
    auto& pending = flushes->folders_;
    auto at = std::find_if(pending.begin(), pending.end(),
                           [&](const FolderFlushes::Folder& f) { return f.path == folder; });
    if (at == pending.end()) at = pending.insert(pending.end(), {.path = folder});
    std::string file = core::Utf8(path.filename());
    if (std::find(at->files.begin(), at->files.end(), file) == at->files.end()) {
      at->files.push_back(std::move(file));
    }
    return core::Ok();
  }
  RemoveStaleTemps(path);
  if (auto synced = platform::Fs().SyncDir(folder); !synced) {
    return std::unexpected(
        core::Errorf("%s was replaced but may not survive a power loss: %w", path, synced.error()));
  }
  return core::Ok();
}

FolderFlushes::FolderFlushes() : outer_(flushes) {
  if (!outer_) flushes = this;
}

FolderFlushes::~FolderFlushes() {
  if (outer_) return;
  (void)Flush();  // a caller that needs the outcome asked for it
  flushes = nullptr;
}

core::Status FolderFlushes::Flush() {
  if (outer_) return core::Ok();  // the outer scope flushes them
  const std::vector<Folder> folders = std::exchange(folders_, {});
  for (const Folder& folder : folders) RemoveStaleTempsIn(folder.path, folder.files);
  // On a journaling file system the first folder's flush commits the others' renames too, so
  // each after it costs little: one after the other on this thread.
  core::Status result;
  for (const Folder& folder : folders) {
    auto synced = platform::Fs().SyncDir(folder.path);
    if (!synced && result) {
      result = std::unexpected(core::Errorf("files replaced in %s may not survive a power loss: %w",
                                            folder.path, synced.error()));
    }
  }
  return result;
}

ScratchFolder::ScratchFolder(fs::path folder) : folder_(folder.lexically_normal()) {
  if (!folder_.has_filename()) folder_ = folder_.parent_path();  // a trailing separator
  std::lock_guard lock(scratchMu);
  ScratchFolders().push_back(folder_);
}

ScratchFolder::~ScratchFolder() {
  std::lock_guard lock(scratchMu);
  auto& folders = ScratchFolders();
  folders.erase(std::find(folders.begin(), folders.end(), folder_));
}

ScopedSleep::ScopedSleep(SleepFunc sleep) {
  std::lock_guard lock(sleepMu);
  previous_ = std::exchange(CurrentSleep(), std::move(sleep));
}

ScopedSleep::~ScopedSleep() {
  std::lock_guard lock(sleepMu);
  CurrentSleep() = std::move(previous_);
}

}  // namespace quorvex::steady
