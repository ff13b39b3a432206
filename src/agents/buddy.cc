/*
 * Stages the import of a key's model catalog into a client's models.json files, and the official
 * restore that takes those rows out again, for two client variants chosen by workBuddy().
 * Buddy::stage loads the ownership record from its redirected path, picks the files through
 * configFiles, and for each file may first set the default model in settings.json, then parses it
 * with readBuddy and lets a ModelRows queue rows to write and remove and ids for availableModels,
 * patching the staged copy. buddyOwns recognises the toolkit's rows by the relay chat URL plus the
 * marker or hashed record entries, whose keys start with a per-file prefix. The record is saved
 * after an import and deleted after the restore.
 */
#include "agents/buddy.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "agents/manager_records.h"
#include "agents/util.h"
#include "core/format.h"
#include "core/path.h"
#include "core/strings.h"
#include "edit/file.h"
#include "edit/json.h"
#include "edit/json_rows.h"
#include "json/decode.h"
#include "json/jsonc.h"
#include "json/query.h"
#include "plan/plan.h"
#include "plan/stage.h"
#include "platform/fs.h"

namespace quorvex::agents {

using namespace detail;

namespace detail {

// ModelRows::Stage returns this when every catalog model it took was skipped; stage() then passes
// over that file instead of failing, and reports AllModelsSkipped if no file was written.
const core::Error errAllModelsConflict("此目录的全部待导入模型都与现有配置冲突");

}  // namespace detail

namespace {

namespace fs = std::filesystem;

// Written into every row the toolkit creates; buddyOwns takes a row carrying this value and
// pointing at the relay URL as the toolkit's even without a record entry.
constexpr std::string_view kMarker = "quorvexToolkitProvider";
constexpr std::string_view kMarkerValue = "quorvex";
constexpr std::string_view kModelsArray = "models";
constexpr std::string_view kAvailable = "availableModels";
constexpr std::string_view kBuddyModel = "model";
// The context length CodeBuddy offers without the row naming longer ones.
constexpr std::int64_t kDefaultContext = 200'000;

const core::Error errNotJSON("models.json 无法解析，请检查 JSON 格式");
const core::Error errNotModels("models.json 必须是对象或模型数组");
const core::Error errModelsNotArray("models 必须是数组");
const core::Error errAvailableNotArray("availableModels 必须是数组");
const core::Error errAvailableNotIDs("availableModels 必须是模型 ID 列表");
const core::Error errSettingsNotObject("CodeBuddy 的 settings.json 必须是 JSON 对象");
const core::Error errDefaultNotString("CodeBuddy 的默认模型必须是字符串");

// The origin has no trailing slash, so this is the origin followed by the path; buddyOwns compares
// each row's url to exactly this string, so any other spelling makes a row foreign.
std::string ChatURL(std::string_view relayOrigin) {
  return std::string(relayOrigin) + "/v1/chat/completions";
}

std::string RowID(const json::Value& row) { return row.StringOr("id"); }

bool Has(const jsonOwnership& record, std::string_view key) {
  auto it = record.find(key);
  return it != record.end() && !it->second.empty();
}

std::string Entry(const jsonOwnership& record, std::string_view key) {
  auto it = record.find(key);
  return it == record.end() ? std::string() : it->second;
}

fs::path ModelsFile(const fs::path& folder) { return folder / "models.json"; }

// A file read directly, without the read cache: a missing file gives none.
core::Result<std::optional<std::string>> ReadDirect(const fs::path& path) {
  auto data = platform::Fs().ReadFile(path);
  // A leading byte-order mark is removed before the text is parsed or kept; a missing file is an
  // empty optional, and any other read error is returned.
  if (data) return std::optional<std::string>(std::string(edit::TrimBOM(*data)));
  if (platform::IsNotFound(data.error())) return std::optional<std::string>();
  return std::unexpected(data.error());
}

// The rows of the array found at `array` in the plain view, with where each one is.
std::vector<buddyRow> RowsOf(std::string_view plain, const json::Found& array, json::Array values) {
  std::vector<buddyRow> rows;
  const std::vector<json::Found> elements = json::Elements(plain, array);
  rows.reserve(elements.size());
  // Values and element spans are paired by index, stopping at the shorter list; each value keeps
  // the offset and length of its element's raw text.
  for (std::size_t i = 0; i < elements.size() && i < values.size(); ++i) {
    rows.push_back({std::move(values[i]), elements[i].offset, elements[i].raw.size()});
  }
  return rows;
}

// A missing or null availableModels gives an empty list; a value that is not an array, or any
// element that is not a string, fails the whole read.
core::Result<std::vector<std::string>> AvailableIDs(const json::Value* available) {
  std::vector<std::string> ids;
  if (available == nullptr || available->IsNull()) return ids;
  const json::Array* list = available->AsArray();
  if (list == nullptr) return std::unexpected(errAvailableNotArray);
  for (const json::Value& item : *list) {
    const std::string* text = item.String();
    if (text == nullptr) return std::unexpected(errAvailableNotIDs);
    ids.push_back(*text);
  }
  return ids;
}

struct VendorFamily {
  std::string_view family;
  std::string_view label;
};

// buddyVendor maps a family to its label here; a family missing from this table becomes "Custom".
constexpr std::array<VendorFamily, 8> kVendorFamilies = {{
    {"openai", "OpenAI"},
    {"anthropic", "Anthropic"},
    {"gemini", "Google Gemini"},
    {"zhipu", "GLM API"},
    {"grok", "xAI"},
    {"kimi", "Kimi"},
    {"minimax", "MiniMax"},
    {"deepseek", "DeepSeek"},
}};

std::string_view FamilyOfHead(std::string_view head) {
  static const std::map<std::string_view, std::string_view> kHeads = {
      {"o1", "openai"},         {"o3", "openai"},     {"o4", "openai"},
      {"gpt", "openai"},        {"codex", "openai"},  {"chatgpt", "openai"},
      {"claude", "anthropic"},  {"gemini", "gemini"}, {"glm", "zhipu"},
      {"grok", "grok"},         {"kimi", "kimi"},     {"minimax", "minimax"},
      {"deepseek", "deepseek"},
  };
  auto it = kHeads.find(head);
  return it == kHeads.end() ? std::string_view() : it->second;
}

// The first installation with an executable, else the first with a version; its index, or -1.
std::pair<BuddyInstallation, int> Preferred(const std::vector<BuddyInstallation>& found) {
  // For [{empty path, version "1"}, {path "/x", empty version}] the first loop returns the second
  // entry with index 1, before the version loop is reached.
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (!found[i].path.empty()) return {found[i], static_cast<int>(i)};
  }
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (!found[i].version.empty()) return {found[i], static_cast<int>(i)};
  }
  return {{}, -1};
}

