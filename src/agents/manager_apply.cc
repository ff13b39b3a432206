#include "agents/agent.h"
#include "agents/manager.h"
#include "appdata/appdata.h"
#include "core/format.h"
#include "core/path.h"
#include "json/encode.h"
#include "plan/apply.h"
#include "plan/stage.h"
#include "platform/fs.h"
#include "steady/steady.h"

namespace quorvex::agents {

using detail::pending;

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kPrivateFile = 0600;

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

}  // namespace

core::Status Manager::Apply(std::string_view id) {
  std::lock_guard lock(mu_);
  if (id.empty() || id != pendingID_) return std::unexpected(ErrPreviewExpired);
  const std::vector<pending> entries = std::move(pending_);
  pending_.clear();
  pendingID_.clear();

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
    auto applied =
        plan::Apply(combined, [&](const plan::Plan&) { return saveBackups(entries, before); });
    if (!applied) return applied;
  }
  for (const pending& entry : entries) {
    if (!entry.ownRestore) continue;
    if (auto restored = entry.ownRestore(); !restored) return restored;
  }
  return core::Ok();
}

core::Result<std::vector<plan::Change>> Manager::stageRecords(
    const std::vector<pending>& entries, std::optional<std::string>& before) const {
  auto dir = appdata::Dir(env_, folders_);
  if (!dir) return std::unexpected(dir.error());
  const fs::path path = plan::Clean(*dir / kRecordsFile);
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
        return steady::WriteFile(copy, *text, kPrivateFile);
      },
      {path});
}

core::Status Manager::saveBackups(const std::vector<pending>& entries,
                                  const std::optional<std::string>& before) {
  const RecordMap previous = DecodeRecords(before.value_or(""));
  for (const pending& entry : entries) {
    if (entry.plan.Changes.empty()) continue;
    auto files = BackupFiles(entry, previous);
    if (!files) return std::unexpected(files.error());
    auto saved = Backups->Save(entry.plan.Agent, entry.reason, std::move(*files));
    if (!saved) return std::unexpected(saved.error());
  }
  return core::Ok();
}

}  // namespace quorvex::agents
