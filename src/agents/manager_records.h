// What the agent manager shows and keeps: the previews sent to the user interface, and
// "records.json" in the data directory, which tells per client what the toolkit last did to its
// configuration (an import with the key's hash and a snapshot, an official restore, a backup
// restore).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/agent.h"
#include "core/clock.h"
#include "core/error.h"
#include "json/value.h"
#include "plan/diff.h"
#include "platform/environment.h"

namespace quorvex::agents {

// One file of a preview: its line difference, or only a summary of its sizes.
struct FilePreview {
  std::string Path;
  // The file existed before.
  bool Existed = false;
  // The change deletes the file.
  bool Remove = false;
  // Absent when a summary is shown instead.
  std::optional<std::vector<plan::Line>> Lines;
  // Empty when lines are shown.
  std::string Summary;
  // Other users can read the file, which is to hold the key: the change takes their read access
  // away (the official restore gives it back). In JSON "makesPrivate": true, only when set.
  bool MakesPrivate = false;
  // The restore sets the file's permission bits back to those it had before (an import took
  // others' read access away); that may be all it changes, the bytes being the saved ones
  // already. In JSON "restoresMode": true, only when set.
  bool RestoresMode = false;
  bool operator==(const FilePreview&) const = default;
};

// What one client's plan would change.
struct Preview {
  // The pending preview's id; empty inside a batch, which carries it itself.
  std::string ID;
  std::string Agent;
  std::string Name;
  // Empty when nothing visible changes.
  std::vector<FilePreview> Files;
  // Applying updates "records.json" although no file shown changes.
  bool RecordOnly = false;
  std::vector<std::string> SkippedModels;
  std::vector<ModelConflict> ModelConflicts;
  bool operator==(const Preview&) const = default;
};

// The preview of an import into several clients, one per target in target order.
struct BatchPreview {
  std::string ID;
  std::vector<Preview> Agents;
  bool operator==(const BatchPreview&) const = default;
};

// What the toolkit last did to one client's configuration.
struct Record {
  // "import", "official" or "restore".
  std::string Reason;
  // KeyHash of the imported key; empty when no key was involved.
  std::string KeyHash;
  // When it was applied, in UTC.
  core::TimePoint At;
  std::optional<ImportSnapshot> Import;
  bool operator==(const Record&) const = default;
};

using RecordMap = std::map<std::string, Record, std::less<>>;

// The name of the records file in the data directory.
inline constexpr std::string_view kRecordsFile = "records.json";
// The path under which a backup entry keeps the client's record from before the backup, as an
// internal file; restoring the entry brings that record back.
inline constexpr std::string_view kImportRecordPath = "toolkit:import-record";

// The first 8 bytes of the SHA-256 of the key, as 16 lowercase hexadecimal digits: names a key
// in "records.json" without storing it.
std::string KeyHash(std::string_view key);

// "records.json" of the data directory. A missing or unreadable file is an empty map; records
// that do not decode are left out.
RecordMap Records(const platform::Environment& env = platform::SystemEnvironment(),
                  const platform::Folders& folders = platform::SystemFolders());

// The records of a "records.json" text: text that is not a JSON object (or is null) gives an
// empty map, members that are not records are left out.
RecordMap DecodeRecords(std::string_view text);
// One record as it was stored; any member of the wrong kind is an error.
core::Result<Record> DecodeRecord(const json::Value& value);

// "records.json" as it is written: the client ids in sorted order, indented by two spaces, with
// one final line end.
core::Result<std::string> EncodeRecords(const RecordMap& records);

// The JSON forms, with the member names and order the user interface and "records.json" use:
// "reason", "keyHash", "at" (RFC 3339 in UTC), then "import" when there is one.
json::Value ToJSON(const Record& record);
// "id" (left out when empty), "agent", "name", "files", then "recordOnly", "skippedModels" and
// "modelConflicts" when set.
json::Value ToJSON(const Preview& preview);
// "id", "agents".
json::Value ToJSON(const BatchPreview& batch);
// "path", "existed", "remove", "lines" (null with a summary) with "kind" and "text", "summary".
json::Value ToJSON(const FilePreview& file);

}  // namespace quorvex::agents
