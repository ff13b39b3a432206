#include "agents/claude_code.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

#include "agents/json_ownership.h"
#include "agents/provider_json.h"
#include "agents/util.h"
#include "core/format.h"
#include "core/path.h"
#include "core/strings.h"
#include "edit/file.h"
#include "edit/json.h"
#include "json/query.h"
#include "plan/stage.h"

namespace quorvex::agents {

using namespace detail;

namespace detail {

const core::Error errClaudeConnectionChanged(
    "Claude Code 的连接设置与工具箱写入记录不一致，请检查地址和凭据后再恢复官方登录");

}  // namespace detail

namespace {

// Claude Code's tool is a Node program whose first start can take well beyond the usual probe
// time, so its version run gets longer before it counts as failed.
constexpr auto kClaudeVersionLimit = std::chrono::seconds(15);

constexpr std::string_view kOneM = "[1m]";
constexpr std::string_view kBaseURLVar = "env.ANTHROPIC_BASE_URL";
constexpr std::string_view kAuthToken = "env.ANTHROPIC_AUTH_TOKEN";
constexpr std::string_view kAPIKeyVar = "env.ANTHROPIC_API_KEY";
constexpr std::string_view kModelPath = "model";
constexpr std::string_view kPicker = "modelPicker";
constexpr std::string_view kOnboarding = "hasCompletedOnboarding";

const core::Error errNoCatalog("导入 Claude Code 需要密钥的模型列表");

// A setting the toolkit wrote and the user changed since. Claude Code keeps no provider entry,
// and its official restore refuses too, so the stop names the setting and its file, and the
// ways on: the value the toolkit wrote, none (an absent setting may be written), or a backup,
// which brings the settings and the toolkit's record of them back together.
core::Error HandEdited(const std::filesystem::path& settings, std::string_view path) {
  return core::Errorf(
      "%s 中的 %s 已手动修改，与工具箱写入的不同：请把它改回工具箱写入的值或删除这一项，"
      "或在「备份」里还原一份备份，然后重试",
      core::Utf8(settings), path);
}

std::string WithoutOneM(std::string_view id) {
  if (id.ends_with(kOneM)) id.remove_suffix(kOneM.size());
  return std::string(id);
}

std::string EnvPath(std::string_view name) { return "env." + std::string(name); }

// A member name as one segment of a dotted path, so that a name holding a dot stays one name.
std::string PathSegment(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '.' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// "model" names a tier alias when the selected model belongs to a tier, so that Claude Code's
// own tier switching keeps working; otherwise the model itself.
std::string ModelSetting(std::string_view selected, const std::vector<catalog::Model>& models) {
  const std::string lower = core::AsciiLower(selected);
  const std::string id = claudeID(models, selected);
  for (const std::string& tier : claudeTierNames()) {
    if (lower.find(tier) == std::string::npos) continue;
    return id.ends_with(kOneM) ? tier + std::string(kOneM) : tier;
  }
  return id;
}

std::vector<edit::KV> ImportEdits(const Import& import, const std::vector<catalog::Model>& models,
                                  std::string_view relayOrigin) {
  const auto tiers = ClaudeTiers(import.Model, models);
  std::vector<edit::KV> edits = {
      {std::string(kBaseURLVar), std::string(relayOrigin)},
      {std::string(kAuthToken), import.Key},
      {EnvPath("ANTHROPIC_SMALL_FAST_MODEL"), claudeID(models, tiers.at("haiku"))},
      {EnvPath("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"), "1"},
      {std::string(kModelPath), ModelSetting(import.Model, models)},
  };
  for (const std::string& tier : claudeTierNames()) {
    edits.push_back({EnvPath(tierEnv(tier)), claudeID(models, tiers.at(tier))});
  }
  return edits;
}

// The "env." paths of the dropped members that the settings hold.
std::vector<std::string> PresentDropped(std::string_view plainJSON) {
  std::vector<std::string> present;
  for (const std::string& name : claudeDroppedEnv()) {
    if (std::string path = EnvPath(name); json::Query(plainJSON, path)) present.push_back(path);
  }
  return present;
}

// Claude Code asks a user who has not been through onboarding to sign in with its vendor, which
// the relay's key makes needless; a flag the user already has, whatever its value, is theirs.
core::Status onboard(const std::filesystem::path& state) {
  if (edit::GetJSON(state, kOnboarding).found) return core::Ok();
  return edit::SetJSON(state, {{std::string(kOnboarding), true}});
}

}  // namespace

namespace detail {

const std::vector<std::string>& claudeTierNames() {
  static const std::vector<std::string> names = {"opus", "sonnet", "haiku", "fable"};
  return names;
}

std::string tierEnv(std::string_view tier) {
  return "ANTHROPIC_DEFAULT_" + core::AsciiUpper(tier) + "_MODEL";
}

const std::vector<std::string>& claudeOwnedEnv() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out = {"ANTHROPIC_BASE_URL", "ANTHROPIC_AUTH_TOKEN",
                                    "ANTHROPIC_SMALL_FAST_MODEL",
                                    "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"};
    for (const std::string& tier : claudeTierNames()) out.push_back(tierEnv(tier));
    return out;
  }();
  return names;
}

const std::vector<std::string>& claudeDroppedEnv() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out = {"ANTHROPIC_MODEL", "ANTHROPIC_API_KEY"};
    for (const std::string& tier : claudeTierNames()) {
      for (std::string_view suffix : {"_NAME", "_DESCRIPTION", "_SUPPORTED_CAPABILITIES"}) {
        out.push_back(tierEnv(tier) + std::string(suffix));
      }
    }
    for (std::string_view provider :
         {"BEDROCK", "VERTEX", "FOUNDRY", "ANTHROPIC_AWS", "ANTHROPIC_GOOGLE_CLOUD", "MANTLE"}) {
      out.push_back("CLAUDE_CODE_USE_" + std::string(provider));
    }
    return out;
  }();
  return names;
}

}  // namespace detail

