/*
 * Carries out a previewed run in a fixed order: take the ledger lock, sweep what killed runs left
 * behind, recompute the preview and refuse unless it matches, then take every thread's writer
 * lock. With all locks held, it prepares each session file's rewrite and checks and updates every
 * index row inside an uncommitted transaction. One backup entry is saved before anything is
 * written. A migration writes the ledger next; then ApplyChanges writes the files and commits,
 * putting written files back on failure. A restore drops its threads from the ledger only after
 * that succeeds, and Held releases every lock on whichever return ends the run.
 */
#include "history/apply.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "core/format.h"
#include "core/path.h"
#include "core/strings.h"
#include "edit/file.h"
#include "history/lock.h"
#include "json/encode.h"
#include "platform/fs.h"
#include "steady/steady.h"

namespace quorvex::history {

const core::Error ErrBackup("无法创建会话的加密备份，已停止同步");
const core::Error ErrLedgerNotUpdated("会话归属已恢复，但同步记录未能更新，可重试撤回");
const core::Error ErrChangedAgain("会话文件有新变更，已保留加密备份和同步记录");

namespace {

namespace fs = std::filesystem;

// Permission bits SaveOwnership writes the ledger with: read and write for the owner only.
constexpr std::uint32_t kLedgerMode = 0600;

// What an apply holds, let go in the reverse order of taking: the thread locks last taken
// first, then the ledger lock.
struct Held {
  // Taken first in Apply and closed last by the destructor.
  std::unique_ptr<platform::LockFile> ledger;
  // Pushed in item order, so releasing from the back undoes them in reverse.
  std::vector<ThreadLock> threads;

