/*
 * Builds ownership file paths and value hashes, and loads, saves and queries the per-client map of
 * what the toolkit wrote. Hashes come from re-encoding values canonically, so layout, member order
 * and escapes in a client's file do not count as changes. rememberValue and the match checks
 * compare these hashes, and previousValue decodes the "before:" entries kept beside them. Files
 * are read directly through the platform file system, where a missing file reads as empty.
 */
#include "agents/json_ownership.h"

#include "appdata/appdata.h"
#include "core/format.h"
#include "core/path.h"
#include "edit/file.h"
#include "json/decode.h"
#include "json/encode.h"
#include "json/jsonc.h"
#include "json/query.h"
#include "plan/plan.h"
#include "plan/stage.h"
#include "platform/fs.h"

namespace quorvex::agents::detail {
namespace {}  // namespace

std::filesystem::path ownershipPathInDir(const std::filesystem::path& folder, std::string_view name,
                                         const std::filesystem::path& keyPath) {
  // The path is cleaned and converted to UTF-8 before hashing, so "x/.." and trailing separators
  // name the same file, while another letter case does not.
  const std::string hash = plan::Hash(core::Utf8(plan::Clean(keyPath)));
  return folder / core::PathFromUtf8(core::Sprintf("%s-%s.json", name, hash));
}

core::Result<std::filesystem::path> providerOwnershipPath(const Deps& deps,
                                                          std::string_view clientID,
                                                          const std::filesystem::path& keyPath) {
  auto dir = appdata::Dir(deps.env, deps.folders);
  if (!dir) return std::unexpected(dir.error());
  // An error locating the data directory is passed on unchanged.
  return ownershipPathInDir(*dir, std::string(clientID) + "-settings", keyPath);
}

std::string valueHash(const json::Value& value) {
  auto encoded = json::Encode(value);
  return encoded ? plan::Hash(*encoded) : std::string();
}

std::string jsonValueHash(std::string_view plainJSON, std::string_view path) {
  auto found = json::Query(plainJSON, path);
  // An absent path hashes to "", which lets matches treat a recorded "" as an absent value.
  if (!found) return "";
  auto decoded = json::Decode(found->raw);
  if (decoded) {
    // Decoding and then encoding makes member order and escapes irrelevant while keeping number
    // digits, so 1.50 and 1.5 hash differently.
    if (auto encoded = json::Encode(*decoded)) return plan::Hash(*encoded);
  }
  // Text that does not decode is hashed as written.
  return plan::Hash(found->raw);
}

std::string beforeKey(std::string_view key) { return "before:" + std::string(key); }

core::Status jsonOwnership::save(const std::filesystem::path& path) const {
  // The map is encoded as an object of texts, the shape loadJSONOwnership accepts.
  auto encoded = json::Encode(json::Value(static_cast<const json::StringMap&>(*this)));
  if (!encoded) return std::unexpected(encoded.error());
  return edit::WriteAtomic(path, *encoded,
                           {.newFileMode = platform::kPrivateFile, .links = edit::Links::kReplace});
}

bool jsonOwnership::matches(std::string_view path, std::string_view plainJSON) const {
  auto it = find(path);
  return it != end() && it->second == jsonValueHash(plainJSON, path);
}

bool jsonOwnership::matchesValue(std::string_view key, const json::Value& value) const {
  auto it = find(key);
  return it != end() && it->second == valueHash(value);
}

void jsonOwnership::rememberValue(std::string_view key, const std::optional<json::Value>& before,
                                  const json::Value& written) {
  // The before entry is rewritten only when what stood there is not the toolkit's last write; an
  // absent before is compared as null.
  if (!matchesValue(key, before.value_or(nullptr))) {
    const std::string name = beforeKey(key);
    // The entry is erased first, so an absent before leaves no stale entry behind for a restore to
    // read.
    erase(name);
    if (before) {
      if (auto encoded = json::Encode(*before)) insert_or_assign(name, *encoded);
    }
  }
  // The written hash is recorded on every call, after the check above has read the previous hash.
  insert_or_assign(std::string(key), valueHash(written));
}

std::optional<json::Value> jsonOwnership::previousValue(std::string_view key) const {
  auto it = find(beforeKey(key));
  // An empty entry means nothing stood there.
  if (it == end() || it->second.empty()) return std::nullopt;
  auto decoded = json::Decode(it->second);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

core::Result<jsonOwnership> loadJSONOwnership(const std::filesystem::path& path) {
  auto data = platform::Fs().ReadFile(path);
  if (!data) {
    if (platform::IsNotFound(data.error())) return jsonOwnership{};
    return std::unexpected(data.error());
  }
  auto decoded = json::Decode(*data);
  if (!decoded) return std::unexpected(decoded.error());
  // A file holding JSON null counts as an empty record.
  if (decoded->IsNull()) return jsonOwnership{};
  const json::Object* object = decoded->AsObject();
  if (object == nullptr) {
    return std::unexpected(core::Errorf("%s: an ownership record must be a JSON object", path));
  }
  jsonOwnership record;
  for (const auto& [name, value] : *object) {
    // Every member must be a text, and the first one that is not fails the whole load with its
    // name.
    const std::string* text = value.String();
    if (text == nullptr) {
      return std::unexpected(core::Errorf("%s: ownership entry %q must be a text", path, name));
    }
    record.emplace(name, *text);
  }
  return record;
}

core::Result<std::string> readSettingsJSON(const std::filesystem::path& path) {
  auto data = platform::Fs().ReadFile(path);
  if (!data) {
    if (platform::IsNotFound(data.error())) return std::string();
    return std::unexpected(data.error());
  }
  // The byte-order mark is trimmed before conversion, and the conversion's result or error is
  // returned as is.
  return json::ToJSON(edit::TrimBOM(*data));
}

}  // namespace quorvex::agents::detail
