// The next start's side of the apply journal (manager_apply_journal.h): an apply cut short is
// undone client by client. A client is finished when none of its files still holds its old
// content; it stays applied. Any other client gets each file that holds the apply's new content
// back from its backup entry. A file that holds neither was changed since by the user or the
// client: it is left alone and named. Every step compares before it writes, so running the
// recovery again after it was cut short itself only does what is left.
#include <algorithm>

#include "agents/manager.h"
#include "agents/manager_apply_journal.h"
#include "appdata/appdata.h"
#include "core/format.h"
#include "core/path.h"
#include "edit/file.h"
#include "json/decode.h"
#include "plan/plan.h"
#include "platform/fs.h"

namespace quorvex::agents {
namespace {

namespace fs = std::filesystem;

// The hash of the file as it is now, empty when it is missing; nothing when it cannot be read.
std::optional<std::string> HashNow(const std::string& path) {
  auto data = platform::Fs().ReadFile(core::PathFromUtf8(path));
  if (data) return plan::Hash(*data);
  if (platform::IsNotFound(data.error())) return std::string();
  return std::nullopt;
}

bool Finished(const detail::JournalClient& client) {
  return std::ranges::none_of(client.files, [](const detail::JournalFile& file) {
    return file.oldHash != file.newHash && HashNow(file.path) == file.oldHash;
  });
}

const backup::File* Saved(const backup::Entry& entry, const std::string& path) {
  for (const backup::File& file : entry.Files) {
    if (file.Path == path) return &file;
  }
  return nullptr;
}

// The file as the backup entry holds it: its content and bits, or absent again.
core::Status PutBack(const detail::JournalFile& file, const backup::File& saved) {
  const fs::path path = core::PathFromUtf8(file.path);
  if (!saved.Existed) {
    auto removed = edit::Remove(path);
    return !removed && platform::IsNotFound(removed.error()) ? core::Ok() : removed;
  }
  const std::uint32_t mode = saved.Mode ? saved.Mode : file.mode;
  return edit::WriteAtomic(
      path, saved.Data, {.newFileMode = mode, .mode = mode ? std::optional(mode) : std::nullopt});
}

// Undoes what the apply wrote of one client; the files it must leave alone go to `kept`.
core::Status Undo(backup::Store& backups, const detail::JournalClient& client,
                  std::vector<std::string>& kept) {
  // Without its backup (the key store still locked, say) nothing is touched: the journal stays
  // for the next start.
  auto entry = backups.Load(client.agent, client.backup);
  if (!entry) return std::unexpected(entry.error());
  for (const detail::JournalFile& file : client.files) {
    if (file.oldHash == file.newHash) continue;
    const std::optional<std::string> now = HashNow(file.path);
    if (now == file.oldHash) continue;
    const backup::File* saved = Saved(*entry, file.path);
    if (now != file.newHash || !saved) {
      kept.push_back(file.path);
      continue;
    }
    if (auto put = PutBack(file, *saved); !put) {
      return std::unexpected(core::Errorf("put %s back: %w", file.path, put.error()));
    }
  }
  return core::Ok();
}

// "records.json" as the files now are: the new record of each finished client, the old one
// (or none) of each undone client, every other record as it stands.
core::Status SettleRecords(const detail::ApplyJournal& journal,
                           const std::vector<std::string>& undone) {
  if (journal.recordsPath.empty()) return core::Ok();
  const fs::path path = core::PathFromUtf8(journal.recordsPath);
  auto current = platform::Fs().ReadFile(path);
  if (!current && !platform::IsNotFound(current.error())) return std::unexpected(current.error());
  const std::string now = current.value_or("");
  if (now != journal.recordsNew && now != journal.recordsOld.value_or("")) {
    return core::Ok();  // changed since: not ours to settle
  }
  const RecordMap before = DecodeRecords(journal.recordsOld.value_or(""));
  const RecordMap after = DecodeRecords(journal.recordsNew);
  RecordMap records = DecodeRecords(now);
  for (const detail::JournalClient& client : journal.clients) {
    const bool isUndone = std::ranges::find(undone, client.agent) != undone.end();
    const RecordMap& source = isUndone ? before : after;
    if (auto it = source.find(client.agent); it != source.end()) {
      records.insert_or_assign(client.agent, it->second);
    } else {
      records.erase(client.agent);
    }
  }
  if (records == DecodeRecords(now)) return core::Ok();
  auto text = EncodeRecords(records);
  if (!text) return std::unexpected(text.error());
  return edit::WriteAtomic(path, *text, {.newFileMode = 0600});
}

}  // namespace

core::Result<std::optional<Recovery>> Manager::Recover() {
  std::lock_guard lock(mu_);
  auto path = journalPath();
  if (!path) return std::unexpected(path.error());
  auto text = platform::Fs().ReadFile(*path);
  if (!text) {
    if (platform::IsNotFound(text.error())) return std::optional<Recovery>();
    return std::unexpected(text.error());
  }
  // The journal is replaced whole, so one that does not decode was not written by an apply.
  auto value = json::Decode(*text);
  core::Result<detail::ApplyJournal> journal =
      value ? detail::JournalFromJSON(*value)
            : core::Result<detail::ApplyJournal>(std::unexpected(value.error()));
  if (!journal) {
    (void)platform::Fs().Remove(*path);
    return std::optional<Recovery>();
  }
  Recovery recovery;
  for (const detail::JournalClient& client : journal->clients) {
    if (Finished(client)) continue;
    if (auto undone = Undo(*Backups, client, recovery.Kept); !undone) {
      return std::unexpected(undone.error());
    }
    recovery.Undone.push_back(client.agent);
  }
  if (auto settled = SettleRecords(*journal, recovery.Undone); !settled) {
    return std::unexpected(settled.error());
  }
  if (auto removed = platform::Fs().Remove(*path); !removed)
    return std::unexpected(removed.error());
  return std::optional<Recovery>(std::move(recovery));
}

}  // namespace quorvex::agents