std::map<std::string, std::string> ClaudeTiers(std::string_view selected,
                                               const std::vector<catalog::Model>& models) {
  std::map<std::string, std::string> tiers;
  for (const catalog::Model& model : models) {
    const std::string id = core::AsciiLower(model.id);
    for (const std::string& tier : claudeTierNames()) {
      if (id.find(tier) != std::string::npos) tiers.try_emplace(tier, model.id);
    }
  }
  const std::string lower = core::AsciiLower(selected);
  for (const std::string& tier : claudeTierNames()) {
    if (lower.find(tier) != std::string::npos) tiers.insert_or_assign(tier, std::string(selected));
    tiers.try_emplace(tier, selected);
  }
  return tiers;
}

namespace detail {

std::string claudeID(const std::vector<catalog::Model>& models, std::string_view id) {
  const bool oneM =
      std::ranges::any_of(models, [id](const catalog::Model& m) { return m.id == id && m.OneM(); });
  return oneM ? std::string(id) + std::string(kOneM) : std::string(id);
}

json::Value claudePicker(const std::vector<catalog::Model>& models) {
  json::Array options;
  for (const catalog::Model& model : models) {
    options.push_back(json::Object{
        {"description", "Quorvex"},
        {"label", model.name.empty() ? model.id : model.name},
        {"model", claudeID(models, model.id)},
    });
  }
  return json::Object{{"options", std::move(options)}, {"replaceBuiltInOptions", true}};
}

}  // namespace detail

agents::Info ClaudeCode::Info() const {
  return {.ID = "claude-code", .Name = "Claude Code", .Client = "claude"};
}

core::Result<std::filesystem::path> ClaudeCode::configDir() const {
  if (!Home.empty()) return std::filesystem::path();
  const std::string value = deps().env.Get("CLAUDE_CONFIG_DIR").value_or("");
  const std::string_view trimmed = core::TrimSpace(value);
  if (trimmed.empty()) return std::filesystem::path();
  return resolveConfigPath(deps().folders.Home(), "CLAUDE_CONFIG_DIR", trimmed);
}

core::Result<std::filesystem::path> ClaudeCode::dir() const {
  auto configured = configDir();
  if (!configured || !configured->empty()) return configured;
  auto home = this->home();
  if (!home) return home;
  return *home / ".claude";
}

core::Result<std::filesystem::path> ClaudeCode::settings() const {
  auto folder = dir();
  if (!folder) return folder;
  return *folder / "settings.json";
}

core::Result<std::filesystem::path> ClaudeCode::state() const {
  auto configured = configDir();
  if (!configured) return configured;
  if (!configured->empty()) return *configured / ".claude.json";
  auto home = this->home();
  if (!home) return home;
  return *home / ".claude.json";
}

core::Result<std::filesystem::path> ClaudeCode::managedSettingsPath() const {
  auto settings = this->settings();
  if (!settings) return settings;
  auto data = dataDir();
  if (!data) return data;
  return ownershipPathInDir(*data, "claude-settings", *settings);
}

bool ClaudeCode::Secret(const std::filesystem::path& path) const {
  auto settings = this->settings();
  return settings && plan::Clean(path) == plan::Clean(*settings);
}

Detection ClaudeCode::Detect(const core::Context& ctx) const {
  auto settings = this->settings();
  return detectCLI(ctx, deps(), "claude", settings ? settings->string() : std::string(),
                   kClaudeVersionLimit);
}

agents::Status ClaudeCode::Status() const {
  auto settings = this->settings();
  if (!settings) return {.State = "none"};
  agents::Status s;
  s.BaseURL = edit::GetJSON(*settings, kBaseURLVar).text;
  s.Key = edit::GetJSON(*settings, kAuthToken).text;
  if (s.Key.empty()) s.Key = edit::GetJSON(*settings, kAPIKeyVar).text;
  // "model" may be a tier alias; the tier's member then names the model in use.
  std::string model = WithoutOneM(edit::GetJSON(*settings, kModelPath).text);
  if (auto tier = edit::GetJSON(*settings, EnvPath(PathSegment(tierEnv(model)))); tier.found) {
    model = tier.text;
  }
  s.Model = WithoutOneM(model);
  s.State = stateOf(s.BaseURL, deps().relayOrigin);
  return s;
}

