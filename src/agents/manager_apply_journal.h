// The journal of an apply: a small record in the data directory, flushed to the disk before the
// first file of a plan is written and removed once the plan is whole (every file written and
// flushed, or every file put back). A journal found at a start means that the apply was cut
// short by a crash or a power loss; the manager's Recover then puts every client back as its
// backup entry holds it. The journal only tells which apply that was: what it says of the files
// must agree with the sealed backup entries, and the records file is the data directory's own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "json/value.h"

namespace quorvex::agents::detail {

inline constexpr std::string_view kApplyJournalFile = "unfinished-apply.json";
// Where a journal that disagrees with the data directory is kept for a look, never acted on.
inline constexpr std::string_view kSetAsideJournalFile = "unfinished-apply.set-aside.json";
// The n-th name of a journal set aside, from 1: kSetAsideJournalFile, then
// "unfinished-apply.set-aside-2.json" and on, so that none set aside earlier is replaced.
std::string SetAsideJournalName(int n);

// One file of the plan: its hashes before and after (empty for a missing file) and its
// permission bits before, when it existed (used only to bring back a file the apply deleted).
struct JournalFile {
  std::string path;
  std::string oldHash;
  std::string newHash;
  std::uint32_t mode = 0;
};

// One client of the plan with files, and the backup entry that the apply saved for it.
struct JournalClient {
  std::string agent;
  std::string backup;
  std::vector<JournalFile> files;
};

struct ApplyJournal {
  std::vector<JournalClient> clients;
  // "records.json", which has no backup entry of its own: its path as the apply saw it (a start
  // uses the data directory's own), its content before (none when it did not exist) and after.
  std::string recordsPath;
  std::optional<std::string> recordsOld;
  std::string recordsNew;
};

json::Value ToJSON(const ApplyJournal& journal);
// The journal of a JSON object as ToJSON writes it; anything else was no apply's.
core::Result<ApplyJournal> JournalFromJSON(const json::Value& value);

}  // namespace quorvex::agents::detail