// An index past the end gives false, so callers can ask about the second installation when fewer
// were found.
bool HasVersion(const std::vector<BuddyInstallation>& found, std::size_t i) {
  return i < found.size() && !found[i].version.empty();
}

// The rows of a models file by id: the last row of each id is the one used, and an id seen more
// than once is marked.
struct RowIndex {
  // Points into the rows the index was built from, so those rows must outlive it; ModelRows
  // declares file_ before index_, so file_.rows already exist when the index is built.
  std::map<std::string, const buddyRow*, std::less<>> last;
  std::set<std::string, std::less<>> duplicated;

  explicit RowIndex(const std::vector<buddyRow>& rows) {
    for (const buddyRow& row : rows) {
      const std::string id = RowID(row.value);
      if (id.empty()) continue;
      // insert_or_assign reports false when the id was already there, so a second row with an id
      // marks it duplicated while the pointer moves to the later row.
      if (!last.insert_or_assign(id, &row).second) duplicated.insert(id);
    }
  }
  const buddyRow* Find(std::string_view id) const {
    auto it = last.find(id);
    return it == last.end() ? nullptr : it->second;
  }
};

// What an import or an official restore needs of the client.
struct RowsContext {
  // From buddyRecordPrefix for the file, so record entries of different models files use different
  // keys.
  std::string_view prefix;
  bool workBuddy;
  // None for the official restore.
  const Import* import;
  // outcome and record are shared by every file in one stage() call, so skips, conflicts and
  // record entries accumulate across files.
  ImportOutcome& outcome;
  jsonOwnership& record;
  std::string_view relayOrigin;
};

// One models file's share of an import or an official restore: the rows to write and to
// remove, and the ids to add to and take from "availableModels".
class ModelRows {
 public:
  ModelRows(const RowsContext& c, buddyModels file)
      : c_(c),
        file_(std::move(file)),
        index_(file_.rows),
        listed_(file_.available.begin(), file_.available.end()),
        single_(c.workBuddy && c.import != nullptr && !c.import->Model.empty()) {}

