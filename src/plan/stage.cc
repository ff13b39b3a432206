#include "plan/stage.h"

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/format.h"
#include "core/path.h"
#include "core/random.h"
#include "core/strings.h"
#include "plan/tree.h"
#include "platform/fs.h"
#include "steady/steady.h"

namespace quorvex::plan {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kScratchPrefix = "quorvex-plan-";
constexpr std::size_t kScratchSuffix = 16;  // hexadecimal digits of 8 random bytes
// A scratch folder lives while one edit runs, seconds at most: one untouched for this long was
// left by a run that was killed.
constexpr auto kStaleScratch = std::chrono::hours(6);

bool IsScratchName(std::string_view name) {
  if (!name.starts_with(kScratchPrefix) || name.size() != kScratchPrefix.size() + kScratchSuffix) {
    return false;
  }
  return name.substr(kScratchPrefix.size()).find_first_not_of("0123456789abcdef") ==
         std::string_view::npos;
}

// A fresh folder of our own in the system temporary folder. The name is random and checked to
// be unused, and what was made is checked to be a real folder, so nobody else's folder or link
// standing under that name is ever used.
core::Result<fs::path> MakeScratchFolder() {
  const fs::path folder =
      platform::Fs().TempDir() / core::PathFromUtf8(std::string(kScratchPrefix) +
                                                    core::SystemRandom().Hex(kScratchSuffix / 2));
  if (auto existing = platform::Fs().Lstat(folder); existing) {
    return std::unexpected(core::Errorf("mkdir %s: file exists", folder));
  } else if (!platform::IsNotFound(existing.error())) {
    return std::unexpected(existing.error());
  }
  if (auto made = platform::Fs().MkdirAll(folder, platform::kPrivateFolder); !made) {
    return std::unexpected(made.error());
  }
  auto made = platform::Fs().Lstat(folder);
  if (!made) return std::unexpected(made.error());
  if (!made->IsDir()) return std::unexpected(core::Errorf("mkdir %s: not a folder", folder));
  return folder;
}

core::Status WriteCopy(const fs::path& copy, std::string_view data) {
  auto file = platform::Fs().CreateExclusive(copy, platform::kPrivateFile);
  if (!file) return std::unexpected(file.error());
  auto written = (*file)->Write(data);
  auto closed = (*file)->Close();
  return written ? closed : written;
}

// The content of a file, or nothing when it does not exist.
core::Result<std::optional<std::string>> ReadIfExists(const fs::path& path) {
  auto data = platform::Fs().ReadFile(path);
  if (data) return std::optional<std::string>(std::move(*data));
  if (platform::IsNotFound(data.error())) return std::optional<std::string>();
  return std::unexpected(data.error());
}

class Staging {
 public:
  explicit Staging(fs::path folder) : folder_(std::move(folder)) {}

  fs::path Redirect(const fs::path& path) {
    const fs::path cleaned = Clean(path);
    std::lock_guard lock(mu_);
    if (auto it = staged_.find(core::Utf8(cleaned)); it != staged_.end()) return it->second.copy;
    // Recorded before anything can fail, so a second call never repeats a failed step.
    const fs::path copy =
        folder_ / core::PathFromUtf8(std::to_string(order_.size())) / cleaned.filename();
    Staged& staged = staged_[core::Utf8(cleaned)];
    staged.copy = copy;
    order_.push_back(cleaned);

    if (auto made = platform::Fs().MkdirAll(copy.parent_path(), platform::kPrivateFolder); !made) {
      errors_.push_back(made.error());
      return copy;
    }
    auto data = platform::Fs().ReadFile(cleaned);
    if (!data) {
      if (!platform::IsNotFound(data.error())) {
        errors_.push_back(core::Errorf("read %s: %w", cleaned, data.error()));
      }
      return copy;
    }
    staged.old = std::move(*data);
    if (auto written = WriteCopy(copy, *staged.old); !written) errors_.push_back(written.error());
    return copy;
  }

  // The edit's error as the user can act on it: each scratch copy it names is named by the real
  // file it stands for (a parse error of a client's file names the user's file).
  core::Error WithRealNames(const core::Error& error) {
    std::string text = error.Text();
    {
      std::lock_guard lock(mu_);
      for (const auto& [real, staged] : staged_)
        text = core::ReplaceAll(text, core::Utf8(staged.copy), real);
    }
    return text == error.Text() ? error : core::Error::Wrap(std::move(text), {error});
  }

