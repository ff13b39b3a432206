// Reading and editing clients' JSON and JSON-with-comments files in place: only the bytes of the
// member or value concerned change; comments, blank lines, member order, indentation, trailing
// commas, line ends and a byte-order mark stay as they were (lone commas, which no value
// precedes, are dropped). A new member is laid out in the file's own indentation, and no write
// turns a valid file into an invalid one.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "edit/json_text.h"
#include "edit/kv.h"

namespace quorvex::edit {

// The plain-JSON view of a JSON or JSONC file through the read cache (kind "plain json"): the
// byte-order mark removed, comments and trailing commas as spaces, offsets kept. A missing file
// gives nullptr and no error. The bytes are shared by every reader.
core::Result<std::shared_ptr<const std::string>> JSONHeld(const std::filesystem::path& path);

struct Got {
  std::string text;
  bool found = false;
};

// The value at a dotted path as text: a string's content, "true" or "false", "" for null, a
// number's text (an integer's digits, another number in plain decimal), an object's or array's
// JSON. Never fails: a missing, empty or unreadable file or an absent value is not found.
Got GetJSON(const std::filesystem::path& path, std::string_view query);

// Sets each path in order; a missing or blank file starts as "{}".
core::Status SetJSON(const std::filesystem::path& path, const std::vector<KV>& kvs);

// Adds members to the object at `objectPath`, each `KV` path a member name in path syntax: the
// same file as SetJSON of "<objectPath>.<name>" for each in order (so the last given comes
// first), made in one pass when the object exists and has none of the names yet.
core::Status AddJSONMembers(const std::filesystem::path& path, std::string_view objectPath,
                            const std::vector<KV>& members);

// Deletes each member; writes only when something was deleted. A missing or blank file is fine.
core::Status DelJSON(const std::filesystem::path& path, const std::vector<std::string>& paths);

// The same edits in memory: the sets, then the deletes; errors carry no file path.
core::Result<std::string> PatchJSON(std::string_view data, const std::vector<KV>& kvs,
                                    const std::vector<std::string>& deletes);

}  // namespace quorvex::edit
