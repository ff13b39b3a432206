#include "agents/openclaw.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <ranges>
#include <set>

#include "agents/json_ownership.h"
#include "agents/provider_json.h"
#include "agents/util.h"
#include "core/format.h"
#include "core/path.h"
#include "core/strings.h"
#include "edit/json.h"
#include "edit/json_rows.h"
#include "json/decode.h"
#include "json/query.h"
#include "plan/stage.h"

namespace quorvex::agents {

agents::Info OpenClaw::Info() const {
  agents::Info info = RelayAdapter::Info();
  info.NodeRuntime = true;
  return info;
}

namespace {

using namespace detail;

namespace fs = std::filesystem;

constexpr std::string_view kOpenClawConfigFile = "openclaw.json";
constexpr std::string_view kOpenClawProviders = "models.providers";
constexpr std::string_view kOpenClawProvider = "models.providers.quorvex";
constexpr std::string_view kAllow = "agents.defaults.modelPolicy.allow";
constexpr std::string_view kModelsTable = "agents.defaults.models";
constexpr std::string_view kAllowRelay = "quorvex/*";

const core::Error errNotObject(
    "OpenClaw 配置请先转换为带引号的 JSON 或 JSONC 对象，再在工具箱中编辑");
const core::Error errInclude("OpenClaw 配置使用了 $include，请在客户端管理分文件配置");
const core::Error errSelection("OpenClaw 默认模型必须是字符串或带 primary 的对象");
const core::Error errAllowList("OpenClaw 的 modelPolicy.allow 必须是字符串列表");
const core::Error errNoOpenClawRecord("没有找到工具箱写入这个 OpenClaw 配置的记录");
const core::Error errReferences(
    "OpenClaw 配置里还有手动设置的 Quorvex 模型，请先在客户端移除这些引用");
const core::Error errRelativeHome("OPENCLAW_HOME 必须是绝对路径");
const core::Error errRelativeOpenClawConfig("OpenClaw 的配置文件必须是绝对路径");

bool NamesInclude(const json::Value& value) {
  if (const std::string* text = value.String()) return *text == "$include";
  if (const json::Array* list = value.AsArray()) return std::ranges::any_of(*list, NamesInclude);
  if (const json::Object* object = value.AsObject()) {
    return std::ranges::any_of(*object, [](const auto& member) {
      return member.first == "$include" || NamesInclude(member.second);
    });
  }
  return false;
}

// The configuration as plain JSON ("" for a missing or blank file), refused when the toolkit
// cannot edit it safely: not a quoted JSON object, split into files by "$include", or one of the
// objects an import writes into being something else.
core::Result<std::string> ReadOpenClaw(const fs::path& file) {
  auto plain = readSettingsJSON(file);
  if (!plain) return plain;
  if (core::TrimSpace(*plain).empty()) return std::string();
  auto decoded = json::Decode(*plain);
  if (!decoded || !decoded->AsObject()) return std::unexpected(errNotObject);
  if (NamesInclude(*decoded)) return std::unexpected(errInclude);
  for (std::string_view path :
       {"models", "models.providers", "agents", "agents.defaults", "agents.defaults.models"}) {
    auto found = json::Query(*plain, path);
    if (found && found->type != json::Type::kObject) {
      return std::unexpected(core::Errorf("OpenClaw 配置中的 %s 必须是对象", path));
    }
  }
  return plain;
}

json::Value OpenClawProviderEntry(const Import& import, std::string_view relayOrigin) {
  json::Array models;
  if (import.Catalog) {
    for (const catalog::Model& model : import.Catalog->models) {
      json::Object entry = {
          {"id", model.id},
          {"name", modelDisplayName(model)},
          {"input", modelInputs(model)},
      };
      if (model.contextWindow > 0) entry.emplace("contextWindow", model.contextWindow);
      models.emplace_back(std::move(entry));
    }
  }
  return json::Object{{"baseUrl", relayV1(relayOrigin)},
                      {"apiKey", import.Key},
                      {"api", "openai-completions"},
                      {"models", std::move(models)}};
}

bool Admits(const std::vector<std::string>& allow) {
  return std::ranges::any_of(allow, [](const std::string& entry) {
    return entry == kAllowRelay || entry == "*" || entry == "*/*";
  });
}

// The ownership entries of the members the toolkit added to "agents.defaults.models".
std::vector<std::string> OwnedModelMembers(const jsonOwnership& record) {
  const std::string prefix = std::string(kModelsTable) + ".";
  std::vector<std::string> paths;
  for (const auto& [key, hash] : record) {
    if (key.starts_with(prefix)) paths.push_back(key);
  }
  return paths;
}

// A member name as one path segment: every ASCII punctuation character but "-", ":" and "_"
// escaped.
std::string MemberName(std::string_view name) {
  std::string segment;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80 && std::ispunct(byte) && c != '-' && c != ':' && c != '_') segment += '\\';
    segment += c;
  }
  return segment;
}