  core::Status Failure() const {
    if (errors_.empty()) return core::Ok();
    return std::unexpected(core::Error::Join(errors_));
  }

  core::Result<std::vector<Change>> Changes(const std::vector<fs::path>& internal) const {
    std::vector<Change> changes;
    bool anyChanged = false;
    for (const fs::path& path : order_) {
      const Staged& staged = staged_.at(core::Utf8(path));
      auto now = ReadIfExists(staged.copy);
      if (!now) return std::unexpected(now.error());
      const bool changed = *now != staged.old;
      const bool isInternal = std::find(internal.begin(), internal.end(), path) != internal.end();
      anyChanged = anyChanged || changed;
      if (!changed && !isInternal) continue;
      Change change{.Path = core::Utf8(path),
                    .Existed = staged.old.has_value(),
                    .Old = staged.old,
                    .New = std::move(*now),
                    .Internal = isInternal};
      changes.push_back(std::move(change));
    }
    if (!anyChanged) changes.clear();
    return changes;
  }

 private:
  struct Staged {
    fs::path copy;
    // The real file's content at staging; absent when it did not exist.
    std::optional<std::string> old;
  };

  const fs::path folder_;
  std::mutex mu_;
  std::map<std::string, Staged> staged_;
  std::vector<fs::path> order_;
  std::vector<core::Error> errors_;
};

// Removes the scratch folder however Stage returns; a failure to do so changes nothing of the
// result.
class RemoveOnExit {
 public:
  explicit RemoveOnExit(fs::path folder) : folder_(std::move(folder)) {}
  ~RemoveOnExit() { (void)RemoveTree(folder_); }
  RemoveOnExit(const RemoveOnExit&) = delete;
  RemoveOnExit& operator=(const RemoveOnExit&) = delete;

 private:
  fs::path folder_;
};

}  // namespace

fs::path Clean(const fs::path& path) {
  fs::path cleaned = path.lexically_normal();
  if (!cleaned.has_filename() && cleaned.has_relative_path()) cleaned = cleaned.parent_path();
  if (cleaned.empty()) return ".";
  return cleaned;
}

void RemoveStaleScratchFolders() {
  const fs::path temp = platform::Fs().TempDir();
  auto names = platform::Fs().ReadDirNames(temp);
  if (!names) return;
  const core::TimePoint cutoff = core::SystemClock().Now() - kStaleScratch;
  // Ours were made private, and read back as the system keeps that mode: on Windows, which keeps
  // none of a folder's bits, every folder reads alike and the name and age alone tell.
  const std::uint32_t privateMode =
      platform::KeptMode(platform::kPrivateFolder, platform::FileType::kDirectory);
  for (const std::string& name : *names) {
    if (!IsScratchName(name)) continue;
    auto info = platform::Fs().Lstat(temp / core::PathFromUtf8(name));
    // Another user's (the program run as root sees every user's) is not ours to judge.
    if (!info || !info->IsDir() || info->foreignOwner || info->mode != privateMode ||
        info->modTime >= cutoff) {
      continue;
    }
    // What stays is tried again by the next start.
    (void)RemoveTree(temp / core::PathFromUtf8(name));
  }
}

core::Result<std::vector<Change>> Stage(const EditFunc& edit,
                                        const std::vector<fs::path>& internal) {
  // What runs killed before this process started left behind; later ones are this process's.
  static std::once_flag swept;
  std::call_once(swept, RemoveStaleScratchFolders);
  auto folder = MakeScratchFolder();
  if (!folder) return std::unexpected(folder.error());
  RemoveOnExit cleanup(*folder);
  // The copies are read back and thrown away: writing them needs no trip to the disk.
  const steady::ScratchFolder scratch(*folder);

  Staging staging(*folder);
  const Redirect redirect = [&staging](const fs::path& path) { return staging.Redirect(path); };
  if (auto edited = edit(redirect); !edited) {
    return std::unexpected(staging.WithRealNames(edited.error()));
  }
  if (auto failed = staging.Failure(); !failed) return std::unexpected(failed.error());
  return staging.Changes(internal);
}

}  // namespace quorvex::plan
