/*
 * Reads Hermes YAML configurations as JSON values and plans the text patches that add or take back
 * the relay's provider entries and the default model selection. Both directions start from
 * LoadConfig, which refuses files whose providers or custom providers are unusable. Each then
 * gathers sets and deletes and ends in Rewrite, which applies them to the original text in one
 * patch and one atomic write. stageHermesImport fills the caller's record with valueHash of each
 * written value and, through rememberValue, what stood there before. stageHermesRemove only reads
 * that record and changes a value only while it still matches.
 */
#include "agents/hermes_files.h"

#include <array>

#include "agents/agent.h"
#include "core/strings.h"
#include "edit/file.h"
#include "edit/yaml.h"
#include "yaml/value.h"

namespace quorvex::agents::detail {
namespace {

// Hermes's own default router: a model mapping that names it has no override of ours to fear.
constexpr std::string_view kOpenRouterAPI = "https://openrouter.ai/api/v1";

// Markers of the record: the file had no "providers" or no "model" before the first import.
constexpr std::string_view kProvidersCreated = "providers:created";
constexpr std::string_view kModelCreated = "model:created";

constexpr std::array<std::string_view, 2> kProviders = {kHermesProvider, kHermesAnthropicProvider};
// These are the four fields written per provider, in the same order as the values built in
// stageHermesImport; a removable entry must hold exactly these.
constexpr std::array<std::string_view, 4> kFields = {"base_url", "api_key", "api_mode", "models"};
// Keys that, set on the model mapping or at the top level, would send the default model elsewhere.
constexpr std::array<std::string_view, 6> kOverrides = {"base_url", "api_base",    "api_key",
                                                        "key_env",  "api_key_env", "api_mode"};

const core::Error errHermesUnparsable("Hermes 的 config.yaml 无法解析，请先检查文件格式");
const core::Error errHermesProviders("Hermes 的 providers 必须是映射");
const core::Error errHermesCustomProvider(
    "Hermes 的 custom_providers 已有同名供应商，请先处理该条目");
const core::Error errHermesModelKind("Hermes 的 model 必须是模型名或映射");
const core::Error errHermesModelFields("Hermes 的 model.provider 和 model.default 必须是字符串");
const core::Error errHermesOverride(
    "Hermes 的默认模型有单独的地址、凭据或协议覆盖，请先在 Hermes 清除该覆盖");
const core::Error errHermesForeignProvider("Hermes 已有未由工具箱管理的同名供应商，请先处理该条目");
const core::Error errHermesProviderEdited("Hermes 的 Quorvex 供应商已手动修改，请先处理该条目");
const core::Error errHermesModelScalar("无法转换 Hermes 的默认模型配置");
const core::Error errHermesUpdate("无法更新 Hermes 的 YAML 配置，请检查文件格式");
const core::Error errHermesDropOld("无法移除 Hermes 的旧供应商配置");
const core::Error errHermesStillRelay("Hermes 的默认模型仍在使用 Quorvex，请先在客户端切换供应商");
const core::Error errHermesRestoreModel("无法还原 Hermes 的默认模型");
const core::Error errHermesDrop("无法移除 Hermes 的供应商配置");

// An exact, case-sensitive match; only the custom_providers check trims and folds case.
bool IsRelayProvider(std::string_view name) {
  return name == kHermesProvider || name == kHermesAnthropicProvider;
}

bool IsAbsentOrNull(const json::Value* value) { return !value || value->IsNull(); }

std::string ProviderPath(std::string_view name) { return "providers." + std::string(name); }
std::string FieldPath(std::string_view name, std::string_view field) {
  return ProviderPath(name) + "." + std::string(field);
}

// The "providers" mapping (none when absent or null), after checking that no custom provider
// already carries a relay provider's name.
core::Result<const json::Object*> hermesProviders(const json::Object& config) {
  // A custom_providers that is not a list, and items that are not mappings, are ignored. Names are
  // trimmed and lowercased first, so a padded or capitalised copy of a relay name also blocks.
  if (const json::Value* custom = json::Find(config, "custom_providers")) {
    if (const json::Array* items = custom->AsArray()) {
      for (const json::Value& item : *items) {
        const json::Object* entry = item.AsObject();
        if (!entry) continue;
        const std::string name = core::AsciiLower(core::TrimSpace(json::StringOr(*entry, "name")));
        if (IsRelayProvider(name)) return std::unexpected(errHermesCustomProvider);
      }
    }
  }
  const json::Value* providers = json::Find(config, "providers");
  // A null "providers" counts as absent, so the import records the mapping as one it creates.
  if (IsAbsentOrNull(providers)) return nullptr;
  if (!providers->AsObject()) return std::unexpected(errHermesProviders);
  return providers->AsObject();
}

core::Result<json::Object> DecodeHermes(std::string_view text) {
  // Only the first YAML document is used; no document or a null one gives an empty configuration,
  // and a non-mapping top level is refused.
  auto documents = yaml::DecodeText(text);
  if (!documents) return std::unexpected(errHermesUnparsable);
  if (documents->empty() || (*documents)[0].value.IsNull()) return json::Object{};
  const json::Object* top = (*documents)[0].value.AsObject();
  if (!top) return std::unexpected(errHermesUnparsable);
  return *top;
}

// The sets, then the deletes, made on the text in one pass and written once; a failure names
// the step that could not be made.
core::Status Rewrite(const std::filesystem::path& file, const std::string& text,
                     const std::vector<edit::KV>& sets, const std::vector<std::string>& deletes,
                     const core::Error& setFailed, const core::Error& deleteFailed) {
  // With nothing to change, the file is neither written nor created.
  if (sets.empty() && deletes.empty()) return core::Ok();
  auto patched = edit::PatchYAML(text, sets, deletes);
  if (!patched) {
    // After a failed patch the sets are tried alone to find the cause: if they apply, or there are
    // none, the deletes failed.
    const bool setsAlone = sets.empty() || edit::PatchYAML(text, sets, {}).has_value();
    return std::unexpected(setsAlone ? deleteFailed : setFailed);
  }
  // A configuration the import creates holds the key: it is the user's alone.
  if (!edit::WriteAtomic(file, *patched, {.newFileMode = 0600})) {
    return std::unexpected(setFailed);
  }
  return core::Ok();
}

// The file's data with its providers checked, as both directions begin.
struct Config {
  std::string text;  // as read, without a byte-order mark
  json::Object data;
  // providers and model point into data; providers is null when the mapping is absent or null, and
  // model only when the key is absent.
  const json::Object* providers = nullptr;
  const json::Value* model = nullptr;