  // Every catalog model is taken first, so DropOthers can tell the rows this import writes from
  // stale ones; rows are then written and removed in one patch, and availableModels only when it
  // changes. The restore runs only DropOthers. A named model missing from the catalog, or every
  // taken model skipped (rows_ empty, taken_ not), writes nothing.
  core::Status Stage(const fs::path& staged) {
    if (c_.import != nullptr) {
      for (const catalog::Model& model : c_.import->Catalog->models) {
        if (auto ok = Take(model); !ok) return ok;
      }
      if (single_ && taken_.empty()) {
        return std::unexpected(core::Errorf("模型 %s 不在此 Key 的清单中", c_.import->Model));
      }
      if (rows_.empty() && !taken_.empty()) return std::unexpected(errAllModelsConflict);
    }
    if (auto ok = DropOthers(); !ok) return ok;
    if (auto ok = edit::PatchJSONRows(staged, file_.arrayPath, rows_, removals_); !ok) return ok;
    if (availableAdd_.empty() && availableRemove_.empty()) return core::Ok();
    return edit::PatchJSONStringList(staged, kAvailable, availableAdd_, availableRemove_);
  }

 private:
  // For prefix "p:", kind "key:" and id "m1" the key is "p:key:m1".
  std::string Key(std::string_view kind, std::string_view id) const {
    return std::string(c_.prefix) + std::string(kind) + std::string(id);
  }

  void Skip(const std::string& id) {
    if (std::ranges::find(c_.outcome.SkippedModels, id) == c_.outcome.SkippedModels.end()) {
      c_.outcome.SkippedModels.push_back(id);
    }
  }

  // Queues the row of one catalog model, unless a row the toolkit may not touch has its id.
  core::Status Take(const catalog::Model& model) {
    // In single mode every other catalog model is ignored, neither written nor marked taken.
    if (single_ && model.id != c_.import->Model) return core::Ok();
    // A catalog listing an id twice is handled once.
    if (!taken_.insert(model.id).second) return core::Ok();
    const buddyRow* existing = index_.Find(model.id);
    const bool duplicated = index_.duplicated.contains(model.id);
    const bool foreign =
        existing != nullptr && !buddyOwns(existing->value, c_.prefix, c_.record, c_.relayOrigin);
    // Outside the workBuddy variant a duplicated id or a foreign row fails the whole import. In
    // that variant a duplicate is always skipped, and a foreign row is skipped unless the user
    // chose to replace it; a replaced row is removed and, with existing cleared, Members writes a
    // full fresh row.
    if (duplicated || foreign) {
      if (!c_.workBuddy) {
        return std::unexpected(core::Errorf("模型 %s 已存在，请先在客户端处理同名模型", model.id));
      }
      if (duplicated || !Replaced(model.id, *existing)) {
        Skip(model.id);
        return core::Ok();
      }
      removals_.push_back(model.id);
      existing = nullptr;
    }
    rows_.push_back({.id = model.id, .fields = Members(model, existing)});
    // This hash of the import's key is what buddyOwns and modelStatus later compare with the row's
    // apiKey.
    c_.record.insert_or_assign(Key("key:", model.id), valueHash(c_.import->Key));
    // Only a file that already lists ids in availableModels gets the id appended, and the record
    // notes the addition so DropOthers later takes out only ids the toolkit added.
    if (!listed_.empty() && !listed_.contains(model.id)) {
      availableAdd_.push_back(model.id);
      c_.record.insert_or_assign(Key("available:", model.id), "true");
    }
    return core::Ok();
  }

  // Offers the user's row as a conflict; whether the user chose to replace it.
  bool Replaced(const std::string& id, const buddyRow& row) {
    // The revision hashes the prefix with the row's raw text, so a choice in ReplaceModels matches
    // only this row in this file, and any edit to the row after the choice was offered makes it
    // stop matching.
    const std::string revision = plan::Hash(std::string(c_.prefix) + std::string(file_.raw(row)));
    const std::vector<std::string>& chosen = c_.import->ReplaceModels;
    const bool replaced = std::ranges::find(chosen, revision) != chosen.end();
    c_.outcome.ModelConflicts.push_back({.Model = id, .Revision = revision, .Replaced = replaced});
    return replaced;
  }