// Takes out the first "quorvex/*" of the allow list: in place when it is the only one, so the
// list keeps its layout, else by writing the rest of the list.
core::Status RemoveAllowedRelay(const fs::path& file,
                                const std::optional<std::vector<std::string>>& allow) {
  if (!allow) return core::Ok();
  auto first = std::ranges::find(*allow, kAllowRelay);
  if (first == allow->end()) return core::Ok();
  if (std::ranges::count(*allow, kAllowRelay) == 1) {
    return edit::PatchJSONStringList(file, kAllow, {}, {std::string(kAllowRelay)});
  }
  std::vector<std::string> rest = *allow;
  rest.erase(rest.begin() + (first - allow->begin()));
  return edit::SetJSON(file, {{std::string(kAllow), json::StringList(std::move(rest))}});
}

}  // namespace

namespace detail {

std::string openClawSelection(std::string_view plainJSON) {
  auto model = json::Query(plainJSON, "agents.defaults.model");
  if (model && model->type == json::Type::kObject) return "agents.defaults.model.primary";
  return "agents.defaults.model";
}

std::string openClawModelPath(std::string_view memberName) {
  return std::string(kModelsTable) + "." + MemberName(memberName);
}

core::Result<std::optional<std::vector<std::string>>> readOpenClawModelPolicy(
    std::string_view plainJSON) {
  auto found = json::Query(plainJSON, kAllow);
  if (!found) return std::optional<std::vector<std::string>>();
  auto decoded = json::Decode(found->raw);
  const json::Array* list = decoded ? decoded->AsArray() : nullptr;
  if (!list) return std::unexpected(errAllowList);
  std::vector<std::string> allow;
  for (const json::Value& item : *list) {
    if (!item.String()) return std::unexpected(errAllowList);
    allow.push_back(*item.String());
  }
  return allow;
}

bool openClawReferencesProvider(const json::Value& value) {
  const std::string prefix = relayModelRef("");
  if (const std::string* text = value.String()) return text->starts_with(prefix);
  if (const json::Array* list = value.AsArray()) {
    return std::ranges::any_of(*list, openClawReferencesProvider);
  }
  if (const json::Object* object = value.AsObject()) {
    return std::ranges::any_of(*object, [&](const auto& member) {
      return member.first.starts_with(prefix) || openClawReferencesProvider(member.second);
    });
  }
  return false;
}

}  // namespace detail

