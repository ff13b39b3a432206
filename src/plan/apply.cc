#include "plan/apply.h"

#include "core/format.h"
#include "core/path.h"
#include "edit/file.h"
#include "platform/fs.h"
#include "steady/steady.h"

namespace quorvex::plan {
namespace {

// The content still the one the plan was made from: compared with it where the plan holds it,
// which costs far less than hashing a large file twice an apply.
bool Holds(const Change& change, std::string_view now) {
  if (!change.Existed) return false;
  return change.Old ? now == *change.Old : Hash(now) == change.OrigHash;
}

core::Status Check(const Change& change) {
  auto now = platform::Fs().ReadFile(core::PathFromUtf8(change.Path));
  if (!now && !platform::IsNotFound(now.error())) return std::unexpected(now.error());
  const bool unchanged = now ? Holds(change, *now) : !change.Existed;
  if (unchanged) return core::Ok();
  return std::unexpected(core::Errorf("%w: %s", ErrFileChanged, change.Path));
}

core::Status CheckAll(const Plan& plan) {
  for (const Change& change : plan.Changes) {
    if (auto ok = Check(change); !ok) return ok;
  }
  return core::Ok();
}

core::Status Write(const Change& change) {
  if (change.New) {
    edit::WriteOptions options;
    // A file created by a plan that holds a credential, or one of the program's own records
    // (which keep earlier values of the keys it replaced), is readable by its owner only.
    if (change.Secret || change.Internal) options.newFileMode = platform::kPrivateFile;
    // The program's own files are private, also one an earlier version left readable.
    options.mode = change.Internal && !change.Mode ? platform::kPrivateFile : change.Mode;
    return edit::WriteAtomic(core::PathFromUtf8(change.Path), *change.New, options);
  }
  auto removed = edit::Remove(core::PathFromUtf8(change.Path));
  if (!removed && platform::IsNotFound(removed.error())) return core::Ok();
  return removed;
}

}  // namespace

core::Status Apply(const Plan& plan, const BackupStep& backup) {
  if (plan.Empty()) return core::Ok();
  std::vector<edit::Planned> files;
  for (const Change& change : plan.Changes) {
    files.push_back(
        {.path = core::PathFromUtf8(change.Path),
         .data = change.New ? std::optional<std::string_view>(*change.New) : std::nullopt});
  }

  if (auto ok = CheckAll(plan); !ok) return ok;
  if (backup) {
    if (auto saved = backup(plan); !saved) {
      return std::unexpected(core::Errorf("backup: %w", saved.error()));
    }
    // The backup step reads and writes files of its own; the plan's must still be as seen.
    if (auto ok = CheckAll(plan); !ok) return ok;
  }
  return edit::Atomically(
      [&plan]() -> core::Status {
        // Files of one folder (the data directory's records and ownership files) flush it once.
        steady::FolderFlushes flushes;
        for (const Change& change : plan.Changes) {
          if (auto written = Write(change); !written) return written;
        }
        return flushes.Flush();
      },
      files);
}

}  // namespace quorvex::plan
