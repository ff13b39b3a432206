/*
 * Manages Grok Build's config.toml. It decodes the file's model, models and features tables into a
 * grokConfig. An import writes one model table per catalog model, sets models.default and
 * features.campaigns, and keeps in an ownership record a hash of each written table's values and
 * the values it replaced. The official action removes only the owned tables and restores a setting
 * only while it still holds what was written. Both actions work on the staged copy given by the
 * Redirect and refuse before writing when a relay table was not written by the toolkit, was
 * edited, or has no header of its own. Detection first looks in GROK_BIN_DIR and ~/.grok/bin, then
 * searches the tool folders under a time limit.
 */
#include "agents/grok.h"

#include <algorithm>
#include <optional>
#include <set>

#include "agents/util.h"
#include "core/path.h"
#include "core/strings.h"
#include "edit/file.h"
#include "edit/toml.h"
#include "json/encode.h"
#include "plan/stage.h"

namespace quorvex::agents {
namespace {

using namespace detail;

constexpr std::string_view kHomeVar = "GROK_HOME";
constexpr std::string_view kBinDirVar = "GROK_BIN_DIR";
// These are ownership-record keys, not TOML paths; the test reads the earlier value of the first
// under "before:models.default".
constexpr std::string_view kDefaultKey = "models.default";
constexpr std::string_view kCampaignsKey = "features.campaigns";
// The whole fallback search of the tool folders, and one candidate's "--version".
constexpr core::Duration kSearchLimit = std::chrono::seconds(5);
// Each candidate's version run gets at most this long, and it also runs inside the overall
// kSearchLimit.
constexpr core::Duration kCandidateLimit = std::chrono::seconds(3);

const core::Error errRelativeGrokConfig("Grok Build 的配置目录必须是绝对路径");
const core::Error errParse("Grok Build 的 config.toml 无法解析，请先检查文件格式");
// Returned when a quorvex/ table's values do not match the recorded hash, which also covers a
// relay table that was never recorded.
const core::Error errUnmanaged(
    "Grok Build 已有未由工具箱管理或已手动修改的 Quorvex 模型，请先在配置中处理");
const core::Error errListTables("无法读取 Grok Build 的模型表");
// Returned when the recorded values are present but have no [model."…"] header, so the
// header-based rewrite could not reach them.
const core::Error errInlineTables(
    "Grok Build 的 Quorvex 模型表已转为内联格式，请先在客户端移除这些模型");
const core::Error errSettingKinds("Grok Build 的默认模型或 campaigns 设置格式不支持");
const core::Error errWriteTables("无法更新 Grok Build 的模型表，请检查 config.toml");
const core::Error errWriteDefault("无法更新 Grok Build 的默认模型");
const core::Error errWriteCampaigns("无法更新 Grok Build 的 campaigns 设置");
const core::Error errNoGrokRecord("没有找到工具箱写入这个 Grok Build 配置的记录");
const core::Error errDefaultInUse("Grok Build 当前默认模型仍在使用 Quorvex，请先选择其他模型");
const core::Error errRemoveTables("无法移除 Grok Build 的模型表，请检查 config.toml");
const core::Error errRestore("无法还原 Grok Build 的模型设置，请检查 config.toml");

// An optional table of the top level, taken out of the decoded document: absent is empty;
// nothing when it is not a table, which is not ours to read.
std::optional<json::Object> TakeTable(json::Object& root, std::string_view name) {
  // A missing section counts as empty, so a file without [features] still decodes.
  auto it = root.find(name);
  if (it == root.end()) return json::Object();
  json::Object* table = it->second.Get<json::Object>();
  // A top-level key of that name that is not a table, such as `model = 5`, gives nullopt, and
  // DecodeGrok turns that into errParse.
  if (!table) return std::nullopt;
  return std::move(*table);
}

core::Result<grokConfig> DecodeGrok(std::string_view text) {
  auto decoded = edit::DecodeTOML(text);
  json::Object* root = decoded ? decoded->Get<json::Object>() : nullptr;
  if (!root) return std::unexpected(errParse);
  auto tables = TakeTable(*root, "model");
  auto defaults = TakeTable(*root, "models");
  auto features = TakeTable(*root, "features");
  // Any of the three sections in the wrong shape refuses the whole file rather than ignoring that
  // part.
  if (!tables || !defaults || !features) return std::unexpected(errParse);
  grokConfig config{.models = std::move(*defaults), .features = std::move(*features)};
  for (auto& [name, table] : *tables) {
    // Every entry under model must itself be a table; a dotted value such as `model.x = 1`
    // refuses.
    if (!table.AsObject()) return std::unexpected(errParse);
    config.model.emplace(name, std::move(table));
  }
  return config;
}

// The file through the engine's read: missing or empty is an empty configuration.
core::Result<grokConfig> ReadGrok(const std::filesystem::path& path) {
  auto read = edit::Read(path);
  if (!read) return std::unexpected(read.error());
  // A missing or zero-length file gives an empty grokConfig, so an import into a new file starts
  // with no tables and no settings.
  if (!*read || (*read)->empty()) return grokConfig{};
  return DecodeGrok(**read);
}

// A copy, since the ownership record compares and remembers values that may be absent.
std::optional<json::Value> MemberOf(const json::Object& table, std::string_view name) {
  const json::Value* member = json::Find(table, name);
  return member ? std::optional(*member) : std::nullopt;
}

// Picks api_backend from the relay API of the id; in the tests GPT-5 gives "responses",
// Claude-Sonnet-4 gives "messages" and deepseek-chat falls through to "chat_completions".
std::string APIBackend(std::string_view modelID) {
  switch (relayAPIOf(modelID)) {
    case RelayAPI::kResponses:
      return "responses";
    case RelayAPI::kMessages:
      return "messages";
    case RelayAPI::kChatCompletions:
      break;
  }
  return "chat_completions";
}

std::vector<edit::Table> ModelTables(const Import& import, std::string_view relayOrigin) {
  std::vector<edit::Table> tables;
  // With no catalog the list is empty, so the table rewrite only removes the owned tables.
  if (!import.Catalog) return tables;
  for (const catalog::Model& model : import.Catalog->models) {
    // The table name is grokTable(relayModelRef(id)); for example, "GPT-5" becomes
    // model."quorvex/GPT-5", and base_url is the relay origin with "/v1".
    edit::Table table{grokTable(relayModelRef(model.id)),
                      {{"model", model.id},
                       {"name", modelDisplayName(model)},
                       {"api_key", import.Key},
                       {"base_url", relayV1(relayOrigin)},
                       {"api_backend", APIBackend(model.id)}}};
    // context_window is written only when positive, so a model without one, like deepseek-chat in
    // the tests, gets no such key.
    if (model.contextWindow > 0) table.kvs.emplace_back("context_window", model.contextWindow);
    tables.push_back(std::move(table));
  }
  return tables;
}

// The table names, as the file writes them, of the relay model tables the toolkit owns; a
// relay table it does not own, or one not written under a header of its own, refuses.
core::Result<std::vector<std::string>> OwnedTables(const std::filesystem::path& path,
                                                   const grokConfig& config,
                                                   const jsonOwnership& record) {
  // A set lets each owned name be matched to a header once and shows by what remains which names
  // had no header.
  std::set<std::string> owned;
  for (const auto& [name, table] : config.model) {
    // Only names under the relay prefix are checked; the user's own tables, such as xai/grok-4,
    // are never touched or recorded.
    if (!name.starts_with("quorvex/")) continue;
    if (!record.matchesValue(grokTable(name), table)) return std::unexpected(errUnmanaged);
    owned.insert(name);
  }
  // With nothing owned, there is no need to list the file's headers.
  if (owned.empty()) return std::vector<std::string>();
  // Each header text is decoded inside brackets so that its model name compares as the parser
  // reads it, whatever quoting or escapes the file uses.
  auto headers = edit::TOMLTables(path);
  if (!headers) return std::unexpected(errListTables);
  std::vector<std::string> names;
  for (const std::string& header : *headers) {
    auto decoded = edit::DecodeTOML("[" + header + "]");
    const json::Value* model = decoded ? decoded->Find("model") : nullptr;
    const json::Object* named = model ? model->AsObject() : nullptr;
    if (!named) continue;
    for (const auto& [name, unused] : *named) {
      // The header is kept as the file writes it, since the table rewrite matches headers by that
      // text.
      if (owned.erase(name) > 0) names.push_back(header);
    }
  }
  // A name still left was found in the values but under no header, which means an inline table.
  if (!owned.empty()) return std::unexpected(errInlineTables);
  return names;
}

// A value still holds what the toolkit wrote there.
bool OwnedAndUnchanged(const jsonOwnership& record, std::string_view key,
                       const std::optional<json::Value>& value) {
  // An absent value is never counted as owned.
  return value && record.matchesValue(key, *value);
}

}  // namespace

namespace detail {

// The quoting follows JSON, so "quorvex/x\\y" gives model."quorvex/x\\y".
std::string grokTable(std::string_view modelName) { return "model." + json::Quote(modelName); }

}  // namespace detail

core::Result<std::filesystem::path> Grok::configPath() const {
  auto home = this->home();
  if (!home) return home;
  std::filesystem::path dir = *home / ".grok";
  // The value is trimmed, and a blank value counts as unset; the tests resolve "  ~\\grok " to
  // home/grok/config.toml.
  if (const std::string value(core::TrimSpace(clientEnv(kHomeVar))); !value.empty()) {
    auto resolved = resolveConfigPath(*home, kHomeVar, value);
    // A relative GROK_HOME is refused here with resolveConfigPath's own error, so the check below
    // covers a directory built on a home that is not absolute.
    if (!resolved) return resolved;
    dir = *resolved;
  }
  if (!dir.is_absolute()) return std::unexpected(errRelativeGrokConfig);
  return plan::Clean(dir / "config.toml");
}

Detection Grok::Detect(const core::Context& ctx) const {
  auto path = configPath();
  // A failed path leaves the config string empty, and detection still goes on.
  const std::string config = path ? path->string() : std::string();
  auto home = this->home();
  std::vector<std::string> dirs;
  // GROK_BIN_DIR is tried before ~/.grok/bin, and both come before the PATH search, so a grok
  // there wins over one on the PATH.
  if (const std::string value(core::TrimSpace(clientEnv(kBinDirVar))); !value.empty() && home) {
    if (auto dir = resolveConfigPath(*home, kBinDirVar, value)) dirs.push_back(dir->string());
  }
  if (home) dirs.push_back((*home / ".grok" / "bin").string());
  if (auto found = deps().tools.LookPathIn("grok", dirs)) {
    Detection d = detectCLIPath(ctx, deps(), *found, config);
    // A tool found in these folders is reported as "native" when detectCLIPath names no method.
    if (d.Method.empty()) d.Method = "native";
    return d;
  }
  return searchToolDirs(ctx, config);
}

// The tool folders one at a time, under one time limit: a Homebrew keg of another grok and a
// program whose version output does not name grok are passed over.
Detection Grok::searchToolDirs(const core::Context& ctx, const std::string& config) const {
  // One deadline covers all candidates, and cancel is called on both the found and the not-found
  // exit.
  auto [search, cancel] = core::Context::WithTimeout(ctx, deps().clock, kSearchLimit);
  for (const std::string& dir : deps().tools.Dirs()) {
    // Once the deadline has passed, the remaining folders are not checked.
    if (search.Err()) break;
    auto found = deps().tools.LookPathIn("grok", {dir});
    if (!found) continue;
    // Following links lets a Homebrew link to a keg be seen as the keg; lowercasing and using
    // forward slashes let "Cellar" and backslash paths match the check.
    if (auto resolved = deps().fs.ResolveLinks(core::PathFromUtf8(*found))) {
      std::string normal = core::AsciiLower(core::Utf8(*resolved));
      std::ranges::replace(normal, '\\', '/');
      if (normal.find("/cellar/grok/") != std::string::npos) continue;
    }
    auto out = versionOutput(search, deps(), *found, kCandidateLimit);
    // The output must name grok in any case: "something else 2.0.0" is passed over, while "Grok
    // Build v0.5.1" is taken with version "0.5.1".
    if (!out || core::AsciiLower(*out).find("grok") == std::string::npos) continue;
    std::string version = firstVersion(*out);
    if (version.empty()) continue;
    cancel();
    return Detection{.Installed = true,
                     .Version = std::move(version),
                     .Path = *found,
                     .Method = resolvedInstallMethod(deps().fs, *found),
                     .Config = config};
  }
  cancel();
  // Not installed, but the config path is still reported.
  return Detection{.Config = config};
}

agents::Status Grok::Status() const {
  auto path = configPath();
  // Any path or read error reports "none", not an error.
  if (!path) return {.State = "none"};
  auto config = ReadGrok(*path);
  if (!config) return {.State = "none"};
  // The state follows the table named by models.default; when that default or its table is
  // missing, the fields stay empty and the state comes from an empty base URL.
  const std::string name = json::StringOr(config->models, "default");
  auto table = config->model.find(name);
  agents::Status s;
  if (table != config->model.end()) {
    s.BaseURL = table->second.StringOr("base_url");
    s.Key = table->second.StringOr("api_key");
    s.Model = table->second.StringOr("model");
  }
  s.State = stateOf(s.BaseURL, deps().relayOrigin);
  return s;
}

core::Result<ImportOutcome> Grok::StageImport(const Redirect& stage, const Import& import) const {
  auto path = configPath();
  if (!path) return std::unexpected(path.error());
  // The ownership record is loaded from the staged area and is saved only after all writes
  // succeed.
  auto owned = stageOwnership(stage);
  if (!owned) return std::unexpected(owned.error());
  const std::filesystem::path file = stage(*path);
  jsonOwnership& record = owned->record;

  auto config = ReadGrok(file);
  if (!config) return std::unexpected(config.error());
  // Refusing here, before any write, leaves the file exactly as it was.
  auto tables = OwnedTables(file, *config, record);
  if (!tables) return std::unexpected(tables.error());
  // Every model table's entry is dropped, so a table not offered again leaves no stale hash; the
  // tables just written get theirs back below.
  for (const auto& [name, unused] : config->model) record.erase(grokTable(name));

  const auto defaultModel = MemberOf(config->models, "default");
  const auto campaigns = MemberOf(config->features, "campaigns");
  // The default must be a string and campaigns a boolean; any other kind refuses, for example
  // `default = 5`.
  if ((defaultModel && !defaultModel->String()) || (campaigns && !campaigns->Get<bool>())) {
    return std::unexpected(errSettingKinds);
  }
  const json::Value newDefault(relayModelRef(import.Model));
  // The tests show the value from before the first import stays remembered across later imports.
  record.rememberValue(kDefaultKey, defaultModel, newDefault);
  record.rememberValue(kCampaignsKey, campaigns, json::Value(false));

  // The owned headers are replaced by the new tables, so a smaller catalog drops the tables it no
  // longer offers.
  if (!edit::SetTOMLTablesMatching(file, *tables, ModelTables(import, deps().relayOrigin))) {
    return std::unexpected(errWriteTables);
  }
  // The settings are written after the tables; the tests expect the tables first, then [models],
  // then [features].
  if (!edit::SetTOMLKey(file, "models", "default", newDefault)) {
    return std::unexpected(errWriteDefault);
  }
  if (!edit::SetTOMLKey(file, "features", "campaigns", false)) {
    return std::unexpected(errWriteCampaigns);
  }

  // Reading the file back hashes the values as the file now holds them, so the official action
  // compares like with like, whatever the layout.
  auto written = ReadGrok(file);
  if (!written) return std::unexpected(written.error());
  if (import.Catalog) {
    for (const catalog::Model& model : import.Catalog->models) {
      const std::string name = relayModelRef(model.id);
      auto table = written->model.find(name);
      if (table != written->model.end()) {
        // Only tables that are actually present after the write get an ownership entry.
        record.insert_or_assign(grokTable(name), valueHash(table->second));
      }
    }
  }
  if (auto ok = owned->save(); !ok) return std::unexpected(ok.error());
  return ImportOutcome{};
}

core::Status Grok::StageOfficial(const Redirect& stage, const Baselines&) const {
  auto path = configPath();
  if (!path) return std::unexpected(path.error());
  auto owned = stageOwnership(stage);
  if (!owned) return std::unexpected(owned.error());
  const std::filesystem::path file = stage(*path);
  const jsonOwnership& record = owned->record;

  auto config = ReadGrok(file);
  if (!config) return std::unexpected(config.error());
  // An empty record means nothing to take back; a parse error is still reported first.
  if (record.empty()) return std::unexpected(errNoGrokRecord);
  auto tables = OwnedTables(file, *config, record);
  if (!tables) return std::unexpected(tables.error());

  const auto defaultModel = MemberOf(config->models, "default");
  const std::string defaultName = json::StringOr(config->models, "default");
  // A default that names another relay model, or the written one after it was changed, refuses; a
  // default naming a non-relay model goes on and is left alone.
  if (defaultName.starts_with("quorvex/") &&
      !OwnedAndUnchanged(record, kDefaultKey, defaultModel)) {
    return std::unexpected(errDefaultInUse);
  }
  // Passing no tables removes every owned header's table.
  if (!edit::SetTOMLTablesMatching(file, *tables, {})) return std::unexpected(errRemoveTables);

  const struct {
    std::string_view key, table, name;
    std::optional<json::Value> value;
  } settings[] = {
      {kDefaultKey, "models", "default", defaultModel},
      {kCampaignsKey, "features", "campaigns", MemberOf(config->features, "campaigns")},
  };
  for (const auto& setting : settings) {
    // A setting the user changed since the import is kept as it is; only one still holding the
    // written value is taken back.
    if (!OwnedAndUnchanged(record, setting.key, setting.value)) continue;
    const auto previous = record.previousValue(setting.key);
    // A remembered earlier value is written back; with none, the key is deleted, so a fresh file
    // ends as an empty document.
    const core::Status restored =
        previous ? edit::SetTOMLKey(file, setting.table, setting.name, *previous)
                 : edit::DelTOMLKey(file, setting.table, setting.name);
    if (!restored) return std::unexpected(errRestore);
  }
  // Removing the record ends ownership; the tests expect the ownership file to be gone.
  return owned->remove();
}

}  // namespace quorvex::agents
