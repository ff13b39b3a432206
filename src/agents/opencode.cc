/*
 * Places the relay's provider entry and default model in the OpenCode configuration file, reads
 * that connection back, and takes it out again. configPath settles which file is meant.
 * StageImport and StageOfficial each resolve that path, load the ownership record through
 * stageOwnership and run CheckSlots on both provider slots, then edit only the staged copy of the
 * file and handle the record last. openCodeLayout picks which of the two slots an import fills,
 * and ProviderEntry with ModelObject builds that slot's value in the matching shape. Status reads
 * either slot without consulting the record.
 */
#include "agents/opencode.h"

#include <charconv>
#include <string>
#include <vector>

#include "agents/json_ownership.h"
#include "agents/provider_json.h"
#include "agents/util.h"
#include "core/format.h"
#include "core/path.h"
#include "core/strings.h"
#include "edit/json.h"
#include "json/query.h"
#include "plan/stage.h"

namespace quorvex::agents {
namespace {

using namespace detail;

// Only OPENCODE_CONFIG, OPENCODE_CONFIG_DIR and XDG_CONFIG_HOME steer configPath.
// OPENCODE_CONFIG_CONTENT is read only by StageImport, which refuses when it holds anything but
// spaces.
constexpr std::string_view kConfigVar = "OPENCODE_CONFIG";
constexpr std::string_view kConfigDirVar = "OPENCODE_CONFIG_DIR";
constexpr std::string_view kContentVar = "OPENCODE_CONFIG_CONTENT";
constexpr std::string_view kXDGConfigVar = "XDG_CONFIG_HOME";

// Dotted paths of the first and second layout's slots. An import fills one and deletes the other,
// and the official action restores both, together with the default model.
constexpr std::string_view kFirstSlot = "provider.quorvex";
constexpr std::string_view kSecondSlot = "providers.quorvex";
constexpr std::string_view kOpenCodeModel = "model";
// The model selections that would still point at the relay once its provider is gone. The title
// agent is "agents.title" from 2.x and "agent.title" in 1.x, which drops the other spelling.
constexpr std::string_view kSelections[] = {"model", "small_model", "agents.title.model",
                                            "agent.title.model"};

const core::Error errRelativeOpenCodeConfig("OPENCODE_CONFIG 必须是绝对路径");
const core::Error errRelativeConfigDir("OPENCODE_CONFIG_DIR 必须是绝对路径");
const core::Error errConfigContent(
    "OPENCODE_CONFIG_CONTENT 会覆盖文件配置，请取消该环境变量后重启工具箱");
const core::Error errNoOpenCodeRecord("没有找到工具箱写入这个 OpenCode 配置的记录");

// The path holds a value, an explicit null included.
bool Present(std::string_view plainJSON, std::string_view path) {
  auto found = json::Query(plainJSON, path);
  return found && !(found->type == json::Type::kNull && found->raw.empty());
}

// Any relay model matches, not only the imported one, because the prefix is relayModelRef of an
// empty id.
bool IsRelayRef(std::string_view plainJSON, std::string_view path) {
  return jsonStringAt(plainJSON, path).starts_with(relayModelRef(""));
}

// The first layout gets only a name, plus modalities for image models. The second always gets
// capabilities with tools on, and a limit when the window is positive. Example from the tests: a
// bare "qwen3-coder" gives {"name":"qwen3-coder"} in the first layout.
json::Value ModelObject(const catalog::Model& model, OpenCodeLayout layout) {
  json::Object object = {{"name", modelDisplayName(model)}};
  if (layout == OpenCodeLayout::kProvider) {
    if (model.image) {
      object.emplace("modalities",
                     json::Object{{"input", modelInputs(model)}, {"output", json::Array{"text"}}});
    }
    return object;
  }
  object.emplace("capabilities", json::Object{{"input", modelInputs(model)},
                                              {"output", json::Array{"text"}},
                                              {"tools", true}});
  if (model.contextWindow > 0) {
    object.emplace("limit", json::Object{{"context", model.contextWindow}});
  }
  return object;
}

// Models are keyed by id through insert_or_assign, so a later model with the same id replaces the
// earlier one. A null catalog leaves an empty models object.
json::Value ProviderEntry(const Import& import, OpenCodeLayout layout,
                          std::string_view relayOrigin) {
  json::Object models;
  if (import.Catalog) {
    for (const catalog::Model& model : import.Catalog->models) {
      models.insert_or_assign(model.id, ModelObject(model, layout));
    }
  }
  json::Object entry = {{"name", std::string(kRelayProviderName)}, {"models", std::move(models)}};
  // Both layouts get the same relay address and key, and only their container differs. The first
  // uses options with setCacheKey; the second uses settings plus a separate compatibility object.
  if (layout == OpenCodeLayout::kProvider) {
    entry.emplace("npm", "@ai-sdk/openai-compatible");
    entry.emplace("options", json::Object{{"baseURL", relayV1(relayOrigin)},
                                          {"apiKey", import.Key},
                                          {"setCacheKey", true}});
  } else {
    entry.emplace("package", "aisdk:@ai-sdk/openai-compatible");
    entry.emplace("settings",
                  json::Object{{"baseURL", relayV1(relayOrigin)}, {"apiKey", import.Key}});
    entry.emplace("compatibility", json::Object{{"supportsPromptCacheKey", true}});
  }
  return entry;
}

// Both slots are checked whatever layout the import will pick, so a hand-edited entry in the slot
// about to be deleted also stops the action. The first failure is returned.
core::Status CheckSlots(std::string_view plainJSON, const jsonOwnership& record) {
  if (auto ok = checkProviderSlot(plainJSON, "provider", record); !ok) return ok;
  return checkProviderSlot(plainJSON, "providers", record);
}

}  // namespace

namespace detail {

OpenCodeLayout openCodeLayout(std::string_view version, bool holdsSecondLayout) {
  const std::string_view major = version.substr(0, version.find('.'));
  long number = 0;
  auto [end, ec] = std::from_chars(major.data(), major.data() + major.size(), number);
  // The major part must parse whole. "v2" stops at the "v" and counts as 0, so "v2.0" follows
  // whatever layout the file already holds.
  if (ec != std::errc() || end != major.data() + major.size()) number = 0;
  if (number >= 2) return OpenCodeLayout::kProviders;
  // Negative majors reach neither branch. "-1.0" parses to -1 and gets the first layout even when
  // the file holds the second.
  if (number == 0 && holdsSecondLayout) return OpenCodeLayout::kProviders;
  return OpenCodeLayout::kProvider;
}

}  // namespace detail

core::Result<std::filesystem::path> OpenCode::configPath() const {
  if (const std::string file = clientEnv(kConfigVar); !file.empty()) {
    const std::filesystem::path path = core::PathFromUtf8(file);
    if (!path.is_absolute()) return std::unexpected(errRelativeOpenCodeConfig);
    return plan::Clean(path);
  }
  auto home = this->home();
  if (!home) return home;
  std::filesystem::path dir = *home / ".config" / "opencode";
  // A relative XDG folder is no folder at all to the client, so it is passed over.
  if (const std::filesystem::path xdg = core::PathFromUtf8(clientEnv(kXDGConfigVar));
      xdg.is_absolute()) {
    dir = xdg / "opencode";
  }
  // OPENCODE_CONFIG_DIR replaces any XDG folder outright and is not trimmed. A value starting with
  // a space is therefore relative and rejected.
  if (const std::string own = clientEnv(kConfigDirVar); !own.empty()) {
    dir = core::PathFromUtf8(own);
    if (!dir.is_absolute()) return std::unexpected(errRelativeConfigDir);
  }
  dir = plan::Clean(dir);
  for (const char* name : {"opencode.jsonc", "opencode.json"}) {
    auto info = deps().fs.Stat(dir / core::PathFromUtf8(name));
    if (info) return dir / core::PathFromUtf8(name);
    // A Stat failure other than not-found ends the search with that error instead of falling
    // through to the .json.
    if (!platform::IsNotFound(info.error())) return std::unexpected(info.error());
  }
  return dir / "opencode.json";
}

Detection OpenCode::Detect(const core::Context& ctx) const {
  auto config = configPath();
  return detectCLI(ctx, deps(), "opencode", config ? config->string() : std::string());
}

agents::Status OpenCode::Status() const {
  auto config = configPath();
  if (!config) return {.State = "none"};
  const std::string plain = readSettingsJSON(*config).value_or("");
  // The second layout is looked at first, and the first slot with a non-empty baseURL wins. An
  // empty second address falls through to the first layout's, and a missing file reads as empty
  // text and ends in none.
  for (std::string_view connection : {"providers.quorvex.settings", "provider.quorvex.options"}) {
    const std::string prefix = std::string(connection) + ".";
    agents::Status s{.BaseURL = jsonStringAt(plain, prefix + "baseURL")};
    if (s.BaseURL.empty()) continue;
    s.Key = jsonStringAt(plain, prefix + "apiKey");
    s.State = stateOf(s.BaseURL, deps().relayOrigin);
    const std::string model = jsonStringAt(plain, kOpenCodeModel);
    // The model is reported only when the default is a relay model, with the prefix stripped. Any
    // other default leaves it empty.
    if (model.starts_with(relayModelRef(""))) s.Model = model.substr(relayModelRef("").size());
    return s;
  }
  return {.State = "none"};
}

core::Result<ImportOutcome> OpenCode::StageImport(const Redirect& stage,
                                                  const Import& import) const {
  // The client would read that variable instead of the file the import writes.
  if (!core::TrimSpace(clientEnv(kContentVar)).empty()) return std::unexpected(errConfigContent);
  auto config = configPath();
  if (!config) return std::unexpected(config.error());
  auto owned = stageOwnership(stage);
  if (!owned) return std::unexpected(owned.error());
  const std::filesystem::path file = stage(*config);
  jsonOwnership& record = owned->record;

  auto plain = readSettingsJSON(file);
  if (!plain) return std::unexpected(plain.error());
  // All refusals come before any write, so a rejected import leaves the staged file byte for byte.
  if (auto ok = CheckSlots(*plain, record); !ok) return std::unexpected(ok.error());

  // A 1.x client given the second layout finds no model at all, so an unknown version is asked
  // of the installed tool before the file's own layout is trusted.
  std::string version = import.Version;
  if (version.empty()) {
    version = detectCLI(core::Context::Background(), deps(), "opencode", config->string()).Version;
  }
  const OpenCodeLayout layout = openCodeLayout(version, Present(*plain, kSecondSlot));
  const std::string_view slot = layout == OpenCodeLayout::kProvider ? kFirstSlot : kSecondSlot;
  const std::string_view other = layout == OpenCodeLayout::kProvider ? kSecondSlot : kFirstSlot;

  // The slot checks passed, so an entry in the other layout is the toolkit's own: it moves.
  if (Present(*plain, other)) {
    if (auto ok = edit::DelJSON(file, {std::string(other)}); !ok) {
      return std::unexpected(ok.error());
    }
  }
  // The record drops the other slot even when nothing was there, so it lists only the slot this
  // import writes.
  record.erase(std::string(other));

  // The user's own default is remembered only when the toolkit takes it over, so re-imports keep
  // the first one.
  if (!IsRelayRef(*plain, kOpenCodeModel))
    rememberSelection(*plain, record, {std::string(kOpenCodeModel)});
  // Built in place: an initializer list would copy the entry, which for a large catalog is most
  // of the file.
  std::vector<edit::KV> values;
  values.push_back({std::string(slot), ProviderEntry(import, layout, deps().relayOrigin)});
  values.push_back({std::string(kOpenCodeModel), relayModelRef(import.Model)});
  // The slot and the default are written together through setOwnedJSON along with the record. The
  // record is saved only after that file write succeeds, so a failed write leaves the stored
  // record unchanged.
  if (auto ok = setOwnedJSON(file, record, values); !ok) return std::unexpected(ok.error());
  if (auto ok = owned->save(); !ok) return std::unexpected(ok.error());
  return ImportOutcome{};
}

core::Status OpenCode::StageOfficial(const Redirect& stage, const Baselines&) const {
  auto config = configPath();
  if (!config) return std::unexpected(config.error());
  auto owned = stageOwnership(stage);
  if (!owned) return std::unexpected(owned.error());
  const std::filesystem::path file = stage(*config);
  const jsonOwnership& record = owned->record;

  auto plain = readSettingsJSON(file);
  if (!plain) return std::unexpected(plain.error());
  // An empty record means this file holds nothing the toolkit wrote. It is checked after the read,
  // so a read error is reported first.
  if (record.empty()) return std::unexpected(errNoOpenCodeRecord);
  if (auto ok = CheckSlots(*plain, record); !ok) return ok;
  for (std::string_view selection : kSelections) {
    // Only relay selections the record does not match are refused, so a default the toolkit itself
    // set passes and is restored below. Another provider's model never stops the action.
    if (IsRelayRef(*plain, selection) && !record.matches(selection, *plain)) {
      return std::unexpected(core::Errorf(
          "OpenCode 的 %s 仍在使用 Quorvex，请先在客户端选用其他供应商的模型", selection));
    }
  }
  if (auto ok = restoreOwnedJSON(
          file, *plain, record,
          {std::string(kFirstSlot), std::string(kSecondSlot), std::string(kOpenCodeModel)});
      !ok) {
    return ok;
  }
  return owned->remove();
}

}  // namespace quorvex::agents