core::Result<fs::path> OpenClaw::configPath() const {
  if (!Home.empty()) {
    const fs::path file =
        core::PathFromUtf8(Home) / ".openclaw" / core::PathFromUtf8(kOpenClawConfigFile);
    if (!file.is_absolute()) return std::unexpected(errRelativeOpenClawConfig);
    return file;
  }
  // The base folder that "~" stands for; only looked for when a value needs it.
  const std::string openClawHome(core::TrimSpace(clientEnv("OPENCLAW_HOME")));
  auto base = [&]() -> core::Result<fs::path> {
    if (openClawHome.empty()) return home();
    fs::path folder = plan::Clean(core::PathFromUtf8(openClawHome));
    if (!folder.is_absolute()) return std::unexpected(errRelativeHome);
    return folder;
  }();
  auto resolve = [&](std::string_view variable, std::string_view value) -> core::Result<fs::path> {
    const bool tilde = value == "~" || value.starts_with("~/") || value.starts_with("~\\");
    if (tilde && !base) return std::unexpected(base.error());
    return resolveConfigPath(base.value_or(fs::path()), variable, value);
  };

  const std::string configFile(core::TrimSpace(clientEnv("OPENCLAW_CONFIG_PATH")));
  if (!configFile.empty()) return resolve("OPENCLAW_CONFIG_PATH", configFile);
  const std::string stateDir(core::TrimSpace(clientEnv("OPENCLAW_STATE_DIR")));
  if (!stateDir.empty()) {
    auto dir = resolve("OPENCLAW_STATE_DIR", stateDir);
    if (!dir) return dir;
    return *dir / core::PathFromUtf8(kOpenClawConfigFile);
  }
  if (!base) return base;
  std::string folder = ".openclaw";
  const std::string profile(core::TrimSpace(clientEnv("OPENCLAW_PROFILE")));
  if (!profile.empty() && profile != "default" && validPathComponent(profile)) {
    folder += "-" + profile;
  }
  const fs::path file =
      *base / core::PathFromUtf8(folder) / core::PathFromUtf8(kOpenClawConfigFile);
  if (!file.is_absolute()) return std::unexpected(errRelativeOpenClawConfig);
  return file;
}

Detection OpenClaw::Detect(const core::Context& ctx) const {
  auto file = configPath();
  return detectCLI(ctx, deps(), "openclaw", file ? file->string() : std::string());
}

agents::Status OpenClaw::Status() const {
  auto file = configPath();
  if (!file) return {.State = "none"};
  // Read leniently: a file the import would refuse still shows where it points.
  const std::string plain = readSettingsJSON(*file).value_or("");
  agents::Status s;
  s.BaseURL = jsonStringAt(plain, std::string(kOpenClawProvider) + ".baseUrl");
  s.Key = jsonStringAt(plain, std::string(kOpenClawProvider) + ".apiKey");
  const std::string selected = jsonStringAt(plain, openClawSelection(plain));
  const std::string prefix = relayModelRef("");
  if (selected.starts_with(prefix)) s.Model = selected.substr(prefix.size());
  s.State = stateOf(s.BaseURL, deps().relayOrigin);
  return s;
}