  // Marker, apiKey and url are always written. A new row also gets capabilities and sizes:
  // contextWindow 128000 gives only maxInputTokens 128000, while 1000000 also adds
  // supportedLengths [200000, 1000000] with defaultLength 1000000; 0 adds neither.
  std::vector<edit::KV> Members(const catalog::Model& model, const buddyRow* existing) {
    std::vector<edit::KV> members = {{std::string(kMarker), std::string(kMarkerValue)},
                                     {"apiKey", c_.import->Key},
                                     {"url", ChatURL(c_.relayOrigin)}};
    if (existing == nullptr) {
      members.push_back({"supportsToolCall", true});
      members.push_back({"supportsImages", model.image});
      if (model.contextWindow > 0) members.push_back({"maxInputTokens", model.contextWindow});
      if (model.contextWindow > kDefaultContext) {
        members.push_back(
            {"contextWindow",
             json::Object{{"supportedLengths", json::Array{kDefaultContext, model.contextWindow}},
                          {"defaultLength", model.contextWindow}}});
      }
    }
    for (edit::KV& label : buddyLabels(existing ? &existing->value : nullptr, model.id,
                                       c_.import->Platform, c_.prefix, c_.workBuddy, c_.record)) {
      members.push_back(std::move(label));
    }
    return members;
  }

  // Removes the toolkit's rows that this import does not write (every one of them for the
  // official restore), with their ownership entries.
  core::Status DropOthers() {
    // In single mode rows from earlier imports stay, since this import concerns one model only.
    if (single_) return core::Ok();
    for (const buddyRow& row : file_.rows) {
      const std::string id = RowID(row.value);
      // Rows without an id, rows this import writes and rows the toolkit does not own are left
      // alone.
      if (id.empty() || taken_.contains(id) ||
          !buddyOwns(row.value, c_.prefix, c_.record, c_.relayOrigin)) {
        continue;
      }
      // An owned id with more than one row stops the stage with an error instead of being removed
      // by id.
      if (index_.duplicated.contains(id)) {
        return std::unexpected(core::Errorf("模型 %s 有重复条目，请先在客户端处理", id));
      }
      removals_.push_back(id);
      // An id leaves availableModels only when the record shows the toolkit added it and it is
      // still listed; the record entry is dropped either way.
      if (const std::string available = Key("available:", id); Has(c_.record, available)) {
        if (listed_.contains(id)) availableRemove_.push_back(id);
        c_.record.erase(available);
      }
      // Dropping the key and vendor entries ends the record's claim on this id in this file.
      c_.record.erase(Key("key:", id));
      c_.record.erase(Key("vendor:", id));
    }
    return core::Ok();
  }

  const RowsContext& c_;
  const buddyModels file_;
  const RowIndex index_;
  const std::set<std::string, std::less<>> listed_;
  const bool single_;
  std::set<std::string, std::less<>> taken_;
  std::vector<edit::JSONRow> rows_;
  std::vector<std::string> removals_;
  std::vector<std::string> availableAdd_;
  std::vector<std::string> availableRemove_;
};

// Reads a staged models file and stages the rows of the import (or the restore) into it.
core::Status stageBuddyModels(const fs::path& staged, std::string_view defaultArrayPath,
                              const RowsContext& context) {
  auto file = readBuddy(staged, defaultArrayPath);
  if (!file) return std::unexpected(file.error());
  ModelRows rows(context, std::move(*file));
  return rows.Stage(staged);
}

