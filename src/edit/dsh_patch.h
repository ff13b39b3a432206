// DeepSeek Harness patch files: a YAML document whose whole content is one list of entries, each
// naming its target by "id" and overriding settings under "config". Users keep comments and
// entries of their own in these files, so saving rewrites only the lines of the entries that
// were edited or deleted and appends new ones; every other byte (comments, blank lines, other
// entries, CR LF line ends, a byte-order mark, a "..." end line) stays as it was.
//
//   # my patches            # my patches
//   - id: a                 - id: a
//     config: {x: 1}   ->     config: {x: 2}     (entry "a" edited, "b" untouched)
//   - id: b  # mine         - id: b  # mine
//
// Entries that are edited or deleted must start in the first column. A rewritten file is parsed
// again before it is written; nothing is written when it would not hold one list.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "json/value.h"
#include "yaml/node.h"

namespace quorvex::edit {

// An entry found or made by DSHPatch::Entry: the list item and its "config" mapping (either may
// be absent).
struct DSHEntry {
  yaml::Node* item = nullptr;
  yaml::Node* config = nullptr;
};

// One patch file being edited during one staging run.
class DSHPatch {
 public:
  // The file's bytes as read, byte-order mark included.
  std::string raw;
  // The list's sequence node.
  yaml::Node* root = nullptr;
  // Items to rewrite (false) or to remove (true); the caller marks what it edited.
  std::unordered_map<const yaml::Node*, bool> changed;
  // New items to append, in the order made.
  std::vector<std::unique_ptr<yaml::Node>> added;

  // The item whose "id" is the text `id`, with its "config". Without `create` a missing item
  // gives two absent nodes; with it a new item {id} is appended to `added` and a missing config
  // is set to an empty mapping. Several items of the id "agent-default-model" give the last;
  // of any other id, an error.
  core::Result<DSHEntry> Entry(std::string_view id, bool create);

  // Writes the file when something was added or marked; see the top of this header.
  core::Status Save(const std::filesystem::path& path);

  DSHPatch() = default;
  DSHPatch(DSHPatch&&) = default;
  DSHPatch& operator=(DSHPatch&&) = default;

 private:
  friend core::Result<DSHPatch> ParseDSHPatch(std::string_view bytes);
  yaml::Stream stream_;
  std::unique_ptr<yaml::Node> emptyRoot_;  // the list of a file without a document
};

// The five refusals of the editor, compared by identity (the texts of the last two name the
// entry's id).
extern const core::Error ErrDSHNotList;
extern const core::Error ErrDSHFlowList;
extern const core::Error ErrDSHIndented;
extern const core::Error ErrDSHDuplicate;
extern const core::Error ErrDSHConfigNotMapping;

// The patch in `bytes` (a leading byte-order mark is skipped): an empty text or one without a
// document is an empty list; anything but exactly one document holding a list is refused.
core::Result<DSHPatch> ParseDSHPatch(std::string_view bytes);

// The patch file at `path` read through the editors' file layer (a missing file is empty).
core::Result<DSHPatch> ReadDSHPatch(const std::filesystem::path& path);

// Sets the key of a mapping to the node the YAML writer makes for `value` (keeping the comments
// of the value it replaces), appends it when the key is missing, or removes the key when there
// is no value. Maps come out with sorted keys; an empty map is a flow "{}", and what is later set
// inside a flow mapping stays in flow style.
core::Status DSHSet(yaml::Node& mapping, std::string_view key,
                    const std::optional<json::Value>& value);

// The value of the first key of a mapping whose text is `key`; nullptr when `node` is absent,
// not a mapping or lacks the key.
yaml::Node* DSHGet(yaml::Node* node, std::string_view key);

// The text of a string scalar (tag "!!str"); empty for any other node or none.
std::string DSHValue(const yaml::Node* node);

}  // namespace quorvex::edit