core::Result<ImportOutcome> OpenClaw::StageImport(const Redirect& stage,
                                                  const Import& import) const {
  auto path = configPath();
  if (!path) return std::unexpected(path.error());
  auto owned = stageOwnership(stage);
  if (!owned) return std::unexpected(owned.error());
  const fs::path file = stage(*path);
  jsonOwnership& record = owned->record;

  auto plain = ReadOpenClaw(file);
  if (!plain) return std::unexpected(plain.error());
  if (auto ok = checkProviderSlot(*plain, kOpenClawProviders, record); !ok) {
    return std::unexpected(ok.error());
  }

  const std::string selection = openClawSelection(*plain);
  auto selected = json::Query(*plain, selection);
  if (selected && selected->type != json::Type::kString) return std::unexpected(errSelection);
  // The user's own default is remembered when the toolkit takes it over; a default that is
  // already the toolkit's, or a relay model picked by hand, keeps what was remembered first.
  if (!record.matches(selection, *plain) &&
      !(selected && selected->Text().starts_with(relayModelRef("")))) {
    record.erase(beforeKey(selection));
    rememberSelection(*plain, record, {selection});
  }

  // OpenClaw does not use a default its allow list does not admit. The entry is appended in
  // the list's own layout; the record only tells that the toolkit added it.
  auto allow = readOpenClawModelPolicy(*plain);
  if (!allow) return std::unexpected(allow.error());
  if (*allow && !(*allow)->empty() && !Admits(**allow)) {
    if (auto ok = edit::PatchJSONStringList(file, kAllow, {std::string(kAllowRelay)}, {}); !ok) {
      return std::unexpected(ok.error());
    }
    (*allow)->emplace_back(kAllowRelay);
    record.insert_or_assign(std::string(kAllow), valueHash(json::StringList(**allow)));
  }

  std::vector<edit::KV> kvs = {{selection, relayModelRef(import.Model)}};

  // Once the user keeps a per-model table, the relay's models are listed in it too.
  auto table = json::Query(*plain, kModelsTable);
  auto listed = table ? json::Decode(table->raw) : core::Result<json::Value>(json::Value());
  const json::Object* members = listed ? listed->AsObject() : nullptr;
  // Each member added goes first in the table, so they are added last to first and show in
  // catalog order.
  std::vector<edit::KV> added;
  std::set<std::string> wanted;
  if (import.Catalog) {
    for (const catalog::Model& model : std::views::reverse(import.Catalog->models)) {
      const std::string name = relayModelRef(model.id);
      if (members && !members->empty() && !members->contains(name)) {
        added.push_back({MemberName(name), json::Object{}});
      }
      wanted.insert(openClawModelPath(name));
    }
  }
  kvs.push_back(
      {std::string(kOpenClawProvider), OpenClawProviderEntry(import, deps().relayOrigin)});
  if (auto ok = setOwnedJSON(file, record, kvs); !ok) return std::unexpected(ok.error());
  // One pass for all members; each is the same empty object, so its hash is known without
  // reading it back (which would cost one lookup through the whole file per model).
  if (auto ok = edit::AddJSONMembers(file, kModelsTable, added); !ok) {
    return std::unexpected(ok.error());
  }
  for (const edit::KV& member : added) {
    record.insert_or_assign(std::string(kModelsTable) + "." + member.path, valueHash(member.value));
  }

  // Members of models that left the catalog go, unless the user changed them since.
  std::vector<std::string> gone;
  for (const std::string& member : OwnedModelMembers(record)) {
    if (wanted.contains(member) || !record.matches(member, *plain)) continue;
    gone.push_back(member);
    record.erase(member);
  }
  if (!gone.empty()) {
    if (auto ok = edit::DelJSON(file, gone); !ok) return std::unexpected(ok.error());
  }
  if (auto ok = owned->save(); !ok) return std::unexpected(ok.error());
  return ImportOutcome{};
}

core::Status OpenClaw::StageOfficial(const Redirect& stage, const Baselines&) const {
  auto path = configPath();
  if (!path) return std::unexpected(path.error());
  auto owned = stageOwnership(stage);
  if (!owned) return std::unexpected(owned.error());
  const fs::path file = stage(*path);
  const jsonOwnership& record = owned->record;

  auto plain = ReadOpenClaw(file);
  if (!plain) return std::unexpected(plain.error());
  if (record.empty()) return std::unexpected(errNoOpenClawRecord);
  if (auto ok = checkProviderSlot(*plain, kOpenClawProviders, record); !ok) return ok;

  std::vector<std::string> restored = {std::string(kOpenClawProvider), openClawSelection(*plain)};
  std::ranges::move(OwnedModelMembers(record), std::back_inserter(restored));
  if (auto ok = restoreOwnedJSON(file, *plain, record, restored); !ok) return ok;

  if (record.contains(kAllow)) {
    auto allow = readOpenClawModelPolicy(*plain);
    if (!allow) return std::unexpected(allow.error());
    if (auto ok = RemoveAllowedRelay(file, *allow); !ok) return ok;
  }

  // What is left must not name the relay, or OpenClaw would point at a provider that is gone.
  auto after = readSettingsJSON(file);
  if (!after) return std::unexpected(after.error());
  if (!core::TrimSpace(*after).empty()) {
    auto decoded = json::Decode(*after);
    if (!decoded) return std::unexpected(decoded.error());
    if (openClawReferencesProvider(*decoded)) return std::unexpected(errReferences);
  }
  return owned->remove();
}

}  // namespace quorvex::agents