// CodeBuddy's default model in its settings: the import's model, remembering what stood there
// first; the official restore puts that back, unless the user chose another model since.
core::Status stageBuddyDefault(const fs::path& staged, std::string_view prefix,
                               const Import* import, jsonOwnership& record) {
  auto text = ReadDirect(staged);
  if (!text) return std::unexpected(text.error());
  std::optional<json::Value> current;
  // An absent, empty or whitespace-only settings file counts as having no default.
  if (*text && !core::TrimSpace(**text).empty()) {
    auto settings = json::Decode(json::ToJSON(**text));
    if (!settings || settings->AsObject() == nullptr) return std::unexpected(errSettingsNotObject);
    if (const json::Value* model = settings->Find(kBuddyModel); model && !model->IsNull()) {
      if (model->String() == nullptr) return std::unexpected(errDefaultNotString);
      current = *model;
    }
  }
  const std::string key = std::string(prefix) + std::string(kBuddyModel);
  // True when the current default names a model whose key the record holds for this file, that is,
  // one the toolkit imported.
  const bool currentIsOurs =
      current && Has(record, std::string(prefix) + "key:" + *current->String());

  if (import != nullptr) {
    // With a toolkit model already the default and an entry present, only the hash is updated and
    // rememberValue is not called, so the toolkit's own model is not remembered as the value to
    // restore.
    if (currentIsOurs && Has(record, key)) {
      record.insert_or_assign(key, valueHash(import->Model));
    } else {
      record.rememberValue(key, current, import->Model);
    }
    return edit::SetJSON(staged, {{std::string(kBuddyModel), import->Model}});
  }
  // On restore, a default that neither matches the recorded value nor names a toolkit model was
  // chosen by the user and is left. Otherwise the remembered value is put back, or the member
  // deleted when nothing stood there before.
  if (!record.matchesValue(key, current.value_or(nullptr)) && !currentIsOurs) return core::Ok();
  if (auto before = record.previousValue(key)) {
    return edit::SetJSON(staged, {{std::string(kBuddyModel), std::move(*before)}});
  }
  return edit::DelJSON(staged, {std::string(kBuddyModel)});
}

}  // namespace

namespace detail {

// Hashes the cleaned path, so two spellings of one path share a prefix; the colon separates it
// from the entry kind.
std::string buddyRecordPrefix(const fs::path& modelsFile) {
  return plan::Hash(plan::Clean(modelsFile).string()) + ":";
}

// The id is lowercased, cut after its last slash and before its first hyphen: "team/Foo-7B" gives
// head "foo". An unknown head falls back to the platform as family, and a family not in
// kVendorFamilies gives "Custom".
std::string buddyVendor(std::string_view modelID, std::string_view platform) {
  std::string head = core::AsciiLower(modelID);
  if (const std::size_t slash = head.rfind('/'); slash != std::string::npos) {
    head.erase(0, slash + 1);
  }
  head = head.substr(0, head.find('-'));
  std::string_view family = FamilyOfHead(head);
  if (family.empty()) family = platform;
  for (const VendorFamily& known : kVendorFamilies) {
    if (known.family == family) return std::string(known.label);
  }
  return "Custom";
}

// A missing or blank file gives no rows and takes defaultArrayPath; an empty path stands for a
// file that is one top-level array, the form the array branch below leaves. Offsets are taken in
// the plain JSON derived from the file, while the file's own text is kept.
core::Result<buddyModels> readBuddy(const fs::path& path, std::string_view defaultArrayPath) {
  auto read = ReadDirect(path);
  if (!read) return std::unexpected(read.error());
  if (!*read || core::TrimSpace(**read).empty()) {
    return buddyModels{.arrayPath = std::string(defaultArrayPath)};
  }
  buddyModels out{.text = std::move(**read)};
  const std::string plain = json::ToJSON(out.text);
  auto doc = json::Decode(plain);
  if (!doc) return std::unexpected(errNotJSON);
  if (json::Array* rows = doc->Get<json::Array>()) {
    // The array's span is the plain text without surrounding whitespace: for "  [..]\n" first is 2
    // and the span ends at the closing bracket.
    const std::size_t first = plain.find_first_not_of(" \t\r\n");
    const std::size_t last = plain.find_last_not_of(" \t\r\n");
    const json::Found array{json::Type::kArray,
                            std::string_view(plain).substr(first, last + 1 - first), first};
    out.rows = RowsOf(plain, array, std::move(*rows));
    return out;
  }
  json::Object* object = doc->Get<json::Object>();
  if (object == nullptr) return std::unexpected(errNotModels);
  out.arrayPath = std::string(kModelsArray);
  // A missing or null models member gives no rows but still the "models" path, so new rows go
  // there.
  if (auto models = object->find(kModelsArray);
      models != object->end() && !models->second.IsNull()) {
    json::Array* rows = models->second.Get<json::Array>();
    if (rows == nullptr) return std::unexpected(errModelsNotArray);
    if (auto array = json::Query(plain, kModelsArray)) {
      out.rows = RowsOf(plain, *array, std::move(*rows));
    }
  }
  // availableModels is read only in the object form; a top-level array has none.
  auto available = AvailableIDs(doc->Find(kAvailable));
  if (!available) return std::unexpected(available.error());
  out.available = std::move(*available);
  return out;
}

// A row must first point at the relay chat URL. The marker alone then proves ownership; otherwise
// the record must hold a key hash for this id in this file, and either the vendor equals the
// marker value or the row's apiKey hashes to that entry.
bool buddyOwns(const json::Value& row, std::string_view prefix, const jsonOwnership& record,
               std::string_view relayOrigin) {
  if (row.StringOr("url") != ChatURL(relayOrigin)) return false;
  if (row.StringOr(kMarker) == kMarkerValue) return true;
  const std::string key = Entry(record, std::string(prefix) + "key:" + RowID(row));
  if (key.empty()) return false;
  return row.StringOr("vendor") == kMarkerValue || key == valueHash(row.StringOr("apiKey"));
}

// New rows always get a name, the workBuddy variant's including the model id. A row is legacy when
// the record has no vendor entry yet its vendor and name are the fixed toolkit values. The vendor
// is rewritten only for new or legacy rows, an unrecorded workBuddy row with the toolkit's name
// and the checked vendor, or a row whose vendor still hashes to the record; a vendor the user
// changed stays, and each rewrite records its hash.
std::vector<edit::KV> buddyLabels(const json::Value* existing, std::string_view modelID,
                                  std::string_view platform, std::string_view prefix,
                                  bool workBuddy, jsonOwnership& record) {
  const std::string label =
      workBuddy ? "Quorvex · " + std::string(modelID) : std::string("Quorvex");
  const std::string vendorKey = std::string(prefix) + "vendor:" + std::string(modelID);
  const std::string entry = Entry(record, vendorKey);
  const json::Value* vendor = existing ? existing->Find("vendor") : nullptr;
  const std::string v = existing ? existing->StringOr("vendor") : "";
  const std::string n = existing ? existing->StringOr("name") : "";
  const bool legacy = existing && entry.empty() && v == kMarkerValue && n == "Quorvex";

  std::vector<edit::KV> labels;
  if (!existing || (workBuddy && legacy)) labels.push_back({"name", label});
  const bool vendorOurs = !existing || legacy ||
                          (workBuddy && entry.empty() && n == label && v == "OpenAI") ||
                          (!entry.empty() && entry == valueHash(vendor ? *vendor : json::Value()));
  if (vendorOurs) {
    std::string written = buddyVendor(modelID, platform);
    record.insert_or_assign(vendorKey, valueHash(written));
    labels.push_back({"vendor", std::move(written)});
  }
  return labels;
}

bool workBuddyHasRuntimeConfig(platform::FileSystem& fs, const fs::path& folder) {
  // Either file existing as a regular file marks the folder as one the client uses at run time.
  return std::ranges::any_of(std::array{"argv.json", "device-id"}, [&](const char* name) {
    auto info = fs.Stat(folder / core::PathFromUtf8(name));
    return info && info->IsRegular();
  });
}

}  // namespace detail

