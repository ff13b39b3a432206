/*
 * Builds the preview of a history migration: which Codex threads a run would move to the given
 * provider, or back to OpenAI on a restore, and how many are active, skipped or left for a later
 * run. Prepare resolves the home, the ledger path and the state database, and loads the ledger. It
 * reads the threads table when the database opens, then hands everything to Collect. Collect
 * gathers ids from scanned session files and table rows, or from ledger names on a restore. Each
 * id passes Classifier, then the activity checks, then the per-run limits, filling preview.items
 * and the counters. Session files are scanned once, into the Rollouts map the Classifier reads.
 */
#include "history/preview.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "appdata/appdata.h"
#include "core/clock.h"
#include "core/path.h"
#include "core/strings.h"
#include "history/lock.h"
#include "json/decode.h"
#include "lazyre/lazyre.h"
#include "plan/plan.h"
#include "platform/fs.h"

namespace quorvex::history {

namespace {

namespace fs = std::filesystem;

// Case-insensitive, although Collect matches lower-cased row ids and ledger names as written.
const lazyre::RE kUUID =
    lazyre::New("(?i)^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");

const core::Error ErrBadLedger("工具箱的会话同步记录无法读取");
const core::Error ErrDuplicateRow("Codex 会话索引存在重复编号");

constexpr std::string_view kPaginated = "paginated";
constexpr std::string_view kLegacy = "legacy";
// A row updated, or a file modified, within the last 60 seconds makes a thread active.
constexpr auto kActiveWindow = std::chrono::seconds(60);

// Where one thread ends up in the run.
enum class Verdict { kCandidate, kPassOver, kSkip };

// The classification of one thread, short of activity and limits.
struct Classifier {
  const Preview& preview;
  const Rollouts& files;
  const Ledger& ledger;

  // Fills c.File and c.FileProvider when the thread needs its file. For a migration to P: an
  // OpenAI legacy row whose file says OpenAI is a candidate. A row on P that the ledger records is
  // passed over, as it is not from OpenAI. A row on a third provider is passed over, or skipped on
  // a restore.
  Verdict Classify(Candidate& c, const Thread* row, const Ownership* owned) const {
    const std::string_view p = preview.provider;
    const bool restore = preview.restore;
    // Threads that are not ours are left alone silently in a migration, but counted as skipped on
    // a restore.
    const Verdict other = restore ? Verdict::kSkip : Verdict::kPassOver;
    const auto ours = [&](std::string_view provider) {
      // A provider is ours when it is OpenAI, or when it is the target provider and the ledger
      // records the thread.
      return provider == kOpenAI || (owned && provider == p);
    };
    if (row && !ours(row->Provider)) return other;
    const std::string_view mode = row ? std::string_view(row->Mode) : std::string_view();
    // A paginated row bypasses the file checks, so its FileProvider stays empty and only the row's
    // provider decides.
    if (mode != kPaginated) {
      // An unknown mode is skipped; only empty and legacy go on to the file checks.
      if (!mode.empty() && mode != kLegacy) return Verdict::kSkip;
      auto found = files.find(c.ID);
      if (found == files.end() || found->second.Path.empty()) return Verdict::kSkip;
      c.File = found->second;
      if (c.File.Size > kMaxFileSize) return Verdict::kSkip;
      // A restore without a row needs the ledger to say the file was moved.
      if (restore && !row && !(owned && owned->File)) return Verdict::kSkip;
      if (row && !row->Path.empty() &&
          !detail::MatchesRollout(core::PathFromUtf8(c.File.Path), core::PathFromUtf8(row->Path))) {
        return Verdict::kSkip;
      }
      auto provider = c.File.Provider(c.ID);
      if (!provider) return Verdict::kSkip;
      c.FileProvider = std::move(*provider);
      // A file on another provider with no row is passed over in a migration; with a row, or on a
      // restore, it is skipped.
      if (!ours(c.FileProvider)) return row || restore ? Verdict::kSkip : Verdict::kPassOver;
    }
    if (restore) return Verdict::kCandidate;
    // In a migration, only threads whose row or file is on OpenAI are candidates.
    const bool fromOpenAI = (row && row->Provider == kOpenAI) || c.FileProvider == kOpenAI;
    return fromOpenAI ? Verdict::kCandidate : Verdict::kPassOver;
  }

