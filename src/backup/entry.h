// Backup entries: what one backup holds, as kept in its "manifest.json" and sent to the user
// interface.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/error.h"
#include "json/value.h"

namespace quorvex::backup {

// One saved file of an entry.
struct File {
  // The saved file's path, or a key of the program's own ("toolkit:import-record").
  std::string Path;
  // Whether the file existed; restoring the entry deletes a file that did not.
  bool Existed = false;
  // The lowercase hexadecimal SHA-256 of the plain content.
  std::string Hash;
  // The name of the encrypted content inside the entry's folder.
  std::string Blob;
  // One of the program's own files, left out of what the user is shown.
  bool Internal = false;
  // The file's permission bits, kept when the change took some of them away, so that a restore
  // puts them back; 0 when not kept.
  std::uint32_t Mode = 0;
  // The plain content: given to Save, filled by Load, never written to the manifest.
  std::string Data;
};

struct Entry {
  // The entry id, also the name of its folder.
  std::string ID;
  // The client id, or another owner ("codex-history").
  std::string Agent;
  // UTC, in whole microseconds.
  core::TimePoint Created;
  // The first entry of its owner; never pruned.
  bool Baseline = false;
  std::string Reason;
  std::vector<File> Files;
};

// The entry as JSON: "id", "agent", "created" (RFC 3339 in UTC), "baseline", "reason" and
// "files" with "path", "existed", "hash", "blob", "internal" and "mode" (each of the last two
// only when set). No content.
json::Value ToJSON(const Entry& entry);
// An entry read back from ToJSON's form; missing members keep their zero values.
core::Result<Entry> EntryFromJSON(const json::Value& value);

// RFC 3339 in UTC with "Z", the fraction of the second without trailing zeros (none when zero).
std::string FormatTime(core::TimePoint t);
// RFC 3339 with "Z" or a numeric offset, and a fraction of up to nine digits.
core::Result<core::TimePoint> ParseTime(std::string_view text);

}  // namespace quorvex::backup