agents::Info Buddy::Info() const {
  if (!workBuddy()) {
    return {.ID = "codebuddy", .Name = "CodeBuddy", .RemoveProvider = true, .SeparateCLI = true};
  }
  return {.ID = "workbuddy",
          .Name = "WorkBuddy",
          .RemoveProvider = true,
          .DownloadOnly = true,
          .AllModels = true};
}

// Every file is reported as secret; the rows written carry apiKey.
bool Buddy::Secret(const fs::path&) const { return true; }

// Setting Home turns off the environment override. The workBuddy variant pairs the configured or
// default folder with a second fixed folder; otherwise a configured folder that differs from the
// default comes first with the default second, and an empty second means one folder.
core::Result<Buddy::ConfigFolders> Buddy::dirs() const {
  auto home = absoluteHome();
  if (!home) return std::unexpected(home.error());
  const std::string variable = workBuddy() ? "WORKBUDDY_CONFIG_DIR" : "CODEBUDDY_CONFIG_DIR";
  const fs::path own = *home / (workBuddy() ? ".workbuddy" : ".codebuddy");
  std::optional<fs::path> configured;
  if (Home.empty()) {
    const std::string value = deps().env.Get(variable).value_or("");
    if (std::string_view trimmed = core::TrimSpace(value); !trimmed.empty()) {
      auto resolved = resolveConfigPath(*home, variable, trimmed);
      if (!resolved) return std::unexpected(resolved.error());
      configured = *resolved;
    }
  }
  if (workBuddy()) return ConfigFolders{configured.value_or(own), *home / ".workbuddy-ai"};
  // The IDE always reads the default folder; the variable moves only the command-line tool's.
  if (configured && plan::Clean(*configured) != plan::Clean(own)) {
    return ConfigFolders{*configured, own};
  }
  return ConfigFolders{own, {}};
}

