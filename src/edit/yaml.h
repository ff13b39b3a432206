// Reading and editing clients' YAML files: one scalar read at a dotted key, values set and keys
// deleted at dotted keys. Everything else of the file stays as it was: other keys in their
// order, comments with the nodes they belong to, node styles, indentation, blank lines, line
// ends and a byte-order mark. New keys follow the existing ones and are quoted where they would
// read as something other than text. A rewrite is checked before it is written: it must parse
// again and read back as exactly the old data with the edits made, or nothing is written.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "edit/kv.h"
#include "yaml/node.h"

namespace quorvex::edit {

// "top level is not a YAML mapping" (for editing with "line %d: " in front).
extern const core::Error ErrYAMLNotMapping;
// "expected a single YAML document": a later document of the file holds data.
extern const core::Error ErrYAMLDocuments;
// The rewritten text would read back as other data than the edits make; it is not written.
extern const core::Error ErrYAMLUnintended;

// What the read cache keeps of a YAML file for reading (kind "yaml root"): the node kinds,
// scalar texts and children of the first document's top mapping; a mapping's keys keep only
// their kind and text.
struct YamlLook {
  yaml::Kind kind = yaml::Kind::kScalar;
  std::string value;
  std::vector<YamlLook> content;
};

// The cache's parse step: none for a file that is empty, blank or whose first document has no
// content; the error ErrYAMLNotMapping when its top node is not a mapping.
core::Result<std::optional<YamlLook>> ParseYamlLook(std::string_view bytes);

// The text of the scalar at a dotted key ("a.b": key b of the mapping under key a), as written
// (digits of a number, the literal text of a null). None when the file is missing, unreadable
// or unparsable, has no mapping at its top, or the key leads to no scalar. Never fails.
std::optional<std::string> GetYAML(const std::filesystem::path& path, std::string_view key);

// Sets each path in order (a missing file is created), then writes the file once.
core::Status SetYAML(const std::filesystem::path& path, const std::vector<KV>& kvs);

// Removes each key with its value; writes the file once when anything was removed.
core::Status DelYAML(const std::filesystem::path& path, const std::vector<std::string>& keys);

// The same edits in memory on a file's text (without a byte-order mark): the sets, then the
// deletes. The result is the text to write (untouched bytes as they were, new lines ending as
// most lines of the text do), or the text unchanged when nothing was set or removed; errors
// carry no file path.
core::Result<std::string> PatchYAML(std::string_view text, const std::vector<KV>& kvs,
                                    const std::vector<std::string>& deletes);

// PatchYAML reading and checking the whole text, also where the edits fall in one top-level
// entry, which PatchYAML edits on its own: what PatchYAML must give, byte for byte.
core::Result<std::string> PatchWholeYAML(std::string_view text, const std::vector<KV>& kvs,
                                         const std::vector<std::string>& deletes);

}  // namespace quorvex::edit
