// What the editors promise, checked from outside: an accepted edit reads back, with the
// project's reader and with an independent one (libyaml, toml++), as the old data with exactly
// the requested change. The tests, the regression corpora and the fuzz targets share these
// checks, so a finding of a fuzzer stays fixed under every build.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edit/kv.h"
#include "json/value.h"

namespace quorvex::edit::check {

// Plain values equal, a NaN equal to a NaN (which == does not give).
bool SameData(const json::Value& a, const json::Value& b);

// The first document of a YAML text as libyaml's own loader reads it: mappings as objects keyed
// by their keys' text (a plain null key as "null"), sequences as arrays, every scalar as its text
// (a plain null as ""; aliases followed, no tags resolved, no merge keys applied). None when the
// text does not load, when a key is not a scalar, or when aliases expand beyond reason; an empty
// document gives an empty object.
std::optional<json::Value> LibyamlData(std::string_view text);

// `data` with each set path holding a marker and each deleted path removed (dotted paths,
// intermediate members made objects the way the editors make them).
json::Value Edited(json::Value data, const std::vector<std::string>& sets,
                   const std::vector<std::string>& deletes);

// A YAML edit of `before` that produced `after`: none when it kept the promise, else what broke.
// A single set of a scalar to a scalar leaves the bytes before its key's line and after the old
// value's last line as they were.
std::optional<std::string> YAMLEdit(std::string_view before, const std::vector<KV>& sets,
                                    const std::vector<std::string>& deletes,
                                    std::string_view after);

// A JSON or JSONC edit (PatchJSON) of `before` that produced `after`: checked where `before`
// reads as JSON and the edited paths lead through objects only.
std::optional<std::string> JSONEdit(std::string_view before, const std::vector<KV>& sets,
                                    const std::vector<std::string>& deletes,
                                    std::string_view after);

// A TOML name as the editors take it and the key parts it stands for.
struct TOMLName {
  std::string written;
  std::vector<std::string> parts;
};
// Names of tables and keys as clients write them, bare, dotted and quoted.
const std::vector<TOMLName>& TOMLTableNames();
const std::vector<TOMLName>& TOMLKeyNames();

// One TOML edit: a key of a table set to `value` or removed (none), or the whole table removed.
struct TOMLChange {
  std::vector<std::string> table;
  std::vector<std::string> key;
  const json::Value* value = nullptr;
  bool wholeTable = false;
};

// A TOML edit of `before` that produced `after`, read with toml++: everything outside the
// edited key (or table) as it was, a set key holding the value; a set of a scalar to a scalar
// rewrites only the lines from its key to the old value's end (and may end the text with a line
// end).
std::optional<std::string> TOMLEdit(std::string_view before, const TOMLChange& change,
                                    std::string_view after);

}  // namespace quorvex::edit::check