std::vector<BuddyInstallation> Buddy::desktops() const {
  // Without a desktops_ function no installations are reported.
  return desktops_ ? desktops_() : std::vector<BuddyInstallation>{};
}

std::string Buddy::codeBuddyCLI() const {
  for (std::string_view tool : {"codebuddy", "cbc"}) {
    if (auto found = deps().tools.LookPath(tool)) return *found;
  }
  return "";
}

BuddyInstallation Buddy::codeBuddyDesktop() const { return Preferred(desktops()).first; }

// A single folder gives one file; the restore (active false) gives both so every toolkit row is
// found; with Home set only the first. The workBuddy variant uses the second folder when its
// installation or runtime files show it in use, and both when the first is in use too. Otherwise
// an installed desktop means the second file, plus the first when the command-line tool exists.
core::Result<std::vector<fs::path>> Buddy::configFiles(bool active) const {
  auto folders = dirs();
  if (!folders) return std::unexpected(folders.error());
  const fs::path& first = folders->first;
  const fs::path& second = folders->second;
  const std::vector<fs::path> firstOnly = {ModelsFile(first)};
  const std::vector<fs::path> both = {ModelsFile(first), ModelsFile(second)};
  const std::vector<fs::path> secondOnly = {ModelsFile(second)};
  if (second.empty() || plan::Clean(second) == plan::Clean(first)) return firstOnly;
  if (!active) return both;
  if (!Home.empty()) return firstOnly;
  if (workBuddy()) {
    const std::vector<BuddyInstallation> found = desktops();
    if (HasVersion(found, 1) || workBuddyHasRuntimeConfig(deps().fs, second)) {
      return HasVersion(found, 0) || workBuddyHasRuntimeConfig(deps().fs, first) ? both
                                                                                 : secondOnly;
    }
    return firstOnly;
  }
  if (!codeBuddyDesktop().version.empty()) return codeBuddyCLI().empty() ? secondOnly : both;
  return firstOnly;
}

core::Result<fs::path> Buddy::managedSettingsPath() const {
  auto home = absoluteHome();
  if (!home) return std::unexpected(home.error());
  return providerOwnershipPath(deps(), id, *home / core::PathFromUtf8(id));
}

// The workBuddy variant is installed when its preferred desktop has a version, and Config names
// the second file when that installation is the second found. Otherwise CLI detection fills the
// result, desktop fields go on top, and Config moves to the second file only for a desktop without
// the CLI.
Detection Buddy::Detect(const core::Context& ctx) const {
  auto folders = dirs();
  if (!folders) return {};
  const std::string first = ModelsFile(folders->first).string();
  const std::string second = folders->second.empty() ? "" : ModelsFile(folders->second).string();
  if (workBuddy()) {
    const auto [found, index] = Preferred(desktops());
    return {.Installed = !found.version.empty(),
            .Desktop = found.version,
            .DesktopPath = found.path,
            .Config = index == 1 ? second : first};
  }
  Detection d{.Config = first};
  const std::string cli = codeBuddyCLI();
  if (!cli.empty()) d = detectCLIPath(ctx, deps(), cli, first);
  const BuddyInstallation desktop = codeBuddyDesktop();
  d.Desktop = desktop.version;
  d.DesktopPath = desktop.path;
  if (cli.empty() && !desktop.version.empty() && !second.empty()) d.Config = second;
  d.Installed = !cli.empty() || !desktop.version.empty();
  return d;
}

agents::Status Buddy::Status() const {
  std::string single;
  if (workBuddy()) {
    const RecordMap records = Records(deps().env, deps().folders);
    // After a single-model import the status must describe that model's row.
    if (auto it = records.find(id); it != records.end() && it->second.Import) {
      single = it->second.Import->SingleModel;
    }
  }
  return modelStatus(single, true);
}

