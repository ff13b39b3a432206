/*
 * Stages the DeepSeek Harness adapter's two directions against its patch files and credentials
 * file, through a Redirect that maps each real path to its staged copy. Both begin in StageRecord,
 * which loads the ownership record. An import writes the key into the credentials file, then runs
 * dshStageRoutes and dshStageDefault on the profile patch and then the top patch, and saves the
 * record last. The official restore runs the same two helpers with no routes and no model, so each
 * takes back only values whose record still matches, and it drops the key once no provider reads
 * it. Status reads both patches without staging anything.
 */
#include "agents/deepseek_desktop.h"

#include <algorithm>
#include <array>

#include "agents/util.h"
#include "core/path.h"
#include "core/strings.h"
#include "edit/file.h"
#include "edit/yaml.h"
#include "yaml/value.h"

namespace quorvex::agents {
namespace detail {
namespace {

using yaml::Node;
using Routes = dshRouteMap;

// The route ids in the order of dshRoutes.
constexpr std::array<std::string_view, 3> kRouteIDs = {"quorvex", "quorvex-responses",
                                                       "quorvex-anthropic"};

// The patch entry whose config.providers mapping holds the relay routes.
constexpr std::string_view kRoutesEntry = "llm-pi-ai";
constexpr std::string_view kDefaultEntry = "agent-default-model";
// Dotted path of the key inside the credentials file; the record stores the key's hash under the
// same name.
constexpr std::string_view kKeyRef = "refs.QUORVEX_KEY";
// The env name each relay provider's apiKeyEnv carries; ReadsRelayKey compares providers against
// it.
constexpr std::string_view kKeyEnv = "QUORVEX_KEY";
// Record value marking a node the toolkit created, as opposed to a hash of a value it wrote.
constexpr std::string_view kCreated = "created";

// A fresh profile patch: the harness's own header comment over an empty list.
constexpr std::string_view kPatchTemplate =
    "# Your patch layer for this dsh profile, applied after every bundle layer:\n"
    "# a top-level YAML array of loader patch entries (id-targeted config\n"
    "# overrides, disables, and insert lists; !!js expressions allowed).\n"
    "[]\n";

// Errors returned by the staging steps; the tests expect their text after the adapter's name
// prefix.
const core::Error errNoModel("请选择 DeepSeek Harness 的默认模型");
const core::Error errModelNotInCatalog("所选模型不在此 Key 的可用清单中");
const core::Error errForeignKey("DeepSeek Harness 已有由其他配置使用的 QUORVEX_KEY");
const core::Error errKeyVersion("不支持这个 DeepSeek Harness 凭据版本");
const core::Error errCredentials("无法修改 DeepSeek Harness 的凭据文件，请检查文件格式和权限");
const core::Error errProvidersKind("DeepSeek Harness 的 providers 必须是 YAML 映射");
const core::Error errProviderUnreadable("无法解析已有的 DeepSeek Harness 供应商条目");
const core::Error errDefaultField("DeepSeek Harness 的默认模型字段必须是字符串");
const core::Error errDropKey("无法移除 DeepSeek Harness 凭据，请检查文件格式和权限");

// The top-level patch. Staging never passes create for it, so only entries it already has are
// edited.
std::filesystem::path TopPatch(const std::filesystem::path& dir) {
  return dir / "cordis.patch.yml";
}
// The YAML credentials file that keeps the key under refs.QUORVEX_KEY.
std::filesystem::path Credentials(const std::filesystem::path& dir) {
  return dir / ".credentials.yaml";
}

// Builds one element of a provider's models list. The name falls back to the id, contextWindow
// appears only when positive, and only the openai-responses route gets the compat block. Example:
// {id gpt-5, image} on the responses route gives input [text, image] plus
// compat.supportsStrictMode.
json::Value ModelEntry(const catalog::Model& model, const dshRoute& route) {
  json::Object entry{
      {"id", model.id},
      {"input", model.image ? json::StringList{"text", "image"} : json::StringList{"text"}},
      {"name", model.name.empty() ? model.id : model.name},
  };
  if (model.contextWindow > 0) entry.emplace("contextWindow", model.contextWindow);
  if (route.api == "openai-responses") {
    entry.emplace("compat", json::Object{{"supportsStrictMode", true}});
  }
  return entry;
}

// True only when the entry node was added to this patch during this staging, judged by pointer
// identity against patch.added.
bool IsCreatedHere(const edit::DSHPatch& patch, const Node* item) {
  return std::ranges::any_of(patch.added,
                             [item](const auto& added) { return added.get() == item; });
}

// A YAML null scalar counts as an absent field when the default entry is read.
bool IsNull(const Node* node) {
  return node && node->kind == yaml::Kind::kScalar && node->tag == yaml::kNullTag;
}

// An entry whose whole content is its id and an empty config.
bool OnlyIDAndEmptyConfig(const Node& item, const Node& config) {
  // Mapping content alternates key and value nodes, hence the step of 2 over the keys.
  if (!config.content.empty()) return false;
  for (std::size_t i = 0; i < item.content.size(); i += 2) {
    const std::string& key = item.content[i]->value;
    if (key != "id" && key != "config") return false;
  }
  return true;
}

// A record key counts only when present with a non-empty value, such as kCreated.
bool HasRecord(const jsonOwnership& own, const std::string& key) {
  auto it = own.find(key);
  return it != own.end() && !it->second.empty();
}

// Whether a providers node holds a provider of `id` that reads the key the toolkit stored.
bool ReadsRelayKey(Node* providers, std::string_view id) {
  // Used on restore to find providers that still need the key, and by Status to tell relay
  // providers apart.
  return edit::DSHValue(edit::DSHGet(edit::DSHGet(providers, id), "apiKeyEnv")) == kKeyEnv;
}

}  // namespace

// Both OpenAI routes share origin + "/v1"; the Anthropic route uses the bare origin.
std::vector<dshRoute> dshRoutes(std::string_view relayOrigin) {
  const std::string v1 = std::string(relayOrigin) + "/v1";
  return {
      {kRouteIDs[0], "openai-completions", "Quorvex", v1},
      {kRouteIDs[1], "openai-responses", "Quorvex · Responses", v1},
      {kRouteIDs[2], "anthropic-messages", "Quorvex · Anthropic", std::string(relayOrigin)},
  };
}

// Only a leading prefix counts: "openai/gpt-5" and "gpt5" both fall to route 0.
std::size_t dshRouteFor(std::string_view model) {
  const std::string id = core::AsciiLower(model);
  if (id.starts_with("gpt-")) return 1;
  if (id.starts_with("claude-") || id.starts_with("anthropic/claude-")) return 2;
  return 0;
}

// Groups the catalog's models under the route each needs, then emits one provider config per route
// that got at least one model. A catalog of gpt-5 and deepseek-chat yields quorvex and
// quorvex-responses but no quorvex-anthropic. Without a catalog the map is empty.
Routes dshRouteConfigs(const Import& import, std::string_view relayOrigin) {
  const std::vector<dshRoute> all = dshRoutes(relayOrigin);
  std::map<std::string_view, json::Array> models;
  if (import.Catalog) {
    for (const catalog::Model& model : import.Catalog->models) {
      const dshRoute& route = all[dshRouteFor(model.id)];
      models[route.id].push_back(ModelEntry(model, route));
    }
  }
  Routes routes;
  for (const dshRoute& route : all) {
    auto it = models.find(route.id);
    // Leaving a route out lets dshStageRoutes remove one written by an earlier import.
    if (it == models.end()) continue;
    routes.emplace(std::string(route.id), json::Object{
                                              {"api", route.api},
                                              {"apiKeyEnv", kKeyEnv},
                                              {"baseURL", route.baseURL},
                                              {"displayName", route.displayName},
                                              {"models", std::move(it->second)},
                                              {"streamIdleTimeoutMs", 600000},
                                          });
  }
  return routes;
}

std::filesystem::path dshDesktopPatch(const std::filesystem::path& configDir) {
  return configDir / "profiles" / "desktop" / "cordis.patch.yml";
}

core::Status dshStageRoutes(edit::DSHPatch& patch, const std::string& file, bool create,
                            jsonOwnership& own, const Routes* routes) {
  // On the top patch create is false, so a missing entry stays missing.
  auto entry = patch.Entry(kRoutesEntry, create);
  if (!entry) return std::unexpected(entry.error());
  // A missing entry, or one without config, is left as it is.
  if (!entry->item || !entry->config) return core::Ok();
  Node& item = *entry->item;
  Node& config = *entry->config;
  // Record keys are prefixed with the real file path, so the profile and the top patch keep
  // separate records.
  const std::string providersKey = file + "#providers";

  Node* providers = edit::DSHGet(&config, "providers");
  // Creating providers is recorded as kCreated so the restore may drop the mapping again once it
  // is empty.
  if (!providers && routes) {
    if (auto s = edit::DSHSet(config, "providers", json::Value(json::Object{})); !s) return s;
    providers = edit::DSHGet(&config, "providers");
    own.insert_or_assign(providersKey, std::string(kCreated));
    // try_emplace with false marks the entry changed without flagging it, and keeps a true already
    // set.
    patch.changed.try_emplace(&item, false);
  }
  if (providers) {
    // A providers value of any other YAML kind stops the staging rather than being replaced.
    if (providers->kind != yaml::Kind::kMapping) return std::unexpected(errProvidersKind);
    for (std::string_view id : kRouteIDs) {
      const std::string key = file + "#" + std::string(id);
      Node* present = edit::DSHGet(providers, id);
      std::optional<json::Value> decoded;
      if (present) {
        auto value = yaml::DecodeNode(*present);
        if (!value) return std::unexpected(errProviderUnreadable);
        decoded = std::move(*value);
      }
      // A route is rewritten only when absent or when its current value still matches the recorded
      // hash, meaning the toolkit wrote it and nobody changed it since. Example: after importing
      // gpt-5 and deepseek-chat, a second import with gpt-5 alone finds quorvex matching with
      // nothing wanted, and removes it.
      if (!present || own.matchesValue(key, *decoded)) {
        std::optional<json::Value> wanted;
        if (routes) {
          if (auto it = routes->find(id); it != routes->end()) wanted = it->second;
        }
        // Nothing there and nothing wanted: no edit and no record change.
        if (!present && !wanted) continue;
        // With no wanted value the route is cleared and its record erased.
        if (auto s = edit::DSHSet(*providers, id, wanted); !s) return s;
        patch.changed.try_emplace(&item, false);
        if (wanted) {
          own.insert_or_assign(key, valueHash(*wanted));
        } else {
          own.erase(key);
        }
      } else if (routes && routes->contains(id)) {
        return std::unexpected(
            core::Error("DeepSeek Harness 已有同名或已被修改的供应商：" + std::string(id)));
      }
    }
    // Restore only: a providers mapping the toolkit created is dropped once it is empty and this
    // entry was edited now.
    if (!routes) {
      auto created = own.find(providersKey);
      if (providers->content.empty() && created != own.end() && created->second == kCreated &&
          patch.changed.contains(&item)) {
        if (auto s = edit::DSHSet(config, "providers", std::nullopt); !s) return s;
        // If that leaves only the id and an empty config on an entry the toolkit created, the
        // entry is flagged true. The fresh-profile test expects such entries gone after the
        // restore.
        if (OnlyIDAndEmptyConfig(item, config) &&
            HasRecord(own, file + "#" + std::string(kRoutesEntry))) {
          patch.changed[&item] = true;
        }
      }
      // The providers record goes either way, since the mapping is now either removed or holds
      // others' content.
      own.erase(providersKey);
    }
  }
  // Recorded after the restore branch. Only an entry added in this call, which needs create, gets
  // its creation noted.
  if (IsCreatedHere(patch, &item)) {
    own.insert_or_assign(file + "#" + std::string(kRoutesEntry), std::string(kCreated));
  }
  return core::Ok();
}

// On import, points the default at the model's route and id and clears reasoningEffort,
// remembering each old value. On restore, puts back each field whose value still matches what was
// written, or whose route the restore just removed.
core::Status dshStageDefault(edit::DSHPatch& patch, const std::string& file, bool create,
                             jsonOwnership& own, std::string_view model,
                             std::string_view removedRoute) {
  auto entry = patch.Entry(kDefaultEntry, create);
  if (!entry) return std::unexpected(entry.error());
  if (!entry->item || !entry->config) return core::Ok();
  Node& item = *entry->item;
  Node& config = *entry->config;
  const std::string key = file + "#" + std::string(kDefaultEntry);
  // The provider as it is now, read before any field changes.
  const std::string provider = edit::DSHValue(edit::DSHGet(&config, "provider"));
  const bool import = !model.empty();
  // A restore with no removed route leaves the whole entry alone once the provider no longer
  // matches what the import wrote. The user has pointed it elsewhere, so even the old
  // reasoningEffort is not put back.
  if (!import && removedRoute.empty() && !own.matchesValue(key + ".provider", provider)) {
    return core::Ok();
  }
  // An import into a profile that lacked the entry records it as created, which later lets the
  // restore flag it.
  if (IsCreatedHere(patch, &item)) own.insert_or_assign(key, std::string(kCreated));

  for (std::string_view field : {"provider", "model", "reasoningEffort"}) {
    const std::string path = key + "." + std::string(field);
    const Node* node = edit::DSHGet(&config, field);
    std::optional<json::Value> current;
    // Only string scalars, null or absence are accepted; any other value fails with
    // errDefaultField rather than being overwritten.
    if (node && !IsNull(node)) {
      if (node->kind != yaml::Kind::kScalar || node->tag != yaml::kStrTag) {
        return std::unexpected(errDefaultField);
      }
      current = json::Value(node->value);
    }
    if (import) {
      std::optional<json::Value> wanted;
      // Example: model gpt-5 gives provider quorvex-responses. reasoningEffort gets no wanted
      // value and is cleared.
      if (field == "provider") wanted = json::Value(std::string(kRouteIDs[dshRouteFor(model)]));
      if (field == "model") wanted = json::Value(std::string(model));
      // The harness's own effort setting may not fit the relay's model; it comes back on restore.
      own.rememberValue(path, current, wanted.value_or(nullptr));
      if (auto s = edit::DSHSet(config, field, wanted); !s) return s;
      patch.changed.try_emplace(&item, false);
      continue;
    }
    // A field is ours when its current value, null for absent, matches what the import wrote. A
    // cleared reasoningEffort that is still absent matches null, so its old value comes back.
    const bool ours = own.matchesValue(path, current.value_or(nullptr));
    // When the restore removed the relay route the default names, provider and model go back even
    // if the user changed the model, since they would point at a missing route. reasoningEffort is
    // excluded so a value the user set again survives.
    const bool leftByRemovedRoute =
        !removedRoute.empty() && removedRoute == provider && field != "reasoningEffort";
    if (!ours && !leftByRemovedRoute) continue;
    // previousValue is what rememberValue stored before the import.
    if (auto s = edit::DSHSet(config, field, own.previousValue(path)); !s) return s;
    patch.changed.try_emplace(&item, false);
  }
  // Restore only: an entry the toolkit created that is now just its id and an empty config is
  // flagged true.
  if (!import && OnlyIDAndEmptyConfig(item, config) && HasRecord(own, key)) {
    patch.changed[&item] = true;
  }
  return core::Ok();
}

}  // namespace detail

// The adapter's slots use the file's helpers throughout.
using namespace detail;  // NOLINT(google-build-using-namespace)

namespace {

// The configuration folder and the record, staged and loaded, as both directions begin.
struct StagedDshRecord {
  std::filesystem::path dir;
  std::filesystem::path ownership;  // the scratch copy
  jsonOwnership own;
};

// Resolves the configuration folder and the record path, maps the record through stage, and loads
// it. Both StageImport and StageOfficial begin here, so they fail the same way on an unresolvable
// folder.
core::Result<StagedDshRecord> StageRecord(const DeepSeekDesktop& dsh, const Redirect& stage) {
  auto dir = dsh.configDir();
  if (!dir) return std::unexpected(dir.error());
  auto ownership = dsh.managedSettingsPath();
  if (!ownership) return std::unexpected(ownership.error());
  StagedDshRecord staged{.dir = std::move(*dir), .ownership = stage(*ownership)};
  auto own = loadJSONOwnership(staged.ownership);
  if (!own) return std::unexpected(own.error());
  staged.own = std::move(*own);
  return staged;
}

}  // namespace

agents::Info DeepSeekDesktop::Info() const {
  return {.ID = "deepseek-desktop",
          .Name = "DeepSeek Harness 桌面版",
          .RemoveProvider = true,
          .DownloadOnly = true};
}

core::Result<std::filesystem::path> DeepSeekDesktop::configDir() const {
  // A non-empty Home member overrides both the folder lookup and DSH_HOME, and must be absolute.
  if (!Home.empty()) {
    const std::filesystem::path home = core::PathFromUtf8(Home);
    if (!home.is_absolute()) return std::unexpected(detail::errNoHome);
    return home / ".dsh";
  }
  const std::filesystem::path home = deps().folders.Home();
  const std::string value = deps().env.Get("DSH_HOME").value_or("");
  // DSH_HOME is trimmed first, so a value of only spaces counts as unset. resolveConfigPath
  // handles a set value; the tests show it refusing relative paths and expanding "~".
  if (std::string_view configured = core::TrimSpace(value); !configured.empty()) {
    return resolveConfigPath(home, "DSH_HOME", configured);
  }
  // Without DSH_HOME, an unknown or relative home fails rather than yielding a relative ".dsh".
  if (home.empty() || !home.is_absolute()) return std::unexpected(detail::errNoHome);
  return home / ".dsh";
}

core::Result<std::filesystem::path> DeepSeekDesktop::managedSettingsPath() const {
  auto dir = configDir();
  if (!dir) return dir;
  // The record's location derives from the adapter id and the profile patch path.
  return providerOwnershipPath(deps(), "deepseek-desktop", dshDesktopPatch(*dir));
}

// Every file this adapter stages is treated as secret, not just the credentials file.
bool DeepSeekDesktop::Secret(const std::filesystem::path&) const { return true; }

Detection DeepSeekDesktop::Detect(const core::Context&) const {
  Detection d;
  // With no lookup, Installed stays false. A found version, "?" included, marks it installed and
  // is reported as the desktop version.
  if (installation_) {
    const DeepSeekInstallation found = installation_();
    d.Installed = !found.version.empty();
    d.Desktop = found.version;
  }
  // Config is left empty when the folder cannot be resolved.
  if (auto dir = configDir()) d.Config = dshDesktopPatch(*dir).string();
  return d;
}

agents::Status DeepSeekDesktop::Status() const {
  auto dir = configDir();
  if (!dir) return {.State = "none"};
  // The patches stay alive while their nodes are used.
  std::vector<edit::DSHPatch> patches;
  Node* providers = nullptr;
  Node* defaults = nullptr;
  // The top patch is read after the profile, so where it has the entries they replace the
  // profile's. An unreadable file is skipped.
  for (const std::filesystem::path& file : {dshDesktopPatch(*dir), TopPatch(*dir)}) {
    auto patch = edit::ReadDSHPatch(file);
    if (!patch) continue;
    patches.push_back(std::move(*patch));
    edit::DSHPatch& p = patches.back();
    if (auto routes = p.Entry(kRoutesEntry, false); routes && routes->config) {
      providers = edit::DSHGet(routes->config, "providers");
    }
    if (auto def = p.Entry(kDefaultEntry, false); def && def->config) defaults = def->config;
  }
  auto text = [](const Node* node) { return edit::DSHValue(node); };
  const std::string defaultProvider = text(edit::DSHGet(defaults, "provider"));
  const std::string defaultModel = text(edit::DSHGet(defaults, "model"));
  const std::string& origin = deps().relayOrigin;
  // The first relay route whose baseURL counts as ours and which reads the relay key makes the
  // state "ours". The default model is reported only when the default provider also reads the key.
  for (std::string_view id : kRouteIDs) {
    Node* provider = edit::DSHGet(providers, id);
    const std::string baseURL = text(edit::DSHGet(provider, "baseURL"));
    if (stateOf(baseURL, origin) != "ours" || !ReadsRelayKey(providers, id)) {
      continue;
    }
    return {.State = "ours",
            .BaseURL = baseURL,
            .Model = ReadsRelayKey(providers, defaultProvider) ? defaultModel : "",
            .Key = edit::GetYAML(Credentials(*dir), kKeyRef).value_or("")};
  }
  // Otherwise the state comes from the base address of whatever provider the default names.
  const std::string baseURL =
      text(edit::DSHGet(edit::DSHGet(providers, defaultProvider), "baseURL"));
  return {.State = stateOf(baseURL, origin), .BaseURL = baseURL, .Model = defaultModel};
}

core::Result<ImportOutcome> DeepSeekDesktop::StageImport(const Redirect& stage,
                                                         const Import& import) const {
  // Both checks run before anything is staged, so a bad model leaves every file untouched.
  if (!import.Catalog || import.Model.empty()) return std::unexpected(errNoModel);
  if (std::ranges::none_of(import.Catalog->models,
                           [&](const catalog::Model& m) { return m.id == import.Model; })) {
    return std::unexpected(errModelNotInCatalog);
  }
  const dshRouteMap routes = dshRouteConfigs(import, deps().relayOrigin);
  auto staged = StageRecord(*this, stage);
  if (!staged) return std::unexpected(staged.error());
  const std::filesystem::path& dir = staged->dir;
  const std::filesystem::path& stagedOwnership = staged->ownership;
  jsonOwnership& own = staged->own;

  const std::filesystem::path credentials = stage(Credentials(dir));
  // A stored key that the record does not match belongs to someone else, so the import refuses
  // rather than overwrite it.
  if (auto key = edit::GetYAML(credentials, kKeyRef);
      key && !own.matchesValue(kKeyRef, json::Value(*key))) {
    return std::unexpected(errForeignKey);
  }
  // An absent or empty version, or "1", is accepted; any other value stops the import.
  if (auto version = edit::GetYAML(credentials, "version");
      version && !version->empty() && *version != "1") {
    return std::unexpected(errKeyVersion);
  }
  // A missing file starts from empty text. A read failure, or per the tests a non-mapping
  // document, fails with errCredentials.
  auto text = edit::Read(credentials);
  if (!text) return std::unexpected(errCredentials);
  auto patched =
      edit::PatchYAML(text->value_or(""), {{"version", 1}, {std::string(kKeyRef), import.Key}}, {});
  // The credentials file holds the key: a new one is the user's alone.
  if (!patched ||
      !edit::WriteAtomic(credentials, *patched, {.newFileMode = platform::kPrivateFile})) {
    return std::unexpected(errCredentials);
  }
  // The record keeps a hash of the key, which a later import compares to tell its own key from
  // another's.
  own.insert_or_assign(std::string(kKeyRef), valueHash(import.Key));

  const std::filesystem::path profile = dshDesktopPatch(dir);
  // The profile comes first. Only it may get new entries and the template; the top patch is edited
  // only inside entries it already has.
  for (const std::filesystem::path& file : {profile, TopPatch(dir)}) {
    const bool isProfile = file == profile;
    const std::filesystem::path staged = stage(file);
    auto patch = edit::ReadDSHPatch(staged);
    if (!patch) return std::unexpected(patch.error());
    // An empty or missing profile starts from the template, whose [] gives way to the entries
    // added.
    if (isProfile && patch->raw.empty()) {
      patch = edit::ParseDSHPatch(kPatchTemplate);
      if (!patch) return std::unexpected(patch.error());
    }
    // Within each file, routes are staged before the default.
    if (auto s = dshStageRoutes(*patch, file.string(), isProfile, own, &routes); !s) {
      return std::unexpected(s.error());
    }
    if (auto s = dshStageDefault(*patch, file.string(), isProfile, own, import.Model, ""); !s) {
      return std::unexpected(s.error());
    }
    if (auto s = patch->Save(staged); !s) return std::unexpected(s.error());
  }
  // The record is saved last, after every file is staged.
  if (auto s = own.save(stagedOwnership); !s) return std::unexpected(s.error());
  return ImportOutcome{};
}

core::Status DeepSeekDesktop::StageOfficial(const Redirect& stage, const Baselines&) const {
  auto staged = StageRecord(*this, stage);
  if (!staged) return std::unexpected(staged.error());
  const std::filesystem::path& dir = staged->dir;
  const std::filesystem::path& stagedOwnership = staged->ownership;
  jsonOwnership& own = staged->own;
  // With no record there is nothing of the toolkit's to take back; the plan then has no files.
  if (own.empty()) return core::Ok();

  bool keyStillReferenced = false;
  for (const std::filesystem::path& file : {dshDesktopPatch(dir), TopPatch(dir)}) {
    const std::filesystem::path staged = stage(file);
    auto patch = edit::ReadDSHPatch(staged);
    if (!patch) return std::unexpected(patch.error());
    // The default's provider is read before the routes are restored, so it can be checked against
    // what the restore removes.
    auto def = patch->Entry(kDefaultEntry, false);
    if (!def) return std::unexpected(def.error());
    const std::string provider = edit::DSHValue(edit::DSHGet(def->config, "provider"));
    if (auto s = dshStageRoutes(*patch, file.string(), false, own, nullptr); !s) return s;
    auto routes = patch->Entry(kRoutesEntry, false);
    if (!routes) return std::unexpected(routes.error());
    Node* providers = edit::DSHGet(routes->config, "providers");
    // Example: the default provider is quorvex-responses and the restore removed that route.
    // removed then names it, so dshStageDefault puts provider and model back even if the user
    // edited the model. A provider with a user's own name never counts.
    const bool isRelayRoute = std::ranges::find(kRouteIDs, provider) != kRouteIDs.end();
    const std::string removed =
        isRelayRoute && !edit::DSHGet(providers, provider) ? provider : std::string();
    if (auto s = dshStageDefault(*patch, file.string(), false, own, "", removed); !s) return s;
    // Any provider left in this file that still reads the relay key, whether the user's or not,
    // keeps the key in the credentials file.
    if (providers && providers->kind == yaml::Kind::kMapping) {
      for (std::size_t i = 0; i < providers->content.size(); i += 2) {
        if (ReadsRelayKey(providers, providers->content[i]->value)) keyStillReferenced = true;
      }
    }
    if (auto s = patch->Save(staged); !s) return s;
  }

  const std::filesystem::path credentials = stage(Credentials(dir));
  // The key is dropped only when no remaining provider reads it and it is still the value the
  // toolkit stored.
  if (auto key = edit::GetYAML(credentials, kKeyRef);
      key && !keyStillReferenced && own.matchesValue(kKeyRef, json::Value(*key))) {
    if (!edit::DelYAML(credentials, {std::string(kKeyRef)})) return std::unexpected(errDropKey);
    own.erase(std::string(kKeyRef));
  }
  // The record is saved with whatever entries remain.
  return own.save(stagedOwnership);
}

}  // namespace quorvex::agents
