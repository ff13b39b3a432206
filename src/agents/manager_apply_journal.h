// The journal of an apply: a small record in the data directory, flushed to the disk before the
// first file of a plan is written and removed once every file is written and flushed. A journal
// found at a start means that the apply was cut short by a crash or a power loss; the manager's
// Recover then puts each client that was not finished back as its backup entry holds it.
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

// One file of the plan: its hashes before and after (empty for a missing file) and its
// permission bits before, when it existed.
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
  // "records.json", which has no backup entry of its own: its content before (none when it did
  // not exist) and after.
  std::string recordsPath;
  std::optional<std::string> recordsOld;
  std::string recordsNew;
};

json::Value ToJSON(const ApplyJournal& journal);
core::Result<ApplyJournal> JournalFromJSON(const json::Value& value);

}  // namespace quorvex::agents::detail