// The first owned row whose id matches single, or any when single is empty, is returned; with
// fallback the first owned row stands in when none matches. The key is withheld as unavailable
// when the row's apiKey no longer hashes to the recorded entry; with no entry it is shown.
agents::Status Buddy::modelStatus(std::string_view single, bool fallback) const {
  agents::Status none{.State = "none"};
  auto files = configFiles(true);
  auto ownership = managedSettingsPath();
  if (!files || !ownership) return none;
  const jsonOwnership record = loadJSONOwnership(*ownership).value_or(jsonOwnership{});
  std::optional<agents::Status> other;
  for (const fs::path& file : *files) {
    const std::string prefix = buddyRecordPrefix(file);
    auto models = readBuddy(file, "");
    if (!models) continue;
    for (const buddyRow& row : models->rows) {
      if (!buddyOwns(row.value, prefix, record, deps().relayOrigin)) continue;
      const std::string key = row.value.StringOr("apiKey");
      const std::string recorded = Entry(record, prefix + "key:" + RowID(row.value));
      agents::Status candidate{.State = "ours", .BaseURL = ChatURL(deps().relayOrigin)};
      if (!workBuddy()) {
        candidate.Model = edit::GetJSON(file.parent_path() / "settings.json", kBuddyModel).text;
      }
      candidate.KeyUnavailable = !key.empty() && !recorded.empty() && recorded != valueHash(key);
      if (!candidate.KeyUnavailable) candidate.Key = key;
      if (single.empty() || RowID(row.value) == single) return candidate;
      if (fallback && !other) other = std::move(candidate);
    }
  }
  return other.value_or(none);
}

core::Result<ImportOutcome> Buddy::StageImport(const Redirect& stage, const Import& import) const {
  return this->stage(stage, &import);
}

// The restore's outcome is dropped; only its success matters here.
core::Status Buddy::StageOfficial(const Redirect& stage, const Baselines&) const {
  auto staged = this->stage(stage, nullptr);
  if (!staged) return std::unexpected(staged.error());
  return core::Ok();
}

core::Result<ImportOutcome> Buddy::stage(const Redirect& redirect, const Import* import) const {
  auto ownership = managedSettingsPath();
  if (!ownership) return std::unexpected(ownership.error());
  const fs::path stagedOwnership = redirect(*ownership);
  auto record = loadJSONOwnership(stagedOwnership);
  if (!record) return std::unexpected(record.error());
  auto folders = dirs();
  if (!folders) return std::unexpected(folders.error());
  auto files = configFiles(import != nullptr);
  if (!files) return std::unexpected(files.error());
  if (import != nullptr && !import->Catalog) {
    return std::unexpected(core::Errorf("导入 %s 需要密钥的模型列表", Info().Name));
  }

  // The default model is handled only outside the workBuddy variant, and on import only when Home
  // is set or the command-line tool is found.
  const bool handleDefault =
      !workBuddy() && (import == nullptr || !Home.empty() || !codeBuddyCLI().empty());
  const std::string_view defaultArrayPath = workBuddy() ? "" : kModelsArray;
  ImportOutcome outcome;
  bool written = false;
  for (const fs::path& file : *files) {
    const std::string prefix = buddyRecordPrefix(file);
    // Only the first folder's file carries the default; the restore touches it only when the
    // record holds an entry for it.
    if (handleDefault && file.parent_path() == folders->first &&
        (import != nullptr || Has(*record, prefix + std::string(kBuddyModel)))) {
      auto ok =
          stageBuddyDefault(redirect(folders->first / "settings.json"), prefix, import, *record);
      if (!ok) return std::unexpected(ok.error());
    }
    const RowsContext context{.prefix = prefix,
                              .workBuddy = workBuddy(),
                              .import = import,
                              .outcome = outcome,
                              .record = *record,
                              .relayOrigin = deps().relayOrigin};
    if (auto ok = stageBuddyModels(redirect(file), defaultArrayPath, context); !ok) {
      // A file whose models all conflicted is passed over; other files may still be written.
      if (ok.error().Is(errAllModelsConflict)) continue;
      return std::unexpected(core::Errorf("%s：%w", file.string(), ok.error()));
    }
    written = true;
  }

  if (import == nullptr) {
    // Without a record the toolkit's rows are still known by their marker; there is just no
    // record to delete.
    auto removed = edit::Remove(stagedOwnership);
    if (!removed && !platform::IsNotFound(removed.error())) return std::unexpected(removed.error());
    return ImportOutcome{};
  }
  // When every file was passed over the record is not saved, and the caller learns this through
  // AllModelsSkipped.
  if (!written) {
    outcome.AllModelsSkipped = true;
    return outcome;
  }
  if (auto saved = record->save(stagedOwnership); !saved) return std::unexpected(saved.error());
  return outcome;
}

}  // namespace quorvex::agents