  // An entry set to null counts as absent.
  const json::Value* Entry(std::string_view name) const {
    const json::Value* entry = providers ? json::Find(*providers, name) : nullptr;
    return IsAbsentOrNull(entry) ? nullptr : entry;
  }
  const json::Object* ModelMapping() const { return model ? model->AsObject() : nullptr; }
};

// A missing file reads as empty text, so an import can start on a file that does not exist yet.
core::Result<Config> LoadConfig(const std::filesystem::path& file) {
  Config config;
  auto bytes = edit::Read(file);
  if (!bytes) return std::unexpected(bytes.error());
  config.text = bytes->value_or("");
  auto data = DecodeHermes(config.text);
  if (!data) return std::unexpected(data.error());
  config.data = std::move(*data);
  auto providers = hermesProviders(config.data);
  if (!providers) return std::unexpected(providers.error());
  config.providers = *providers;
  config.model = json::Find(config.data, "model");
  return config;
}

// An absent value is never owned; a present value is owned when it matches what the record holds
// for the key.
bool Owned(const jsonOwnership& record, std::string_view key, const json::Value* value) {
  return value && record.matchesValue(key, *value);
}

// An entry that holds exactly the four fields the toolkit wrote, each still as written.
bool canRemoveHermesProvider(std::string_view name, const json::Value& entry,
                             const jsonOwnership& record) {
  // For example, an entry with a fifth field added, or with a changed api_key, is not removable.
  const json::Object* fields = entry.AsObject();
  if (!fields || fields->size() != kFields.size()) return false;
  for (std::string_view field : kFields) {
    if (!Owned(record, FieldPath(name, field), json::Find(*fields, field))) return false;
  }
  return true;
}

// A model setting that is really set: present and not null, and not blank text.
bool IsSet(const json::Value* value) {
  // Any non-string value, such as a number or a mapping, counts as set; only the empty string does
  // not, so " " counts as set.
  if (IsAbsentOrNull(value)) return false;
  const std::string* text = value->String();
  return !text || !text->empty();
}

// The model mapping's "base_url" is Hermes's default router (a trailing "/" allowed).
bool IsDefaultRouter(const json::Object* model) {
  // The router URL matches with surrounding spaces and one trailing slash; two trailing slashes do
  // not match.
  if (!model) return false;
  const std::string text = json::StringOr(*model, "base_url");
  std::string_view url = core::TrimSpace(text);
  if (url.ends_with('/')) url.remove_suffix(1);
  return url == kOpenRouterAPI;
}

core::Status CheckModel(const json::Value* model) {
  // A bare name, null or absence passes. A mapping passes when provider and default are strings,
  // null or absent, and any other kind, such as a list, is refused.
  if (IsAbsentOrNull(model) || model->String()) return core::Ok();
  const json::Object* mapping = model->AsObject();
  if (!mapping) return std::unexpected(errHermesModelKind);
  for (std::string_view field : {"provider", "default"}) {
    const json::Value* value = json::Find(*mapping, field);
    if (!IsAbsentOrNull(value) && !value->String()) {
      return std::unexpected(errHermesModelFields);
    }
  }
  return core::Ok();
}

// Another address, credential or protocol for the default model would bypass the relay's entry.
core::Status CheckOverrides(const json::Object& data, const json::Object* model) {
  const bool defaultRouter = IsDefaultRouter(model);
  for (std::string_view key : kOverrides) {
    const json::Value* inModel = model ? json::Find(*model, key) : nullptr;
    if (key == "base_url" && defaultRouter) inModel = nullptr;
    // The test comes down to: set in the model mapping, or set at the top level. A model base_url
    // naming the default router is skipped because the import blanks it, but the top-level
    // base_url is still checked. A top-level api_key of "sk" refuses the import; "" does not.
    if (IsSet(inModel) || (!IsSet(inModel) && IsSet(json::Find(data, key)))) {
      return std::unexpected(errHermesOverride);
    }
  }
  return core::Ok();
}

// An absent field is passed on as no previous value at all.
std::optional<json::Value> Copy(const json::Value* value) {
  if (!value) return std::nullopt;
  return *value;
}

}  // namespace

// For example, "Claude-3" goes to the anthropic provider and "gpt-4o" to the chat one.
std::string_view hermesProvider(std::string_view model) {
  return core::AsciiLower(model).starts_with("claude-") ? kHermesAnthropicProvider
                                                        : kHermesProvider;
}

bool hermesEnvKey(std::string_view text) {
  // " ${KEY} " is an environment reference; "$KEY" is not.
  std::string_view trimmed = core::TrimSpace(text);
  return trimmed.starts_with("${") && trimmed.ends_with("}");
}

core::Result<json::Object> readHermes(const std::filesystem::path& path) {
  auto bytes = edit::Read(path);
  if (!bytes) return std::unexpected(bytes.error());
  // Unlike LoadConfig, this skips the providers checks, so Status can read a file the import would
  // refuse.
  return DecodeHermes(bytes->value_or(""));
}

core::Status stageHermesImport(const std::filesystem::path& file, const HermesModels& models,
                               jsonOwnership& record, std::string_view model, std::string_view key,
                               std::string_view relayOrigin) {
  auto config = LoadConfig(file);
  if (!config) return std::unexpected(config.error());
  if (auto s = CheckModel(config->model); !s) return s;
  const json::Object* mapping = config->ModelMapping();
  if (auto s = CheckOverrides(config->data, mapping); !s) return s;
  const bool defaultRouter = IsDefaultRouter(mapping);

  std::vector<edit::KV> sets;
  std::vector<std::string> deletes;
  for (std::string_view name : kProviders) {
    const json::Value* entry = config->Entry(name);
    // An existing entry is accepted only as a mapping whose base_url the record shows was written
    // here; a same-named entry of the user's refuses the import.
    if (entry && !(entry->AsObject() &&
                   Owned(record, FieldPath(name, "base_url"), entry->Find("base_url")))) {
      return std::unexpected(errHermesForeignProvider);
    }
    const std::vector<std::string>& ids = name == kHermesProvider ? models.chat : models.anthropic;
    if (!ids.empty()) {
      // A key kept in the environment stays there; the file then holds no secret of ours.
      std::string existingKey = entry ? entry->StringOr("api_key") : "";
      std::string baseURL(relayOrigin);
      // For an origin O, the chat provider gets O/v1 and the anthropic provider gets O.
      if (name == kHermesProvider) baseURL += "/v1";
      const json::Value values[] = {
          json::Value(baseURL),
          json::Value(hermesEnvKey(existingKey) ? existingKey : std::string(key)),
          json::Value(name == kHermesProvider ? "chat_completions" : "anthropic_messages"),
          json::Value(json::StringList(ids)),
      };
      // Each hash replaces any earlier one, so after a re-import the record matches the newest
      // values.
      for (std::size_t i = 0; i < kFields.size(); ++i) {
        const std::string path = FieldPath(name, kFields[i]);
        record.insert_or_assign(path, valueHash(values[i]));
        sets.push_back({path, values[i]});
      }
    } else if (entry) {
      // A group with no models now loses its entry, but only while the entry is still exactly as
      // written.
      if (!canRemoveHermesProvider(name, *entry, record)) {
        return std::unexpected(errHermesProviderEdited);
      }
      deletes.push_back(ProviderPath(name));
    }
  }

  // A mapping the import brings into being is the toolkit's to take away again once empty.
  if (!config->providers && (!models.chat.empty() || !models.anthropic.empty())) {
    record.insert_or_assign(std::string(kProvidersCreated), "true");
  }
  // A null model is present, so only a missing key marks the model as created.
  if (!config->model) record.insert_or_assign(std::string(kModelCreated), "true");

  json::Object current = mapping ? *mapping : json::Object{};
  if (const std::string* scalar = config->model ? config->model->String() : nullptr) {
    // Hermes also takes a bare model name; the provider needs the mapping form. The mapping
    // takes the name's place, so its line and comment stay where the user had them.
    current = json::Object{{"default", *scalar}};
    // The conversion is tried alone first, so its failure is reported as errHermesModelScalar. It
    // goes first in sets so the model.* sets below land in the new mapping, and "model:scalar"
    // tells removal to put the bare name back.
    if (!edit::PatchYAML(config->text, {{"model", current}}, {})) {
      return std::unexpected(errHermesModelScalar);
    }
    sets.insert(sets.begin(), {"model", current});
    record.insert_or_assign("model:scalar", "true");
  }
  const std::string provider = json::StringOr(current, "provider");
  // Already pointing at the relay by an earlier import: the first "before:" values stay.
  auto recorded = record.find("model.provider");
  const bool ours =
      IsRelayProvider(provider) && recorded != record.end() && !recorded->second.empty();
  const std::pair<std::string_view, std::string> selection[] = {
      {"provider", std::string(hermesProvider(model))}, {"default", std::string(model)}};
  for (const auto& [field, value] : selection) {
    const std::string path = "model." + std::string(field);
    if (ours) {
      record.insert_or_assign(path, valueHash(value));
    } else {
      record.rememberValue(path, Copy(json::Find(current, field)), value);
    }
    sets.push_back({path, value});
  }
  // The router URL in model.base_url is remembered and replaced with "", so it no longer bypasses
  // the relay's entry.
  if (defaultRouter) {
    record.rememberValue("model.base_url", Copy(json::Find(current, "base_url")), "");
    sets.push_back({"model.base_url", ""});
  } else if (!IsRelayProvider(provider)) {
    record.erase("model.base_url");
    record.erase(beforeKey("model.base_url"));
  }

  return Rewrite(file, config->text, sets, deletes, errHermesUpdate, errHermesDropOld);
}

core::Status stageHermesRemove(const std::filesystem::path& file, const jsonOwnership& record) {
  auto config = LoadConfig(file);
  if (!config) return std::unexpected(config.error());
  std::vector<std::string> deletes;
  // Every present relay entry must be exactly as written; one edited entry stops the removal
  // before anything is written.
  for (std::string_view name : kProviders) {
    const json::Value* entry = config->Entry(name);
    if (!entry) continue;
    if (!canRemoveHermesProvider(name, *entry, record)) {
      return std::unexpected(errHermesProviderEdited);
    }
    deletes.push_back(ProviderPath(name));
  }
  // If the import created "providers" and the mapping holds only the entries being deleted, the
  // whole mapping goes: two entries, both deleted, become one delete of "providers".
  if (record.contains(kProvidersCreated) && config->providers &&
      config->providers->size() == deletes.size() && !deletes.empty()) {
    deletes = {"providers"};
  }

  std::vector<edit::KV> sets;
  const json::Object* mapping = config->ModelMapping();
  const json::Object empty;
  const json::Object& model = mapping ? *mapping : empty;
  const std::string provider = json::StringOr(model, "provider");
  const bool providerOwned = Owned(record, "model.provider", json::Find(model, "provider"));
  const bool defaultOwned = Owned(record, "model.default", json::Find(model, "default"));
  // A relay provider with either field changed no longer matches the record, so removal stops
  // here.
  if (IsRelayProvider(provider) && !(providerOwned && defaultOwned)) {
    return std::unexpected(errHermesStillRelay);
  }
  // The bare name comes back only when the mapping holds just two fields, both unchanged; model
  // becomes the remembered name, or is deleted if none was remembered.
  if (record.contains("model:scalar") && model.size() == 2 && providerOwned && defaultOwned) {
    if (auto before = record.previousValue("model.default")) {
      sets.push_back({"model", *before});
    } else {
      deletes.emplace_back("model");
    }
  } else {
    std::vector<std::string_view> fields = {"provider", "default"};
    if (IsRelayProvider(provider)) fields.push_back("base_url");
    std::size_t dropped = 0;
    for (std::string_view field : fields) {
      const std::string path = "model." + std::string(field);
      // Fields the user changed are left alone; an owned field gets its before value back, or is
      // deleted when nothing stood there before.
      if (!Owned(record, path, json::Find(model, field))) continue;
      if (auto before = record.previousValue(path)) {
        sets.push_back({path, *before});
      } else {
        deletes.push_back(path);
        ++dropped;
      }
    }
    // If the import created the model and every key in it was just deleted, those deletes become
    // one delete of "model": provider and default with no before values give dropped 2 equal to
    // size 2. They are the last entries of deletes, so resize removes only them.
    if (record.contains(kModelCreated) && mapping && dropped == model.size() && dropped > 0) {
      deletes.resize(deletes.size() - dropped);
      deletes.emplace_back("model");
    }
  }
  return Rewrite(file, config->text, sets, deletes, errHermesRestoreModel, errHermesDrop);
}

}  // namespace quorvex::agents::detail