  ~Held() {
    for (auto it = threads.rbegin(); it != threads.rend(); ++it) it->Release();
    detail::CloseLock(ledger);
  }
};

// Compares the three paths and the full candidate lists through their operator==; Count is not
// compared on its own.
bool SameRun(const Preview& a, const Preview& b) {
  return SamePath(a.home, b.home) && SamePath(a.state, b.state) && SamePath(a.ledger, b.ledger) &&
         a.items == b.items;
}

// The file with `data`, carrying its previewed access and modification time from the moment it
// is replaced: a run killed at any point leaves no file with the time of its write.
core::Status WriteBack(const detail::FileChange& change, std::string_view data) {
  // change.file.Time is read as nanoseconds and cast to the time point's own duration.
  const core::TimePoint t(std::chrono::duration_cast<core::TimePoint::duration>(
      std::chrono::nanoseconds(change.file.Time)));
  return steady::WriteFileWithTime(core::PathFromUtf8(change.file.Path), data, change.mode, t);
}

// Puts the written files back, last first; what cannot be put back is added to `cause`.
core::Error RollBack(core::Error cause, const std::vector<detail::FileChange>& changes,
                     std::size_t written) {
  // The cause stays first, so the joined error reports it before any rollback failure.
  std::vector<core::Error> errors{std::move(cause)};
  // `i-- > 0` visits written-1 down to 0 without unsigned wraparound: written 2 visits 1 then 0,
  // and written 0 visits nothing.
  for (std::size_t i = written; i-- > 0;) {
    const detail::FileChange& change = changes[i];
    auto now = platform::Fs().ReadFile(core::PathFromUtf8(change.file.Path));
    // A file that can't be read, or no longer holds exactly what this run wrote, was changed by
    // someone else, so it is left as it is.
    if (!now || *now != change.next) {
      errors.push_back(ErrChangedAgain);
      continue;
    }
    // The old bytes go back with the previewed time and mode, the same way the forward write went.
    if (auto s = WriteBack(change, change.old); !s) errors.push_back(s.error());
  }
  // Nothing failed while putting files back, so the cause is returned unwrapped.
  if (errors.size() == 1) return errors.front();
  return core::Error::Join(std::move(errors));
}

// The content of the file, checked to be exactly `expected`, as seen through the previewed
// identity (no link, same size and time).
core::Status Unchanged(const detail::FileChange& change) {
  // Any failure to open is reported as ErrChanged, not as its own error.
  auto file = change.file.Open();
  if (!file) return std::unexpected(ErrChanged);
  std::string content;
  // One byte past the previewed size: a file that grew fills all Size+1 bytes and fails the
  // compare without being read to its end. For Size 5000 the buffer holds 5001.
  content.resize(static_cast<std::size_t>(change.file.Size) + 1);
  std::size_t filled = 0;
  while (filled < content.size()) {
    auto n = (*file)->Read(std::span<char>(content.data() + filled, content.size() - filled));
    if (!n) return std::unexpected(ErrChanged);
    // End of file; a shorter file leaves filled below Size.
    if (*n == 0) break;
    filled += *n;
  }
  (void)(*file)->Close();  // only read: nothing to lose
  content.resize(filled);
  if (content != change.old) return std::unexpected(ErrChanged);
  return core::Ok();
}

}  // namespace

namespace detail {

// Built by hand: each element but the first is preceded by a comma, found by out holding more than
// "[". Strings pass through json::Quote; numbers are written bare.
std::string CandidatesJSON(const std::vector<Candidate>& items) {
  std::string out = "[";
  for (const Candidate& c : items) {
    if (out.size() > 1) out += ',';
    out += fmt::format(
        R"({{"ID":{},"RowID":{},"Row":{{"Provider":{},"Path":{},"Mode":{},"Updated":{}}},)"
        R"("File":{{"Path":{},"Size":{},"Time":{}}},"FileProvider":{}}})",
        json::Quote(c.ID), json::Quote(c.RowID), json::Quote(c.Row.Provider),
        json::Quote(c.Row.Path), json::Quote(c.Row.Mode), c.Row.Updated, json::Quote(c.File.Path),
        c.File.Size, c.File.Time, json::Quote(c.FileProvider));
  }
  return out + "]";
}

core::Status SaveOwnership(const fs::path& path, const Ledger& ledger) {
  json::Object members;
  // Only the File flag is written for each member.
  for (const auto& [id, owned] : ledger) members.emplace(id, json::Object{{"file", owned.File}});
  auto text = json::Encode(members);
  if (!text) return std::unexpected(text.error());
  return steady::WriteFile(path, *text, kLedgerMode);
}

core::Status ChangeThread(const core::Context& ctx, Transaction& tx, const std::string& rowID,
                          const std::string& previous, const std::string& next) {
  // The provider condition makes this a compare-and-set: a row no longer at `previous` matches
  // nothing.
  auto affected = tx.ExecContext(
      ctx, "UPDATE threads SET model_provider = ? WHERE id = ? AND model_provider = ?",
      {next, rowID, previous});
  if (!affected) return std::unexpected(affected.error());
  // Zero rows, meaning the row is gone or its provider moved, or more than one row, counts as
  // changed.
  if (*affected != 1) return std::unexpected(ErrChanged);
  return core::Ok();
}

core::Status ApplyChanges(const core::Context& ctx, const std::vector<FileChange>& changes,
                          Transaction* tx) {
  // Counts only fully written files, so a failure on file k puts back files k-1 down to 0.
  std::size_t written = 0;
  const auto fail = [&](core::Error err) -> core::Status {
    return std::unexpected(RollBack(std::move(err), changes, written));
  };
  for (const FileChange& change : changes) {
    // A cancellation is checked before each file, and it too puts back what was written.
    if (auto err = ctx.Err()) return fail(*err);
    if (auto s = Unchanged(change); !s) return fail(s.error());
    if (auto s = WriteBack(change, change.next); !s) return fail(s.error());
    ++written;
  }
  if (tx) {
    // The commit comes after every file is written, so a failed commit also puts the files back.
    if (auto s = tx->Commit(); !s) return fail(s.error());
  }
  return core::Ok();
}

}  // namespace detail

core::Result<int> Preview::Apply(const core::Context& ctx, const fs::path& codexHome,
                                 backup::Store& store, const Facilities& sys) const {
  // Returns before any folder or lock is made, so an empty run leaves nothing on disk.
  if (Count == 0) return 0;
  platform::FileSystem& files = platform::Fs();
  Held held;
  // The program's own folder: through a link, the ledger would land where the link leads.
  if (auto own = edit::RefuseLinkedFolder(ledger.parent_path(), "会话同步记录目录"); !own) {
    return std::unexpected(own.error());
  }
  if (auto made = files.MkdirAll(ledger.parent_path(), 0700); !made) {
    return std::unexpected(made.error());
  }
  // The copy keeps += from changing the member: the lock lives at the ledger path plus ".lock".
  auto ledgerLock = detail::LockFile(sys.locks, fs::path(ledger) += ".lock", true);
  if (!ledgerLock) return std::unexpected(ledgerLock.error());
  held.ledger = std::move(*ledgerLock);
  // What an earlier run that was killed left behind, now that no other run can be at work.
  detail::SweepThreadLocks(sys.locks, home);
  RemoveStaleSessionTemps(home);

  // Recomputed while holding the ledger lock; any difference from this preview refuses the run
  // before anything is locked or written.
  auto fresh = Prepare(ctx, codexHome, provider, restore, sys);
  if (!fresh) return std::unexpected(fresh.error());
  if (!SameRun(*fresh, *this)) return std::unexpected(ErrChanged);

  // A lock that can't be taken ends the run; Held lets go of those already taken.
  for (const Candidate& c : items) {
    auto lock = detail::HoldThread(sys.locks, home, c.ID);
    if (!lock) return std::unexpected(lock.error());
    held.threads.push_back(std::move(*lock));
  }
  auto owned = detail::LoadOwnership(ledger);
  if (!owned) return std::unexpected(owned.error());

  // A restore moves threads back to kOpenAI; a migration moves them to this preview's provider.
  const std::string target = restore ? std::string(kOpenAI) : provider;
  // The first backup file stands for the ledger, marked Internal, but holds the candidate list,
  // not the ledger's content.
  std::vector<backup::File> saved{{.Path = core::Utf8(ledger),
                                   .Existed = true,
                                   .Internal = true,
                                   .Data = detail::CandidatesJSON(items)}};
  std::vector<detail::FileChange> changes;
  for (const Candidate& c : items) {
    // A thread without a file, or whose file already names the target, needs no rewrite.
    if (c.File.Path.empty() || c.FileProvider == target) continue;
    auto rewritten = c.File.Rewrite(c.ID, c.FileProvider, target);
    if (!rewritten) return std::unexpected(core::Errorf("%s: %w", c.File.Path, rewritten.error()));
    auto info = files.Lstat(core::PathFromUtf8(c.File.Path));
    // A link or any non-regular file is refused; the permission bits are kept so the write-back
    // reuses them.
    if (!info || !info->IsRegular()) return std::unexpected(ErrChanged);
    saved.push_back({.Path = c.File.Path, .Existed = true, .Data = rewritten->old});
    changes.push_back(
        {c.File, std::move(rewritten->old), std::move(rewritten->next), info->mode & 0777});
  }

  auto statePath = detail::LookupState(home, sys.env);
  // An empty state path means there is no index, so no database or transaction is opened.
  if (!statePath || !SamePath(*statePath, state)) return std::unexpected(ErrChanged);
  std::unique_ptr<Database> db;
  std::unique_ptr<Transaction> tx;
  if (!state.empty()) {
    auto opened = detail::OpenState(state, true);
    if (!opened) return std::unexpected(opened.error());
    db = std::move(*opened);
    auto begun = db->Begin(ctx);
    if (!begun) return std::unexpected(begun.error());
    tx = std::move(*begun);
    auto rows = detail::ReadState(ctx, *tx);
    if (!rows) return std::unexpected(rows.error());
    for (const Candidate& c : items) {
      if (c.RowID.empty()) {
        // A candidate previewed without a row must still have none.
        if (rows->contains(c.ID)) return std::unexpected(ErrChanged);
        continue;
      }
      auto now = rows->find(c.RowID);
      // A missing row compares as a default Thread, so a vanished row differs from the previewed
      // one.
      if ((now == rows->end() ? Thread{} : now->second) != c.Row) {
        return std::unexpected(ErrChanged);
      }
      if (c.Row.Provider == target) continue;
      if (auto s = detail::ChangeThread(ctx, *tx, c.RowID, c.Row.Provider, target); !s) {
        return std::unexpected(s.error());
      }
    }
  }

  // Saved after every check and every uncommitted index update, before any ledger or file write.
  if (!store.Save(kBackupOwner, restore ? kReasonRestore : kReasonMigrate, std::move(saved))) {
    return std::unexpected(ErrBackup);
  }
  // A migration lists its threads before any change, so a later failure still leaves them for a
  // restore to find.
  if (!restore) {
    for (const Candidate& c : items) {
      Ownership& member = (*owned)[c.ID];
      // Once true the flag stays true; a thread without a file adds false unless it was already
      // marked.
      member.File = member.File || !c.File.Path.empty();
    }
    if (auto s = detail::SaveOwnership(ledger, *owned); !s) return std::unexpected(s.error());
  }
  if (auto s = detail::ApplyChanges(ctx, changes, tx.get()); !s) {
    return std::unexpected(s.error());
  }
  if (restore) {
    // Members are matched as the preview read them, folded to lower case.
    std::erase_if(*owned, [&](const auto& member) {
      // binary_search requires items ordered by ID; a member's key is lowered first, so an ID
      // stored in capitals still matches.
      return std::ranges::binary_search(items, core::AsciiLower(member.first), {}, &Candidate::ID);
    });
    if (auto s = detail::SaveOwnership(ledger, *owned); !s) {
      // Files and index are already changed, so the error carries Handled{Count} with both
      // ErrLedgerNotUpdated and the save failure; a later restore can still forget the threads.
      return std::unexpected(core::Error::WithPayload(ErrLedgerNotUpdated.Text(), Handled{Count},
                                                      {ErrLedgerNotUpdated, s.error()}));
    }
  }
  return Count;
}

}  // namespace quorvex::history
