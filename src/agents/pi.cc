/*
 * Points the Pi agent at the relay by editing two JSON files in its agent folder, and later takes
 * back only what it wrote. configDir finds the folder from PI_CODING_AGENT_DIR or the home folder,
 * and credentialFile, Detect and Status read from there. StageImport writes the relay provider
 * into models.json and adds the chosen model to a non-empty enabledModels list. It then makes the
 * relay the default in settings.json, noting each value it wrote in an ownership record that is
 * saved at the end. StageOfficial needs that record: it refuses if the default was changed by
 * hand, restores the remembered default, drops only marked enabledModels entries, deletes the
 * provider and removes the record.
 */
#include "agents/pi.h"

#include <algorithm>

#include "agents/json_ownership.h"
#include "agents/provider_json.h"
#include "agents/util.h"
#include "core/path.h"
#include "edit/json.h"
#include "json/decode.h"
#include "json/query.h"
#include "plan/stage.h"

namespace quorvex::agents {
namespace {

using namespace detail;

constexpr std::string_view kAgentDirVar = "PI_CODING_AGENT_DIR";
// A dotted path into models.json, in the same form Status uses for "providers.quorvex.baseUrl".
// setOwnedJSON and DelJSON use it to reach the relay's provider entry.
constexpr std::string_view kPiProvider = "providers.quorvex";
constexpr std::string_view kDefaultProvider = "defaultProvider";
constexpr std::string_view kDefaultModel = "defaultModel";
constexpr std::string_view kEnabledModels = "enabledModels";
// The marker of an "enabledModels" entry the toolkit appended: this prefix and the entry.
constexpr std::string_view kEnabledMarker = "enabledModels:";

const core::Error errRelativeAgentDir("PI_CODING_AGENT_DIR 必须是绝对路径");
const core::Error errEnabledModels("Pi 配置中的 enabledModels 必须是模型名称列表");
const core::Error errNoPiRecord("没有找到工具箱写入这个 Pi 配置的记录");
const core::Error errDefaultChanged("Pi 的默认模型已手动修改，请先在客户端选用其他供应商的模型");

// Builds one model object under the provider. contextWindow is left out when it is 0 or negative.
// Chat-completions models get no api member of their own, so they use the provider's
// "openai-completions" api and its /v1 base URL.
json::Value ModelEntry(const catalog::Model& model, std::string_view relayOrigin) {
  json::Object entry = {
      {"id", model.id},
      {"name", modelDisplayName(model)},
      {"input", modelInputs(model)},
  };
  if (model.contextWindow > 0) entry.emplace("contextWindow", model.contextWindow);
  switch (relayAPIOf(model.id)) {
    case RelayAPI::kResponses:
      entry.emplace("api", "openai-responses");
      entry.emplace("compat", json::Object{{"supportsStrictMode", true}});
      break;
    case RelayAPI::kMessages:
      // Anthropic-style requests go to the bare origin; Pi adds the path itself.
      entry.emplace("api", "anthropic-messages");
      entry.emplace("baseUrl", std::string(relayOrigin));
      break;
    case RelayAPI::kChatCompletions:
      break;
  }
  return entry;
}

// Builds the whole provider entry. Without a catalog, "models" is an empty array rather than
// absent. apiKey holds the import key as given, and secretKeys names apiKey so that member counts
// as a credential.
json::Value PiProviderEntry(const Import& import, std::string_view relayOrigin) {
  json::Array models;
  if (import.Catalog) {
    for (const catalog::Model& model : import.Catalog->models) {
      models.push_back(ModelEntry(model, relayOrigin));
    }
  }
  return json::Object{{"baseUrl", relayV1(relayOrigin)},
                      {"api", "openai-completions"},
                      {"apiKey", import.Key},
                      {"models", std::move(models)}};
}

}  // namespace

namespace detail {

// Has three outcomes: an empty optional when enabledModels is absent, a list when it is an array
// of strings (possibly empty), and errEnabledModels otherwise. For example, ["a", 3] fails rather
// than silently dropping 3.
core::Result<std::optional<std::vector<std::string>>> piEnabledModels(std::string_view plainJSON) {
  auto found = json::Query(plainJSON, kEnabledModels);
  if (!found) return std::optional<std::vector<std::string>>();
  auto decoded = json::Decode(found->raw);
  const json::Array* list = decoded ? decoded->AsArray() : nullptr;
  if (!list) return std::unexpected(errEnabledModels);
  std::vector<std::string> names;
  for (const json::Value& item : *list) {
    if (!item.String()) return std::unexpected(errEnabledModels);
    names.push_back(*item.String());
  }
  return names;
}

}  // namespace detail

// An empty PI_CODING_AGENT_DIR counts as unset. In that case the folder is home()/.pi/agent, and a
// failure to find home is passed on as is.
core::Result<std::filesystem::path> Pi::configDir() const {
  const std::string value = clientEnv(kAgentDirVar);
  if (value.empty()) {
    auto home = this->home();
    if (!home) return home;
    return *home / ".pi" / "agent";
  }
  // Backslashes become slashes only in this copy, which is used for the tilde test. "~\x" is
  // recognised that way, while dir is still built from the value as written.
  std::string slashed = value;
  std::ranges::replace(slashed, '\\', '/');
  std::filesystem::path dir = core::PathFromUtf8(value);
  // For "~/work/pi", rest is "work/pi" once the leading separators are stripped, so the folder is
  // Home()/work/pi. A bare "~" gives Home() itself.
  if (slashed == "~" || slashed.starts_with("~/")) {
    std::string rest = value.substr(1);
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.erase(0, 1);
    dir = deps().folders.Home() / core::PathFromUtf8(rest);
  }
  // A relative value such as "pi/agent" is refused rather than resolved against the working
  // directory.
  if (!dir.is_absolute()) return std::unexpected(errRelativeAgentDir);
  return plan::Clean(dir);
}

core::Result<std::filesystem::path> Pi::credentialFile() const {
  auto dir = configDir();
  if (!dir) return dir;
  return *dir / "models.json";
}

// A failing configDir does not stop detection; the CLI is still looked for, with an empty file
// path.
Detection Pi::Detect(const core::Context& ctx) const {
  auto models = credentialFile();
  return detectCLI(ctx, deps(), "pi", models ? models->string() : std::string());
}

// A missing or unreadable file reads as empty text. The model is reported only while the relay is
// the default provider, and the state comes from comparing the provider's baseUrl with the relay
// origin.
agents::Status Pi::Status() const {
  auto dir = configDir();
  if (!dir) return {.State = "none"};
  const std::string models = readSettingsJSON(*dir / "models.json").value_or("");
  const std::string settings = readSettingsJSON(*dir / "settings.json").value_or("");
  agents::Status s;
  s.BaseURL = jsonStringAt(models, "providers.quorvex.baseUrl");
  s.Key = jsonStringAt(models, "providers.quorvex.apiKey");
  if (jsonStringAt(settings, kDefaultProvider) == kRelayProviderID) {
    s.Model = jsonStringAt(settings, kDefaultModel);
  }
  s.State = stateOf(s.BaseURL, deps().relayOrigin);
  return s;
}

core::Result<ImportOutcome> Pi::StageImport(const Redirect& stage, const Import& import) const {
  auto dir = configDir();
  if (!dir) return std::unexpected(dir.error());
  auto owned = stageOwnership(stage);
  if (!owned) return std::unexpected(owned.error());
  // stage maps each live path to its staged copy, and every read and write below goes through
  // these copies.
  const std::filesystem::path models = stage(*dir / "models.json");
  const std::filesystem::path settings = stage(*dir / "settings.json");
  jsonOwnership& record = owned->record;

  auto modelsJSON = readSettingsJSON(models);
  if (!modelsJSON) return std::unexpected(modelsJSON.error());
  // The provider slot is checked before any write, so a refusal here leaves both staged files
  // untouched.
  if (auto ok = checkProviderSlot(*modelsJSON, "providers", record); !ok) {
    return std::unexpected(ok.error());
  }
  if (auto ok =
          setOwnedJSON(models, record,
                       {{std::string(kPiProvider), PiProviderEntry(import, deps().relayOrigin)}});
      !ok) {
    return std::unexpected(ok.error());
  }

  auto settingsJSON = readSettingsJSON(settings);
  if (!settingsJSON) return std::unexpected(settingsJSON.error());
  auto enabled = piEnabledModels(*settingsJSON);
  if (!enabled) return std::unexpected(enabled.error());
  // An absent or empty list lets Pi offer every model, so it stays as the user has it.
  const std::string ref = relayModelRef(import.Model);
  // Example: with enabledModels ["x"] and ref missing from it, ref is appended and the key
  // "enabledModels:"+ref is recorded, so StageOfficial later removes only that entry. A ref that
  // is already listed gets no marker and survives StageOfficial.
  if (*enabled && !(*enabled)->empty() && std::ranges::find(**enabled, ref) == (*enabled)->end()) {
    (*enabled)->push_back(ref);
    if (auto ok =
            edit::SetJSON(settings, {{std::string(kEnabledModels), json::StringList(**enabled)}});
        !ok) {
      return std::unexpected(ok.error());
    }
    record.insert_or_assign(std::string(kEnabledMarker) + ref, "");
  }

  // The default the user had is remembered only when the toolkit takes it over, so that
  // re-imports keep the original one.
  if (jsonStringAt(*settingsJSON, kDefaultProvider) != kRelayProviderID) {
    rememberSelection(*settingsJSON, record,
                      {std::string(kDefaultProvider), std::string(kDefaultModel)});
  }
  // The record is passed along with these two keys; StageOfficial later checks them with
  // record.matches before restoring anything.
  if (auto ok = setOwnedJSON(settings, record,
                             {{std::string(kDefaultProvider), std::string(kRelayProviderID)},
                              {std::string(kDefaultModel), import.Model}});
      !ok) {
    return std::unexpected(ok.error());
  }
  // The record is saved only after every edit has succeeded; any earlier failure returns without
  // saving it.
  if (auto ok = owned->save(); !ok) return std::unexpected(ok.error());
  return ImportOutcome{};
}

core::Status Pi::StageOfficial(const Redirect& stage, const Baselines&) const {
  auto dir = configDir();
  if (!dir) return std::unexpected(dir.error());
  auto owned = stageOwnership(stage);
  if (!owned) return std::unexpected(owned.error());
  const std::filesystem::path models = stage(*dir / "models.json");
  const std::filesystem::path settings = stage(*dir / "settings.json");
  const jsonOwnership& record = owned->record;
  // An empty record means no import is on file for this folder, so nothing is touched.
  if (record.empty()) return std::unexpected(errNoPiRecord);

  auto modelsJSON = readSettingsJSON(models);
  if (!modelsJSON) return std::unexpected(modelsJSON.error());
  if (auto ok = checkProviderSlot(*modelsJSON, "providers", record); !ok) return ok;

  auto settingsJSON = readSettingsJSON(settings);
  if (!settingsJSON) return std::unexpected(settingsJSON.error());
  // If the user has already switched to another provider, the default is left alone. If the relay
  // is still the default but either value differs from the one recorded, the action stops with
  // errDefaultChanged before any file is written.
  if (jsonStringAt(*settingsJSON, kDefaultProvider) == kRelayProviderID) {
    if (!record.matches(kDefaultProvider, *settingsJSON) ||
        !record.matches(kDefaultModel, *settingsJSON)) {
      return std::unexpected(errDefaultChanged);
    }
    if (auto ok = restoreOwnedJSON(settings, *settingsJSON, record,
                                   {std::string(kDefaultProvider), std::string(kDefaultModel)});
        !ok) {
      return ok;
    }
  }

  // The list is read from the settings text loaded before restoreOwnedJSON ran; restoreOwnedJSON
  // was given only the two default keys.
  auto enabled = piEnabledModels(*settingsJSON);
  if (!enabled) return std::unexpected(enabled.error());
  if (*enabled) {
    std::vector<std::string> kept;
    for (const std::string& name : **enabled) {
      if (!record.contains(std::string(kEnabledMarker) + name)) kept.push_back(name);
    }
    // settings.json is written again only when at least one marked entry was removed.
    if (kept.size() != (*enabled)->size()) {
      if (auto ok =
              edit::SetJSON(settings, {{std::string(kEnabledModels), json::StringList(kept)}});
          !ok) {
        return ok;
      }
    }
  }

  // The provider entry is deleted last, and the record is removed only after that deletion
  // succeeds.
  if (auto ok = edit::DelJSON(models, {std::string(kPiProvider)}); !ok) return ok;
  return owned->remove();
}

}  // namespace quorvex::agents
