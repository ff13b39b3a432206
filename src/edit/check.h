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

// The first document of a YAML text as libyaml's own loader reads it: mappings as objects keyed
// by their keys' text, sequences as arrays, every scalar as its text (aliases followed, no tags
// resolved, no merge keys applied). None when the text does not load, when a key is not a
// scalar, or when aliases expand beyond reason; an empty document gives an empty object.
std::optional<json::Value> LibyamlData(std::string_view text);

// `data` with each set path holding a marker and each deleted path removed (dotted paths,
// intermediate members made objects the way the editors make them).
json::Value Edited(json::Value data, const std::vector<std::string>& sets,
                   const std::vector<std::string>& deletes);

// A YAML edit of `before` that produced `after`: none when it kept the promise, else what broke.
std::optional<std::string> YAMLEdit(std::string_view before, const std::vector<KV>& sets,
                                    const std::vector<std::string>& deletes,
                                    std::string_view after);

}  // namespace quorvex::edit::check
