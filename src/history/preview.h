// Moving stored Codex conversations between model providers: the preview. A migration moves the
// threads Codex lists under its built-in provider "openai" to the relay's provider, in the
// session files and in the state database's index; a restore moves the threads that migrations
// moved (the ledger remembers them) back. Prepare classifies every thread and returns the counts
// for the user and the ordered list of threads the run will change; it changes nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "backup/store.h"
#include "core/clock.h"
#include "core/context.h"
#include "core/error.h"
#include "history/rollout.h"
#include "history/state.h"
#include "json/value.h"
#include "platform/environment.h"
#include "platform/filelock.h"

namespace quorvex::history {

inline constexpr std::string_view kOpenAI = "openai";
// Per run.
inline constexpr std::size_t kMaxThreads = 200;
inline constexpr std::int64_t kMaxRunBytes = 96 << 20;

// The counts shown to the user.
struct Summary {
  int Count = 0;      // threads this run changes
  int Active = 0;     // eligible, but in use or changed in the last 60 seconds
  int Skipped = 0;    // cannot be changed safely
  int Remaining = 0;  // eligible, left for a later run by the per-run limits

  bool operator==(const Summary&) const = default;
};
// "count", "active", "skipped", "remaining".
json::Value ToJSON(const Summary& summary);

// One thread of a run.
struct Candidate {
  std::string ID;     // lower case
  std::string RowID;  // as the database spells it; empty without a row
  Thread Row;
  Rollout File;  // the session file to rewrite; empty when none is needed
  std::string FileProvider;

  bool operator==(const Candidate&) const = default;
};

// What the ledger remembers of a moved thread.
struct Ownership {
  bool File = false;  // it had a session file when it was moved
  bool operator==(const Ownership&) const = default;
};
using Ledger = std::map<std::string, Ownership, std::less<>>;

// The program's facilities a run uses; the real ones by default.
struct Facilities {
  platform::FileLocks& locks = platform::SystemFileLocks();
  core::Clock& clock = core::SystemClock();
  const platform::Environment& env = platform::SystemEnvironment();
  const platform::Folders& folders = platform::SystemFolders();
};

struct Preview : Summary {
  std::filesystem::path home;    // absolute, links resolved
  std::filesystem::path state;   // the state database; empty when none
  std::filesystem::path ledger;  // the ledger file
  std::string provider;          // the relay's provider id
  bool restore = false;
  std::vector<Candidate> items;  // ascending by id

  // Carries out the run (see apply.h): the number of threads handled.
  core::Result<int> Apply(const core::Context& ctx, const std::filesystem::path& home,
                          backup::Store& store, const Facilities& sys = {}) const;
};

// The preview of a migration to `provider`, or of the restore of what migrations moved.
core::Result<Preview> Prepare(const core::Context& ctx, const std::filesystem::path& home,
                              std::string_view provider, bool restore, const Facilities& sys = {});

namespace detail {

inline constexpr std::string_view kLedgerFolder = "codex-history";

// The ledger of a Codex home (absolute) in the data directory `dataDir`.
std::filesystem::path LedgerPath(const std::filesystem::path& dataDir,
                                 const std::filesystem::path& home);

// The ledger; empty when the file is missing.
core::Result<Ledger> LoadOwnership(const std::filesystem::path& path);

// Whether the session file found is the one the row records, also after Codex compressed or
// decompressed it (the recorded one is then gone).
bool MatchesRollout(const std::filesystem::path& found, const std::filesystem::path& recorded);

// Fills the counts and the list from the rows (none without a database) and the ledger.
core::Status Collect(const core::Context& ctx, Preview& preview, const Threads* rows,
                     const Ledger& ledger, const Facilities& sys);

}  // namespace detail
}  // namespace quorvex::history
