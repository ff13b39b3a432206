// The side of the apply journal (manager_apply_journal.h) that puts a plan right once it was
// cut short, by a crash at a start or by a failed write in the apply itself: one rule for both.
// A plan written whole stays; any other is undone whole, every client from its backup entry.
// Only what the data directory vouches for is acted on: the files the sealed backup entries
// list (a blob opens only under its own path), their content from those entries, and the data
// directory's own "records.json". The journal only tells which entries those are; one whose
// files or records disagree with them, or whose entries a store that reads fine does not hold,
// is set aside: it could never be finished, and would block every apply. A file that holds
// neither its content before nor the apply's was changed since by the user or the client: it is
// left alone and named. Every step compares before it writes, so running the recovery again
// after it was cut short itself only does what is left.
#include <algorithm>
#include <set>

#include "agents/manager.h"
#include "agents/manager_apply_journal.h"
#include "core/format.h"
#include "core/path.h"
#include "edit/file.h"
#include "json/decode.h"
#include "json/encode.h"
#include "plan/plan.h"
#include "plan/stage.h"
#include "platform/fs.h"
#include "steady/steady.h"

namespace quorvex::agents {
namespace {

namespace fs = std::filesystem;

// A journal that disagrees with what the data directory holds: set aside, never acted on.
const core::Error errForeignJournal("the apply journal disagrees with the backups it names");

core::Error Foreign(std::string_view why) { return core::Errorf("%w: %s", errForeignJournal, why); }

core::Error Unfinished(std::vector<std::string> clients, const core::Error& cause) {
  std::string named;
  for (const std::string& client : clients) named += (named.empty() ? " of " : ", ") + client;
  return core::Error::WithPayload(
      core::Sprintf("%s%s: %s", ErrUnfinishedApply.Text(), named, cause.Text()),
      UnfinishedApply{.clients = std::move(clients), .reason = cause.Text()},
      {ErrUnfinishedApply, cause});
}

std::vector<std::string> AgentsOf(const detail::ApplyJournal& journal) {
  std::vector<std::string> agents;
  for (const detail::JournalClient& client : journal.clients) agents.push_back(client.agent);
  return agents;
}

bool IsApplyReason(std::string_view reason) {
  return reason == "import" || reason == "official" || reason == "restore";
}

// The file's content now; none when it is missing.
core::Result<std::optional<std::string>> ContentNow(const fs::path& path) {
  auto data = platform::Fs().ReadFile(path);
  if (data) return std::optional<std::string>(std::move(*data));
  if (platform::IsNotFound(data.error())) return std::optional<std::string>();
  return std::unexpected(data.error());
}

// The hash of the file as it is now, empty when it is missing.
core::Result<std::string> HashNow(const std::string& path) {
  auto content = ContentNow(core::PathFromUtf8(path));
  if (!content) return std::unexpected(content.error());
  return *content ? plan::Hash(**content) : std::string();
}

const backup::File* Saved(const backup::Entry& entry, std::string_view path) {
  for (const backup::File& file : entry.Files) {
    if (file.Path == path) return &file;
  }
  return nullptr;
}

// One client of the journal with the backup entry it names, loaded and checked.
struct Client {
  const detail::JournalClient& journal;
  backup::Entry entry;
};

// The journal's files are the ones the sealed entry saved, in its order, with the same content
// before.
bool SameFiles(const detail::JournalClient& client, const backup::Entry& entry) {
  std::vector<const backup::File*> saved;
  for (const backup::File& file : entry.Files) {
    if (file.Path != kImportRecordPath) saved.push_back(&file);
  }
  if (saved.size() != client.files.size()) return false;
  for (std::size_t n = 0; n < saved.size(); ++n) {
    const detail::JournalFile& file = client.files[n];
    if (file.path != saved[n]->Path || file.oldHash != (saved[n]->Existed ? saved[n]->Hash : "")) {
      return false;
    }
  }
  return true;
}

// The client's record before the apply, as the journal's old records hold it, is the one its
// entry sealed: the import it names, or no import.
bool SameRecordBefore(const Client& client, const RecordMap& before) {
  const backup::File* saved = Saved(client.entry, kImportRecordPath);
  const auto it = before.find(client.journal.agent);
  if (!saved) return it == before.end() || !it->second.Import;
  if (it == before.end()) return false;
  auto encoded = json::Encode(ToJSON(it->second));
  return encoded && *encoded == saved->Data;
}

// The entry the journal names among the client's, found by a listing (which needs no key): it
// must be there, be the last one an apply saved for the client (an older one is no cut apply's)
// and list the journal's files. A folder that cannot be read now may be read later. A store that
// lists fine without the entry never holds it (a data folder restored without its backups,
// another client's entry id): that journal is foreign, as is a name that is no client's folder
// or an entry that is not the one the journal describes.
core::Status CheckListed(backup::Store& backups, const detail::JournalClient& named) {
  auto listed = backups.List(named.agent);
  if (!listed) {
    if (listed.error().As<platform::FsError>()) {
      return std::unexpected(Unfinished({named.agent}, listed.error()));
    }
    return std::unexpected(Foreign(listed.error().Text()));
  }
  const auto entry = std::ranges::find(*listed, named.backup, &backup::Entry::ID);
  if (entry == listed->end()) {
    return std::unexpected(Foreign(core::Sprintf("backup %s is missing", named.backup)));
  }
  const auto newest =
      std::ranges::find_if(*listed, [](const backup::Entry& e) { return IsApplyReason(e.Reason); });
  if (newest != entry || !SameFiles(named, *entry)) {
    return std::unexpected(
        Foreign(core::Sprintf("%s does not match backup %s", named.agent, named.backup)));
  }
  return core::Ok();
}

core::Result<std::vector<Client>> CheckClients(backup::Store& backups,
                                               const detail::ApplyJournal& journal,
                                               const fs::path& records) {
  if (!journal.recordsPath.empty() &&
      plan::Clean(core::PathFromUtf8(journal.recordsPath)) != records) {
    return std::unexpected(Foreign("its records file is not the data directory's"));
  }
  const RecordMap before = DecodeRecords(journal.recordsOld.value_or(""));
  std::set<std::string, std::less<>> seen;
  std::vector<Client> clients;
  for (const detail::JournalClient& named : journal.clients) {
    if (!seen.insert(named.agent).second) return std::unexpected(Foreign("a client twice"));
    if (auto listed = CheckListed(backups, named); !listed) {
      return std::unexpected(listed.error());
    }
    // Without its key (a credential store still locked, say) or a file of it that cannot be read
    // now, nothing is touched: the journal stays for the next try. A damaged entry never heals.
    auto entry = backups.Load(named.agent, named.backup);
    if (!entry) {
      if (entry.error().Is(backup::ErrEntryDamaged)) {
        return std::unexpected(Foreign(entry.error().Text()));
      }
      return std::unexpected(Unfinished({named.agent}, entry.error()));
    }
    Client client{.journal = named, .entry = std::move(*entry)};
    if (!SameFiles(named, client.entry) || !SameRecordBefore(client, before)) {
      return std::unexpected(
          Foreign(core::Sprintf("%s does not match backup %s", named.agent, named.backup)));
    }
    clients.push_back(std::move(client));
  }
  return clients;
}

// The file holds what the apply left there (`now`, the hash of the file as it is): its new
// content, or for a removal no file, or an empty one where a link or another name kept it
// (edit::Remove empties what it cannot delete). The put-back of a failed write judges alike.
bool HoldsNew(const detail::JournalFile& file, std::string_view now) {
  return now == file.newHash || (file.newHash.empty() && now == plan::Hash(""));
}

// Every file of the plan holds what the apply wrote, "records.json" included. Reads every file,
// so that one that cannot be read stops the recovery before anything is written.
core::Result<bool> Whole(const std::vector<Client>& clients, const detail::ApplyJournal& journal,
                         const fs::path& records) {
  bool whole = true;
  for (const Client& client : clients) {
    for (const detail::JournalFile& file : client.journal.files) {
      auto now = HashNow(file.path);
      if (!now) return std::unexpected(Unfinished({client.journal.agent}, now.error()));
      whole = whole && HoldsNew(file, *now);
    }
  }
  if (journal.recordsPath.empty()) return whole;
  auto now = ContentNow(records);
  if (!now) return std::unexpected(Unfinished(AgentsOf(journal), now.error()));
  return whole && *now == journal.recordsNew;
}

// The permission bits of a file the apply deleted, as the journal has them; they never open a
// file to others' writes, and a file without them is the owner's alone.
std::uint32_t DeletedFileMode(std::uint32_t mode) {
  mode &= 0755;
  return mode ? mode : 0600;
}

// The file as the backup entry holds it: its content and bits, or absent again. A file that is
// there keeps its bits unless the apply took some away (the entry holds those).
core::Status PutBack(const detail::JournalFile& file, const backup::File& saved) {
  const fs::path path = core::PathFromUtf8(saved.Path);
  if (!saved.Existed) {
    auto removed = edit::Remove(path);
    return !removed && platform::IsNotFound(removed.error()) ? core::Ok() : removed;
  }
  return edit::WriteAtomic(path, saved.Data,
                           {.newFileMode = saved.Mode ? saved.Mode : DeletedFileMode(file.mode),
                            .mode = saved.Mode ? std::optional(saved.Mode) : std::nullopt});
}

// Undoes what the apply wrote of one client: the files it must leave alone go to Kept, and
// one it puts back marks the recovery Changed.
core::Status Undo(const Client& client, Recovery& recovery) {
  for (const detail::JournalFile& file : client.journal.files) {
    if (file.oldHash == file.newHash) continue;
    auto now = HashNow(file.path);
    if (!now) return std::unexpected(now.error());
    if (*now == file.oldHash) continue;
    if (!HoldsNew(file, *now)) {
      recovery.Kept.push_back(file.path);
      continue;
    }
    if (auto put = PutBack(file, *Saved(client.entry, file.path)); !put) {
      return std::unexpected(core::Errorf("put %s back: %w", file.path, put.error()));
    }
    recovery.Changed = true;
  }
  return core::Ok();
}

// "records.json" as before the apply, unless it was changed since; whether it was written.
// What is written is the records as this program encodes them, whatever else the journal's
// copy held.
core::Result<bool> PutRecordsBack(const fs::path& path, const detail::ApplyJournal& journal) {
  if (journal.recordsPath.empty()) return false;
  auto now = ContentNow(path);
  if (!now) return std::unexpected(now.error());
  if (*now != journal.recordsNew) return false;  // as before already, or not ours to settle
  if (!journal.recordsOld) {
    auto removed = edit::Remove(path);
    if (!removed && !platform::IsNotFound(removed.error())) return std::unexpected(removed.error());
    return true;
  }
  auto text = EncodeRecords(DecodeRecords(*journal.recordsOld));
  if (!text) return std::unexpected(text.error());
  auto written = edit::WriteAtomic(path, *text, {.newFileMode = 0600, .mode = 0600});
  if (!written) return std::unexpected(written.error());
  return true;
}

// Flushes the folder of every file of the plan, so that what is there (put back, a file
// removed again included, or left as the apply wrote it) survives a power loss before the
// journal goes.
core::Status FlushFolders(const std::vector<Client>& clients, const fs::path& records) {
  std::set<fs::path> folders = {records.parent_path()};
  for (const Client& client : clients) {
    for (const detail::JournalFile& file : client.journal.files) {
      folders.insert(core::PathFromUtf8(file.path).parent_path());
    }
  }
  for (const fs::path& folder : folders) {
    auto flushed = platform::Fs().SyncDir(folder);
    if (!flushed && !platform::IsNotFound(flushed.error())) return flushed;
  }
  return core::Ok();
}

core::Result<detail::ApplyJournal> DecodeJournal(const std::string& text) {
  auto value = json::Decode(text);
  if (!value) return std::unexpected(value.error());
  return detail::JournalFromJSON(*value);
}

// The first name beside the journal that a journal may be set aside under, judged without
// following links: one set aside earlier is kept, and no name in use (a folder, a link) is
// taken over.
core::Result<fs::path> FreeSetAsideName(const fs::path& journal) {
  for (int n = 1;; ++n) {
    fs::path name = journal.parent_path() / core::PathFromUtf8(detail::SetAsideJournalName(n));
    auto taken = platform::Fs().Lstat(name);
    if (!taken && platform::IsNotFound(taken.error())) return name;
    if (!taken) return std::unexpected(taken.error());
  }
}

// Keeps the journal, whatever it is, for a look under a free name no start acts on; `clients`
// are those it names, for the user to look at.
core::Result<std::optional<Recovery>> SetAside(const fs::path& journal,
                                               std::vector<std::string> clients) {
  auto aside = FreeSetAsideName(journal);
  if (!aside) return std::unexpected(Unfinished({}, aside.error()));
  if (auto moved = steady::Rename(journal, *aside); !moved) {
    return std::unexpected(Unfinished({}, moved.error()));
  }
  return std::optional<Recovery>(
      Recovery{.SetAside = core::Utf8(*aside), .Unchecked = std::move(clients)});
}

}  // namespace

core::Result<Recovery> Manager::settle(const detail::ApplyJournal& journal,
                                       const fs::path& journalFile) {
  auto records = recordsPath();
  if (!records) return std::unexpected(Unfinished(AgentsOf(journal), records.error()));
  auto clients = CheckClients(*Backups, journal, *records);
  if (!clients) return std::unexpected(clients.error());
  auto whole = Whole(*clients, journal, *records);
  if (!whole) return std::unexpected(whole.error());
  Recovery recovery;
  if (!*whole) {
    for (const Client& client : *clients) {
      if (auto undone = Undo(client, recovery); !undone) {
        return std::unexpected(Unfinished({client.journal.agent}, undone.error()));
      }
      recovery.Undone.push_back(client.journal.agent);
    }
    auto put = PutRecordsBack(*records, journal);
    if (!put) return std::unexpected(Unfinished(AgentsOf(journal), put.error()));
    recovery.Changed = recovery.Changed || *put;
  }
  // A whole plan is flushed too: a failed write's folder flush may be what failed, and the
  // files its put-back could not write are still as the apply wrote them.
  if (auto flushed = FlushFolders(*clients, *records); !flushed) {
    return std::unexpected(Unfinished(AgentsOf(journal), flushed.error()));
  }
  if (auto removed = platform::Fs().Remove(journalFile);
      !removed && !platform::IsNotFound(removed.error())) {
    return std::unexpected(Unfinished(AgentsOf(journal), removed.error()));
  }
  return recovery;
}

core::Result<std::optional<Recovery>> Manager::recoverLocked() {
  auto path = journalPath();
  if (!path) return std::unexpected(Unfinished({}, path.error()));
  // An apply writes a small regular file. Anything else at the name (a link, a link loop
  // included, a folder, a FIFO) is judged as it is, never through a link, and is no apply's.
  auto info = platform::Fs().Lstat(*path);
  if (!info) {
    if (platform::IsNotFound(info.error())) return std::optional<Recovery>();
    return std::unexpected(Unfinished({}, info.error()));
  }
  if (!info->IsRegular()) return SetAside(*path, {});
  auto text = platform::Fs().ReadFile(*path);
  if (!text) {
    if (platform::IsNotFound(text.error())) return std::optional<Recovery>();
    const platform::FsErrorKind kind = platform::KindOf(text.error());
    if (kind == platform::FsErrorKind::kNotRegular || kind == platform::FsErrorKind::kTooLarge) {
      return SetAside(*path, {});
    }
    return std::unexpected(Unfinished({}, text.error()));
  }
  // The journal is replaced whole, so one that does not decode was not written by an apply.
  auto journal = DecodeJournal(*text);
  if (!journal) return SetAside(*path, {});
  auto settled = settle(*journal, *path);
  if (settled) return std::optional<Recovery>(std::move(*settled));
  if (settled.error().Is(errForeignJournal)) return SetAside(*path, AgentsOf(*journal));
  return std::unexpected(settled.error());
}

core::Result<std::optional<Recovery>> Manager::Recover() {
  std::lock_guard lock(mu_);
  return recoverLocked();
}

}  // namespace quorvex::agents
