#include "agents/agent.h"
#include "agents/manager.h"
#include "agents/manager_apply_journal.h"
#include "appdata/appdata.h"
#include "core/format.h"
#include "core/path.h"
#include "edit/file.h"
#include "json/encode.h"
#include "plan/apply.h"
#include "plan/stage.h"
#include "platform/fs.h"
#include "steady/steady.h"

namespace quorvex::agents {

using detail::pending;

namespace {

namespace fs = std::filesystem;

// The client still points at the relay as the preview saw it. A client that keeps its key out
// of reach (Hermes holds a reference to an environment variable) reports no key at all; its key
// cannot be compared, but everything else of its status still must be equal.
bool StatusHolds(const pending& entry) {
  const Status now = entry.verifyStatus();
  if (now.State != "ours" || now != entry.priorStatus) return false;
  return now.Key.empty() || now.Key == entry.key;
}

bool NeedsRecord(const pending& entry) { return !entry.plan.Changes.empty() || entry.recordOnly; }

core::Result<std::optional<std::string>> ReadCopy(const fs::path& copy) {
  auto data = platform::Fs().ReadFile(copy);
  if (data) return std::optional<std::string>(std::move(*data));
  if (platform::IsNotFound(data.error())) return std::optional<std::string>();
  return std::unexpected(data.error());
}

// The record an apply leaves for one client.
Record RecordFor(const pending& entry, core::TimePoint now) {
  if (entry.restored) {
    Record record = *entry.restored;
    record.At = now;
    return record;
  }
  return {.Reason = entry.reason,
          .KeyHash = entry.key.empty() ? "" : KeyHash(entry.key),
          .At = now,
          .Import = entry.snapshot};
}

// The permission bits a change takes away some of, as the file has them still (the backup is
// saved before anything is written); 0 when the change keeps them.
std::uint32_t KeptMode(const plan::Change& change) {
  if (!change.Mode) return 0;
  auto info = platform::Fs().Stat(core::PathFromUtf8(change.Path));
  return info && info->mode != *change.Mode ? info->mode : 0;
}

// What one client's backup holds: the content before the change of every file the apply
// replaces, and the client's previous record when it names an import, so that restoring the
// entry brings that import's record back.
core::Result<std::vector<backup::File>> BackupFiles(const pending& entry,
                                                    const RecordMap& previous) {
  std::vector<backup::File> files;
  for (const plan::Change& change : entry.plan.Changes) {
    files.push_back({.Path = change.Path,
                     .Existed = change.Existed,
                     .Internal = change.Internal,
                     .Mode = KeptMode(change),
                     .Data = change.Old.value_or("")});
  }
  const auto it = previous.find(entry.plan.Agent);
  if (it == previous.end() || !it->second.Import) return files;
  auto encoded = json::Encode(ToJSON(it->second));
  if (!encoded) return std::unexpected(encoded.error());
  files.push_back({.Path = std::string(kImportRecordPath),
                   .Existed = true,
                   .Internal = true,
                   .Data = std::move(*encoded)});
  return files;
}

std::string HashOf(const std::optional<std::string>& content) {
  return content ? plan::Hash(*content) : std::string();
}

// The hash of what the file held when the plan was made; empty when it did not exist.
std::string OldHashOf(const plan::Change& change) {
  if (!change.Existed) return "";
  return change.Old ? plan::Hash(*change.Old) : change.OrigHash;
}

// What a start needs to put the plan back: each client's files with their states before and
// after, the backup entry saved for it (`backups`, in the order of the entries with changes),
// and the records file's contents.
detail::ApplyJournal Journal(const std::vector<pending>& entries,
                             const std::vector<std::string>& backups,
                             const std::vector<plan::Change>& records) {
  detail::ApplyJournal journal;
  auto backup = backups.begin();
  for (const pending& entry : entries) {
    if (entry.plan.Changes.empty()) continue;
    detail::JournalClient client{.agent = entry.plan.Agent, .backup = *backup++};
    for (const plan::Change& change : entry.plan.Changes) {
      auto info = platform::Fs().Stat(core::PathFromUtf8(change.Path));
      client.files.push_back({.path = change.Path,
                              .oldHash = OldHashOf(change),
                              .newHash = HashOf(change.New),
                              .mode = info ? info->mode : 0});
    }
    journal.clients.push_back(std::move(client));
  }
  if (!records.empty()) {
    journal.recordsPath = records.front().Path;
    journal.recordsOld = records.front().Old;
    journal.recordsNew = records.front().New.value_or("");
  }
  return journal;
}

core::Status WriteJournal(const fs::path& path, const detail::ApplyJournal& journal) {
  auto text = json::Encode(ToJSON(journal));
  if (!text) return std::unexpected(text.error());
  return edit::WriteAtomic(path, *text,
                           {.newFileMode = platform::kPrivateFile, .links = edit::Links::kReplace});
}

}  // namespace

core::Status Manager::Apply(std::string_view id) {
  std::lock_guard lock(mu_);
  std::optional<std::vector<pending>> taken = pending_.Take(id);
  if (!taken) return std::unexpected(ErrPreviewExpired);
  const std::vector<pending> entries = std::move(*taken);
  // An apply over one cut short would replace its journal, the one record of what to put back.
  auto recovered = recoverLocked();
  if (!recovered) return std::unexpected(recovered.error());
  // The preview's checks cover only the files it plans: one that it left out because it held
  // its new content already may just have been put back.
  if (*recovered && (*recovered)->Changed) {
    return std::unexpected(
        core::Errorf("%w: an apply cut short was undone since the preview", ErrPreviewExpired));
  }

  if (entries.size() >= 2) {
    if (auto ok = checkImportPaths(entries); !ok) return ok;
  }
  plan::Plan combined;
  bool needsRecords = false;
  for (const pending& entry : entries) {
    if (entry.verifyStatus && !StatusHolds(entry)) return std::unexpected(plan::ErrFileChanged);
    combined.Changes.insert(combined.Changes.end(), entry.plan.Changes.begin(),
                            entry.plan.Changes.end());
    needsRecords = needsRecords || NeedsRecord(entry);
  }
  if (needsRecords) {
    std::optional<std::string> before;
    auto records = stageRecords(entries, before);
    if (!records) return std::unexpected(records.error());
    combined.Changes.insert(combined.Changes.end(), records->begin(), records->end());
    auto journal = journalPath();
    if (!journal) return std::unexpected(journal.error());
    std::optional<detail::ApplyJournal> written;
    auto applied = plan::Apply(combined, [&](const plan::Plan&) -> core::Status {
      auto saved = saveBackups(entries, before);
      if (!saved) return std::unexpected(saved.error());
      written = Journal(entries, *saved, *records);
      return WriteJournal(*journal, *written);
    });
    if (!applied) {
      // What a failed write left is settled as a start would settle it: only a plan that is all
      // put back and flushed loses its journal, and one that is not is finished by the next try.
      if (!written) return applied;
      auto settled = settle(*written, *journal);
      if (!settled) return std::unexpected(core::Error::Join({applied.error(), settled.error()}));
      return applied;
    }
    // Written and flushed: nothing is left for a start to recover. A removal that does not
    // reach the disk only makes the next start find the plan whole.
    (void)platform::Fs().Remove(*journal);
  }
  for (const pending& entry : entries) {
    if (!entry.ownRestore) continue;
    if (auto restored = entry.ownRestore(); !restored) return restored;
  }
  return core::Ok();
}

core::Result<std::vector<plan::Change>> Manager::stageRecords(
    const std::vector<pending>& entries, std::optional<std::string>& before) const {
  auto records = recordsPath();
  if (!records) return std::unexpected(records.error());
  const fs::path& path = *records;
  return plan::Stage(
      [&](const plan::Redirect& redirect) -> core::Status {
        const fs::path copy = redirect(path);
        auto current = ReadCopy(copy);
        if (!current) return std::unexpected(current.error());
        before = *current;
        RecordMap records = DecodeRecords(current->value_or(""));
        const core::TimePoint now = clock_.Now();
        for (const pending& entry : entries) {
          if (NeedsRecord(entry)) records.insert_or_assign(entry.plan.Agent, RecordFor(entry, now));
        }
        auto text = EncodeRecords(records);
        if (!text) return std::unexpected(text.error());
        return steady::WriteFile(copy, *text, platform::kPrivateFile);
      },
      {path});
}

core::Result<std::vector<std::string>> Manager::saveBackups(
    const std::vector<pending>& entries, const std::optional<std::string>& before) {
  const RecordMap previous = DecodeRecords(before.value_or(""));
  std::vector<backup::Store::NewEntry> backups;
  for (const pending& entry : entries) {
    if (entry.plan.Changes.empty()) continue;
    auto files = BackupFiles(entry, previous);
    if (!files) return std::unexpected(files.error());
    backups.push_back(
        {.owner = entry.plan.Agent, .reason = entry.reason, .files = std::move(*files)});
  }
  // Saved together, the clients' backups wait for the disk once rather than once per file.
  auto saved = Backups->SaveAll(std::move(backups));
  if (!saved) return std::unexpected(saved.error());
  std::vector<std::string> ids;
  for (const backup::Entry& entry : *saved) ids.push_back(entry.ID);
  return ids;
}

core::Result<fs::path> Manager::recordsPath() const {
  auto dir = appdata::Dir(env_, folders_);
  if (!dir) return std::unexpected(dir.error());
  return plan::Clean(*dir / core::PathFromUtf8(kRecordsFile));
}

core::Result<fs::path> Manager::journalPath() const {
  auto dir = appdata::Dir(env_, folders_);
  if (!dir) return std::unexpected(dir.error());
  return *dir / core::PathFromUtf8(detail::kApplyJournalFile);
}

}  // namespace quorvex::agents
