/*
 * Connects Hermes Agent to the relay: it finds the Hermes folder, lists the root and profile
 * config.yaml files, reports the active file's relay state, and drives the per-file edits in
 * detail::stageHermesImport and detail::stageHermesRemove. Both StageImport and StageOfficial
 * begin with StageRecords, which resolves the real file paths and loads the ownership record from
 * its scratch copy under the stage redirect. Each file is edited through stage(file), while its
 * record is keyed by the real path's string. The import saves the record back to the scratch copy,
 * and removal deletes it. configDir underlies every path method, so when it fails, all of them
 * fail.
 */
#include "agents/hermes.h"

#include <algorithm>
#include <map>

#include "agents/hermes_files.h"
#include "agents/json_ownership.h"
#include "agents/util.h"
#include "core/format.h"
#include "core/path.h"
#include "core/strings.h"
#include "edit/file.h"
#include "json/decode.h"
#include "json/encode.h"
#include "plan/stage.h"
#include "platform/app_data.h"

namespace quorvex::agents {
namespace {

using detail::HermesModels;
using detail::jsonOwnership;

// Only a relative HERMES_HOME gets this error; a relative Home gets detail::errNoHome instead.
const core::Error errHermesHomeRelative("HERMES_HOME 必须是绝对路径");
const core::Error errHermesRecord("无法读取 Hermes 配置的写入记录");
const core::Error errHermesNoRecord("没有找到工具箱写入这个 Hermes 配置的记录");

// One record per configuration file, keyed by the file's real path.
using hermesOwnership = std::map<std::string, jsonOwnership, std::less<>>;

// Reads the record as JSON that maps each file path to a flat mapping of strings. No file, or text
// of only whitespace, gives no records. Any other shape, a non-mapping entry or a non-string value
// fails the whole load with errHermesRecord rather than keeping part of it.
core::Result<hermesOwnership> loadHermesOwnership(const std::filesystem::path& path) {
  auto bytes = edit::Read(path);
  if (!bytes) return std::unexpected(bytes.error());
  const std::string text = bytes->value_or("");
  if (core::TrimSpace(text).empty()) return hermesOwnership{};
  auto decoded = json::Decode(text);
  const json::Object* files = decoded ? decoded->AsObject() : nullptr;
  if (!files) return std::unexpected(errHermesRecord);
  hermesOwnership out;
  for (const auto& [file, entries] : *files) {
    const json::Object* members = entries.AsObject();
    if (!members) return std::unexpected(errHermesRecord);
    // out[file] creates the record before its members are checked, so a file with an empty mapping
    // still gets an empty record.
    jsonOwnership& record = out[file];
    for (const auto& [key, value] : *members) {
      const std::string* text = value.String();
      if (!text) return std::unexpected(errHermesRecord);
      record.emplace(key, *text);
    }
  }
  return out;
}

core::Status saveHermesOwnership(const hermesOwnership& records,
                                 const std::filesystem::path& path) {
  json::Object files;
  for (const auto& [file, record] : records) {
    files.emplace(file, json::StringMap(record.begin(), record.end()));
  }
  auto encoded = json::Encode(json::Value(std::move(files)));
  if (!encoded) return std::unexpected(encoded.error());
  // Secrets of earlier settings may stand in "before:" entries: the record is the user's alone.
  return edit::WriteAtomic(path, *encoded, {.newFileMode = platform::kPrivateFile});
}

// Sorts catalog models by hermesProvider: "Claude-Sonnet" (the "claude-" prefix in any case) goes
// to anthropic, and "gpt-4o" goes to chat. Without a catalog both lists stay empty, so
// stageHermesImport deletes the relay entries it still owns and fails on edited ones.
HermesModels GroupModels(const Import& import) {
  HermesModels groups;
  if (!import.Catalog) return groups;
  for (const catalog::Model& model : import.Catalog->models) {
    auto& group = detail::hermesProvider(model.id) == detail::kHermesProvider ? groups.chat
                                                                              : groups.anthropic;
    group.push_back(model.id);
  }
  return groups;
}

// A failure inside one file names that file; the cause's text is all the user needs.
core::Error InFile(const std::filesystem::path& file, const core::Error& cause) {
  return core::Error(file.string() + "：" + cause.Text());
}

// The configuration files of both directions and the record, staged and loaded.
struct StagedRecords {
  std::vector<std::filesystem::path> files;
  std::filesystem::path ownership;  // the scratch copy
  hermesOwnership records;
};

// The file paths stay real because they key the record and go through stage only when edited; only
// the record's path is staged, so it is read from and later written to its scratch copy.
core::Result<StagedRecords> StageRecords(const Hermes& hermes, const Redirect& stage) {
  auto files = hermes.configPaths();
  if (!files) return std::unexpected(files.error());
  auto ownership = hermes.managedSettingsPath();
  if (!ownership) return std::unexpected(ownership.error());
  StagedRecords staged{.files = std::move(*files), .ownership = stage(*ownership)};
  auto records = loadHermesOwnership(staged.ownership);
  if (!records) return std::unexpected(records.error());
  staged.records = std::move(*records);
  return staged;
}

}  // namespace

agents::Info Hermes::Info() const {
  return {.ID = "hermes", .Name = "Hermes Agent", .RemoveProvider = true};
}

core::Result<std::filesystem::path> Hermes::configDir() const {
  // Home is checked for being absolute as given, while HERMES_HOME is trimmed and cleaned before
  // its check.
  if (!Home.empty()) {
    if (!core::PathFromUtf8(Home).is_absolute()) return std::unexpected(detail::errNoHome);
    return plan::Clean(core::PathFromUtf8(Home));
  }
  const std::string value = deps().env.Get("HERMES_HOME").value_or("");
  if (std::string_view trimmed = core::TrimSpace(value); !trimmed.empty()) {
    std::filesystem::path folder = plan::Clean(core::PathFromUtf8(trimmed));
    if (!folder.is_absolute()) return std::unexpected(errHermesHomeRelative);
    return folder;
  }
  const std::filesystem::path folder = platform::HermesDefaultHome(deps().folders);
  if (folder.empty()) return std::unexpected(detail::errNoHome);
  return folder;
}

core::Result<std::filesystem::path> Hermes::configPath() const {
  auto dir = configDir();
  if (!dir) return dir;
  return *dir / "config.yaml";
}

core::Result<std::vector<std::filesystem::path>> Hermes::configPaths() const {
  auto dir = configDir();
  if (!dir) return std::unexpected(dir.error());
  // The root file comes first whether or not it exists, so an import can create it.
  std::vector<std::filesystem::path> paths = {*dir / "config.yaml"};
  const std::filesystem::path profiles = *dir / "profiles";
  auto entries = deps().fs.ReadDir(profiles);
  if (!entries) {
    // Without a profiles folder only the root is listed; any other read error fails the whole
    // list.
    if (platform::IsNotFound(entries.error())) return paths;
    return std::unexpected(entries.error());
  }
  // Sorting by name fixes the order of edits across runs, whatever order the directory listing
  // returns.
  std::sort(
      entries->begin(), entries->end(),
      [](const platform::DirEntry& a, const platform::DirEntry& b) { return a.name < b.name; });
  for (const platform::DirEntry& entry : *entries) {
    // A link to a folder is not a profile of this Hermes folder.
    if (!entry.info || !entry.info->IsDir()) continue;
    const std::filesystem::path config = profiles / core::PathFromUtf8(entry.name) / "config.yaml";
    // A profile folder without config.yaml is skipped, and so is one whose config.yaml Stat does
    // not report as a regular file; other Stat errors fail the list.
    auto info = deps().fs.Stat(config);
    if (!info) {
      if (platform::IsNotFound(info.error())) continue;
      return std::unexpected(info.error());
    }
    if (info->IsRegular()) paths.push_back(config);
  }
  return paths;
}

core::Result<std::filesystem::path> Hermes::activeConfig() const {
  auto dir = configDir();
  if (!dir) return dir;
  const std::filesystem::path root = *dir / "config.yaml";
  // active_profile is read only when the folder came from Home or the system default; with
  // HERMES_HOME set, the root file is always the active one.
  const bool homeFromEnv =
      Home.empty() && !core::TrimSpace(deps().env.Get("HERMES_HOME").value_or("")).empty();
  if (homeFromEnv) return root;
  // A missing or unreadable active_profile reads as empty. "default", or a name validPathComponent
  // rejects, gives the root. So does a profile whose config.yaml fails Stat, e.g. "work" without
  // profiles/work/config.yaml.
  const std::string text = deps().fs.ReadFile(*dir / "active_profile").value_or("");
  const std::string_view name = core::TrimSpace(text);
  if (name == "default" || !detail::validPathComponent(name)) return root;
  const std::filesystem::path profile =
      *dir / "profiles" / core::PathFromUtf8(name) / "config.yaml";
  return deps().fs.Stat(profile) ? profile : root;
}

core::Result<std::filesystem::path> Hermes::managedSettingsPath() const {
  auto root = configPath();
  if (!root) return root;
  // The record's location comes from the root file, so one record covers the root and every
  // profile.
  return detail::providerOwnershipPath(deps(), "hermes", *root);
}

bool Hermes::Secret(const std::filesystem::path& path) const {
  // Every config.yaml counts as secret, root or profile alike, because the import can write an
  // api_key into each one.
  return path.filename() == "config.yaml";
}

Detection Hermes::Detect(const core::Context& ctx) const {
  // If the folder cannot be resolved, nothing is detected. A hermes executable in the folder's own
  // "bin" is preferred over the search path, and it is reported as "native" when detectCLIPath
  // sets no method.
  auto dir = configDir();
  if (!dir) return {};
  auto active = activeConfig();
  const std::string config = active ? active->string() : std::string();
  if (auto own = deps().tools.LookPathIn("hermes", {(*dir / "bin").string()})) {
    Detection d = detail::detectCLIPath(ctx, deps(), *own, config);
    if (d.Method.empty()) d.Method = "native";
    return d;
  }
  return detail::detectCLI(ctx, deps(), "hermes", config);
}

agents::Status Hermes::Status() const {
  auto active = activeConfig();
  if (!active) return {.State = "none"};
  // A file that cannot be read or parsed counts as empty, so every field is reported empty instead
  // of failing.
  auto data = detail::readHermes(*active);
  const json::Object config = data ? std::move(*data) : json::Object{};
  // member and text give null or "" at any missing level, so the chain below never fails:
  // model.provider names the providers entry, and that entry's base_url is reported, else the
  // model's own base_url.
  auto member = [](const json::Object* object, std::string_view name) -> const json::Value* {
    if (!object) return nullptr;
    auto it = object->find(name);
    return it == object->end() ? nullptr : &it->second;
  };
  auto text = [](const json::Value* value) {
    return value && value->String() ? *value->String() : std::string();
  };
  const json::Value* modelValue = member(&config, "model");
  const json::Object* model = modelValue ? modelValue->AsObject() : nullptr;
  const json::Value* providersValue = member(&config, "providers");
  const json::Object* providers = providersValue ? providersValue->AsObject() : nullptr;
  const json::Value* entryValue = member(providers, text(member(model, "provider")));
  const json::Object* entry = entryValue ? entryValue->AsObject() : nullptr;

  agents::Status s;
  s.BaseURL = text(member(entry, "base_url"));
  if (s.BaseURL.empty()) s.BaseURL = text(member(model, "base_url"));
  s.Model = text(member(model, "default"));
  // A key read from the environment is not in the file to compare.
  s.Key = text(member(entry, "api_key"));
  if (detail::hermesEnvKey(s.Key)) s.Key.clear();
  s.State = detail::stateOf(s.BaseURL, deps().relayOrigin);
  return s;
}

core::Result<ImportOutcome> Hermes::StageImport(const Redirect& stage, const Import& import) const {
  auto staged = StageRecords(*this, stage);
  if (!staged) return std::unexpected(staged.error());
  const std::vector<std::filesystem::path>& files = staged->files;
  hermesOwnership& records = staged->records;

  const HermesModels models = GroupModels(import);
  for (const std::filesystem::path& file : files) {
    // records[file] gives every listed file a record, new files included. The first file that
    // fails stops the import, naming its real path, and nothing is saved.
    jsonOwnership& record = records[file.string()];
    if (auto s = detail::stageHermesImport(stage(file), models, record, import.Model, import.Key,
                                           deps().relayOrigin);
        !s) {
      return std::unexpected(InFile(file, s.error()));
    }
  }
  // The record is saved only after every file has staged, and it goes to its scratch copy.
  if (auto s = saveHermesOwnership(records, staged->ownership); !s) {
    return std::unexpected(s.error());
  }
  return ImportOutcome{};
}

core::Status Hermes::StageOfficial(const Redirect& stage, const Baselines&) const {
  auto staged = StageRecords(*this, stage);
  if (!staged) return std::unexpected(staged.error());
  const std::vector<std::filesystem::path>& files = staged->files;
  hermesOwnership& records = staged->records;
  // An empty record means nothing is known to have been written, so removal refuses rather than
  // guessing.
  if (records.empty()) return std::unexpected(errHermesNoRecord);

  for (const std::filesystem::path& file : files) {
    auto record = records.find(file.string());
    // A file with no record, such as a profile added after the import, is left as it is.
    if (record == records.end()) continue;
    if (auto s = detail::stageHermesRemove(stage(file), record->second); !s) {
      return std::unexpected(InFile(file, s.error()));
    }
  }
  // The record's scratch copy is removed only after every file has been restored; its contents are
  // never changed along the way.
  return edit::Remove(staged->ownership);
}

}  // namespace quorvex::agents
