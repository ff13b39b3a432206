// Ownership records: the toolkit never overwrites or removes a value in a client's settings that
// it did not write itself. An adapter keeps, in one file of the data directory, the hash of each
// value it wrote and the value that stood there before, and stages that file together with the
// client's files, so the record and the edits it describes are written, backed up and restored
// as one unit. A value counts as the toolkit's only while the hash of what is in the file now
// equals the recorded one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agents/adapter.h"
#include "core/error.h"
#include "json/value.h"

namespace quorvex::agents::detail {

// The name of an ownership file: "<name>-<Hash of the cleaned key path>.json" in `folder`.
// Cleaning is lexical only, so another letter case or another location is another file.
std::filesystem::path ownershipPathInDir(const std::filesystem::path& folder, std::string_view name,
                                         const std::filesystem::path& keyPath);

// The ownership file of a client in the data directory: "<client id>-settings-<hash>.json".
core::Result<std::filesystem::path> providerOwnershipPath(const Deps& deps,
                                                          std::string_view clientID,
                                                          const std::filesystem::path& keyPath);

// The hash of a value as the toolkit writes it: Hash of its canonical compact JSON (members in
// sorted order, numbers read from a file kept as written); "" when it cannot be encoded.
std::string valueHash(const json::Value& value);

// The hash of the value at a dotted path of plain JSON text, re-encoded canonically; the hash of
// its raw text when that does not decode; "" when the path is absent (an explicit null has a
// hash).
std::string jsonValueHash(std::string_view plainJSON, std::string_view path);

// An adapter's record: a written path maps to the hash of the value written there, and
// "before:" + path to the JSON text of the value found there first ("" or no entry: none).
// Adapters may keep marker entries of their own.
class jsonOwnership : public json::StringMap {
 public:
  using json::StringMap::StringMap;

  // Written as one compact JSON object with sorted members ("{}" when empty); new files are
  // readable by the user only, since "before:" entries may hold a client's earlier settings.
  core::Status save(const std::filesystem::path& path) const;

  // The recorded hash of `path` equals the hash of what the plain JSON holds there now (so a
  // recorded "" matches an absent value).
  bool matches(std::string_view path, std::string_view plainJSON) const;
  // The recorded hash of `key` equals valueHash of `value`.
  bool matchesValue(std::string_view key, const json::Value& value) const;

  // Records that `written` replaced `before` (none: nothing was there). The first value the
  // toolkit ever replaced stays remembered while the current one is still the toolkit's own;
  // once somebody changed it, what they left becomes the value before.
  void rememberValue(std::string_view key, const std::optional<json::Value>& before,
                     const json::Value& written);

  // The remembered value before `key`, decoded; none when there is none or it does not decode.
  // Numbers keep their written digits, so a restore puts back exactly what the user had.
  std::optional<json::Value> previousValue(std::string_view key) const;
};

// The "before:" entry name of a key.
std::string beforeKey(std::string_view key);

// Reads an ownership file directly (not through the read cache): a missing file or JSON null is
// an empty record; a read error, a decoding error or anything but an object of texts is returned.
core::Result<jsonOwnership> loadJSONOwnership(const std::filesystem::path& path);

// A settings file read directly as plain JSON: byte-order mark dropped, comments and trailing
// commas blanked with every offset kept. A missing file gives "" and no error.
core::Result<std::string> readSettingsJSON(const std::filesystem::path& path);

}  // namespace quorvex::agents::detail