core::Result<ImportOutcome> ClaudeCode::StageImport(const Redirect& stage,
                                                    const Import& import) const {
  if (!import.Catalog) return std::unexpected(errNoCatalog);
  const std::vector<catalog::Model>& models = import.Catalog->models;
  auto settingsPath = settings();
  if (!settingsPath) return std::unexpected(settingsPath.error());
  auto ownershipPath = managedSettingsPath();
  if (!ownershipPath) return std::unexpected(ownershipPath.error());
  auto statePath = state();
  if (!statePath) return std::unexpected(statePath.error());

  const std::filesystem::path staged = stage(*settingsPath);
  const std::filesystem::path stagedOwnership = stage(*ownershipPath);
  auto record = loadJSONOwnership(stagedOwnership);
  if (!record) return std::unexpected(record.error());
  auto before = readSettingsJSON(staged);
  if (!before) return std::unexpected(before.error());
  // A connection the toolkit wrote and the user then changed is theirs: a re-import would
  // silently replace it.
  if (auto changed =
          changedOwned(*before, *record, {std::string(kBaseURLVar), std::string(kAuthToken)})) {
    return std::unexpected(HandEdited(*settingsPath, *changed));
  }

  std::vector<edit::KV> edits = ImportEdits(import, models, deps().relayOrigin);
  // A picker the user wrote, or changed after the toolkit wrote it, is theirs to keep.
  if (!json::Query(*before, kPicker) || record->matches(kPicker, *before)) {
    edits.push_back({std::string(kPicker), claudePicker(models)});
  }
  const std::vector<std::string> dropped = PresentDropped(*before);
  if (auto ok = edit::DelJSON(staged, dropped); !ok) return std::unexpected(ok.error());
  if (auto ok = setOwnedJSON(staged, *record, edits); !ok) return std::unexpected(ok.error());
  // An empty hash records a removal: it matches while the member stays absent.
  for (const std::string& path : dropped) record->insert_or_assign(path, "");
  if (auto ok = record->save(stagedOwnership); !ok) return std::unexpected(ok.error());

  if (auto ok = onboard(stage(*statePath)); !ok) return std::unexpected(ok.error());
  return ImportOutcome{};
}

core::Status ClaudeCode::StageOfficial(const Redirect& stage, const Baselines& baselines) const {
  auto settingsPath = settings();
  if (!settingsPath) return std::unexpected(settingsPath.error());
  const std::filesystem::path staged = stage(*settingsPath);
  auto plain = readSettingsJSON(staged);
  if (!plain) return std::unexpected(plain.error());
  if (stateOf(jsonTextAt(*plain, kBaseURLVar), deps().relayOrigin) != "ours") return core::Ok();

  auto ownershipPath = managedSettingsPath();
  if (!ownershipPath) return std::unexpected(ownershipPath.error());
  const std::filesystem::path stagedOwnership = stage(*ownershipPath);
  auto record = loadJSONOwnership(stagedOwnership);
  if (!record) return std::unexpected(record.error());
  if (!record->matches(kBaseURLVar, *plain) || !record->matches(kAuthToken, *plain) ||
      !jsonTextAt(*plain, kAPIKeyVar).empty()) {
    return std::unexpected(errClaudeConnectionChanged);
  }

  std::vector<std::string> deletes;
  std::vector<edit::KV> sets;
  for (const std::string& name : claudeOwnedEnv()) {
    if (std::string path = EnvPath(name); record->matches(path, *plain)) deletes.push_back(path);
  }
  if (record->matches(kPicker, *plain)) deletes.emplace_back(kPicker);
  const std::string baseline = baselinePlainJSON(baselineOf(baselines, *settingsPath));
  if (record->matches(kModelPath, *plain)) {
    if (auto found = json::Query(baseline, kModelPath)) {
      sets.push_back({std::string(kModelPath), json::RawJSON{std::string(found->raw)}});
    } else {
      deletes.emplace_back(kModelPath);
    }
  }
  // A member the toolkit removed comes back only while it is still absent, in the order the
  // baseline had them: each goes in at the top of its object, so the last one goes first.
  std::vector<std::pair<std::size_t, edit::KV>> dropped;
  for (const std::string& name : claudeDroppedEnv()) {
    const std::string path = EnvPath(name);
    auto found = json::Query(baseline, path);
    if (!found || !record->matches(path, *plain)) continue;
    dropped.push_back({found->offset, {path, json::RawJSON{std::string(found->raw)}}});
  }
  std::ranges::sort(dropped, std::greater<>{}, &std::pair<std::size_t, edit::KV>::first);
  for (auto& [offset, kv] : dropped) sets.push_back(std::move(kv));

  if (auto ok = edit::DelJSON(staged, deletes); !ok) return ok;
  if (!sets.empty()) {
    if (auto ok = edit::SetJSON(staged, sets); !ok) return ok;
  }
  return edit::Remove(stagedOwnership);
}

}  // namespace quorvex::agents