  // Whether the apply can read what it must of a chosen thread: a damaged file it would have to
  // rewrite is skipped here rather than stop every run at the apply. Asked only within the run's
  // limits, since it reads a compressed file to its end.
  bool Rewritable(const Candidate& c) const {
    const std::string_view target = preview.restore ? kOpenAI : preview.provider;
    // No file, or a file already on the target provider, needs no rewrite and so no content check.
    return c.File.Path.empty() || c.FileProvider == target || c.File.CheckContent();
  }
};

}  // namespace

json::Value ToJSON(const Summary& s) {
  return json::Object{
      {"count", s.Count}, {"active", s.Active}, {"skipped", s.Skipped}, {"remaining", s.Remaining}};
}

core::Result<Preview> Prepare(const core::Context& ctx, const fs::path& home,
                              std::string_view provider, bool restore, const Facilities& sys) {
  Preview preview;
  preview.provider = std::string(provider);
  preview.restore = restore;
  auto absolute = detail::AbsoluteDir(home);
  if (!absolute) return std::unexpected(absolute.error());
  preview.home = std::move(*absolute);
  auto dataDir = appdata::Dir(sys.env, sys.folders);
  if (!dataDir) return std::unexpected(dataDir.error());
  preview.ledger = detail::LedgerPath(*dataDir, preview.home);
  auto state = detail::LookupState(preview.home, sys.env);
  if (!state) return std::unexpected(state.error());
  preview.state = std::move(*state);
  auto ledger = detail::LoadOwnership(preview.ledger);
  if (!ledger) return std::unexpected(ledger.error());
  // Nothing was ever moved: the database and the session files are not even looked at.
  if (restore && ledger->empty()) return preview;

  auto db = detail::OpenState(preview.state, false);
  if (!db) return std::unexpected(db.error());
  std::optional<Threads> rows;
  // When OpenState gives no handle, rows stays empty and Collect receives null, working from files
  // and the ledger alone.
  if (*db) {
    auto read = detail::ReadState(ctx, **db);
    if (!read) return std::unexpected(read.error());
    rows = std::move(*read);
    // The database is closed before the scan, once its rows are read.
    db->reset();
  }
  if (auto s = detail::Collect(ctx, preview, rows ? &*rows : nullptr, *ledger, sys); !s) {
    return std::unexpected(s.error());
  }
  return preview;
}

namespace detail {

fs::path LedgerPath(const fs::path& dataDir, const fs::path& home) {
  // Letter case is folded so that two spellings of one home share their ledger.
  return dataDir / core::PathFromUtf8(kLedgerFolder) /
         core::PathFromUtf8(plan::Hash(core::AsciiLower(core::Utf8(home))) + ".json");
}

core::Result<Ledger> LoadOwnership(const fs::path& path) {
  auto data = platform::Fs().ReadFile(path);
  if (!data) {
    // A missing ledger is an empty one; any other read error is returned.
    if (platform::IsNotFound(data.error())) return Ledger{};
    return std::unexpected(data.error());
  }
  auto decoded = json::Decode(*data);
  const json::Object* members = decoded ? decoded->AsObject() : nullptr;
  if (!members) return std::unexpected(ErrBadLedger);
  Ledger ledger;
  for (const auto& [id, value] : *members) {
    // Each member must be an object, and "file", when present, must be a boolean. Otherwise the
    // whole ledger is rejected, while a member without "file" keeps Ownership's default.
    if (!value.AsObject()) return std::unexpected(ErrBadLedger);
    Ownership owned;
    if (const json::Value* file = value.Find("file")) {
      const bool* flag = file->Get<bool>();
      if (!flag) return std::unexpected(ErrBadLedger);
      owned.File = *flag;
    }
    ledger.emplace(id, owned);
  }
  return ledger;
}

bool MatchesRollout(const fs::path& found, const fs::path& recorded) {
  if (SamePath(found, recorded)) return true;
  const auto unzipped = [](const fs::path& p) {
    // With no argument, replace_extension drops .zst, so x.jsonl.zst compares as x.jsonl.
    return p.extension() == ".zst" ? fs::path(p).replace_extension() : p;
  };
  if (!SamePath(unzipped(found), unzipped(recorded))) return false;
  auto there = platform::Fs().Lstat(recorded);
  // Only a definite not-found at the recorded path accepts the other spelling; if something is
  // there, or Lstat fails otherwise, they do not match.
  return !there && platform::IsNotFound(there.error());
}

core::Status Collect(const core::Context& ctx, Preview& preview, const Threads* rows,
                     const Ledger& ledger, const Facilities& sys) {
  auto files = ScanRollouts(preview.home);
  if (!files) return std::unexpected(files.error());

  std::map<std::string, std::string, std::less<>> index;  // lower-case id -> id as spelled
  if (rows) {
    for (const auto& [id, row] : *rows) {
      std::string lower = core::AsciiLower(id);
      if (!kUUID.MatchString(lower)) continue;
      // Non-UUID row ids are ignored. Two rows whose ids differ only in letter case fold to one
      // key and fail the whole preview.
      if (!index.emplace(std::move(lower), id).second) {
        return std::unexpected(ErrDuplicateRow);
      }
    }
  }

  // Each id with the name it has in the ledger (a restore examines the ledger's names as written).
  std::map<std::string, std::string> ids;
  // A restore examines only ledger entries; a migration examines every scanned file and every
  // indexed row.
  if (preview.restore) {
    for (const auto& [name, owned] : ledger) {
      if (kUUID.MatchString(name)) ids.emplace(core::AsciiLower(name), name);
    }
  } else {
    for (const auto& [id, file] : *files) ids.emplace(id, id);
    for (const auto& [id, spelled] : index) ids.emplace(id, id);
  }

  // One cutoff in two units: milliseconds for row times, nanoseconds for file times. With the
  // clock at 10:00:00, anything after 09:59:00 is active.
  const core::TimePoint cutoff = sys.clock.Now() - kActiveWindow;
  const std::int64_t cutoffMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(cutoff.time_since_epoch()).count();
  const std::int64_t cutoffNs = core::UnixNanos(cutoff);
  const Classifier classifier{preview, *files, ledger};
  std::int64_t total = 0;
  for (const auto& [id, name] : ids) {
    // Cancellation is checked before each thread.
    if (auto err = ctx.Err()) return std::unexpected(*err);
    Candidate c;
    c.ID = id;
    const Thread* row = nullptr;
    if (auto spelled = index.find(id); spelled != index.end()) {
      c.RowID = spelled->second;
      // rows is non-null here, because index is filled only from rows.
      c.Row = rows->find(spelled->second)->second;
      row = &c.Row;
    }
    // On a restore, name is the ledger's own spelling; in a migration it is the id as collected.
    auto member = ledger.find(name);
    const Ownership* owned = member == ledger.end() ? nullptr : &member->second;

    const Verdict verdict = classifier.Classify(c, row, owned);
    if (verdict == Verdict::kSkip) ++preview.Skipped;
    if (verdict != Verdict::kCandidate) continue;

    auto found = files->find(id);
    const bool fileRecent = found != files->end() && found->second.Time > cutoffNs;
    // ThreadBusy is asked only when neither time shows recent activity, and it counts an
    // unverifiable lock as active.
    if ((row && row->Updated > cutoffMs) || fileRecent ||
        detail::ThreadBusy(sys.locks, preview.home, id)) {
      ++preview.Active;
      continue;
    }
    // A paginated candidate without a file costs no bytes toward the limit.
    const std::int64_t size = c.File.Path.empty() ? 0 : c.File.Size;
    // The byte check runs per thread: with 10 bytes left, a 20-byte file counts as remaining,
    // while a later 5-byte file is still taken.
    if (preview.items.size() < kMaxThreads && total + size <= kMaxRunBytes) {
      if (!classifier.Rewritable(c)) {
        // A thread that fails the content check is skipped, and its bytes do not count toward the
        // total.
        ++preview.Skipped;
        continue;
      }
      total += size;
      preview.items.push_back(std::move(c));
    } else {
      ++preview.Remaining;
    }
  }
  preview.Count = static_cast<int>(preview.items.size());
  return core::Ok();
}

}  // namespace detail
}  // namespace quorvex::history
