/*
 * Points a Cline install at the relay by staging JSON edits to its settings files, and keeps a
 * sealed per-field record so the official restore can undo exactly those edits. StageImport opens
 * the record through OpenRecord and builds one clineEdits per file: providers.json and models.json
 * always, plus globalState.json and secrets.json when the staged global state exists. Each set of
 * edits goes through stageClineEdits, which stores a before value and an applied hash for every
 * touched path. The record is then sealed and written. StageOfficial reopens it, puts fields back
 * with restoreClineFields, and deletes it. Status reads the providers file first, then the global
 * state.
 */
#include "agents/cline.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <optional>
#include <span>

#include "agents/json_ownership.h"
#include "agents/provider_json.h"
#include "agents/util.h"
#include "backup/key_store.h"
#include "core/format.h"
#include "core/path.h"
#include "core/strings.h"
#include "edit/file.h"
#include "edit/json.h"
#include "json/decode.h"
#include "json/encode.h"
#include "json/query.h"
#include "plan/stage.h"
#include "platform/fs.h"

namespace quorvex::agents {

using namespace detail;

namespace {

namespace fs = std::filesystem;

const core::Error errNoDataFolder("找不到 Cline 的数据目录，请检查 CLINE_DIR 和 CLINE_DATA_DIR");
const core::Error errOldVersion("请先升级到 Cline CLI 3.x 或更新版本");
const core::Error errNoImport("缺少 Cline 的模型或凭据");
const core::Error errNoStore("没有可用的 Cline 配置备份存储");
const core::Error errCorruptRecord("Cline 配置还原记录损坏");
const core::Error errNoClineRecord("没有找到工具箱写入 Cline 配置的记录");
const core::Error errExtensionHalfGone("Cline 扩展的配置或凭据文件已被移除，请从备份还原");

// Written both as lastUsedProvider and as settings.provider. Status treats a lastUsedProvider
// equal to this value as Cline's active connection.
constexpr std::string_view kClineProvider = "openai-compatible";
constexpr std::string_view kUserAgent = "cline";

constexpr std::string_view kLastUsed = "lastUsedProvider";
constexpr std::string_view kSettingsKey = "providers.openai-compatible.settings.apiKey";
constexpr std::string_view kSettingsURL = "providers.openai-compatible.settings.baseUrl";
constexpr std::string_view kSettingsModel = "providers.openai-compatible.settings.model";
constexpr std::string_view kUpdatedAt = "providers.openai-compatible.updatedAt";
constexpr std::string_view kModels = "providers.openai-compatible.models";
constexpr std::string_view kStateURL = "openAiBaseUrl";
constexpr std::string_view kSecretKey = "openAiApiKey";

// Paths whose current hash must still equal the recorded applied hash before any staging or
// restore. If the user changed one in the client, the operation fails with clineConnectionChanged
// instead of overwriting their connection.
constexpr std::array<std::string_view, 10> kConnectionFields = {
    "openAiApiKey",
    "openAiBaseUrl",
    "openAiHeaders",
    "providers.openai-compatible.provider.client",
    "providers.openai-compatible.settings.apiKey",
    "providers.openai-compatible.provider.baseUrl",
    "providers.openai-compatible.settings.baseUrl",
    "providers.openai-compatible.settings.headers",
    "providers.openai-compatible.provider.protocol",
    "providers.openai-compatible.provider.modelsSourceUrl",
};

// Fields the official restore puts back even when they changed since the import: the model
// choice follows the toolkit's import, and Cline stamps the provider's time on every run
// whether or not anything changed, so neither change is the user's connection.
constexpr std::array<std::string_view, 8> kRestoredAnyway = {
    "actModeOpenAiModelId",
    "planModeOpenAiModelId",
    "actModeOpenAiModelInfo",
    "planModeOpenAiModelInfo",
    "providers.openai-compatible.models",
    "providers.openai-compatible.settings.model",
    "providers.openai-compatible.provider.defaultModelId",
    "providers.openai-compatible.updatedAt",
};

// Linear search; both lists are short constant arrays.
bool Contains(std::span<const std::string_view> list, std::string_view path) {
  return std::ranges::find(list, path) != list.end();
}

bool Blank(std::string_view text) { return core::TrimSpace(text).empty(); }

// Record entries and the backup store's sealing key both use the cleaned real path, so every
// caller has to go through this to find the same entry.
std::string Key(const fs::path& path) { return plan::Clean(path).string(); }

json::Value UserAgentHeaders() { return json::Object{{"User-Agent", std::string(kUserAgent)}}; }

// Appends "/v1" to the origin as given, with no trimming.
std::string RelayV1(std::string_view origin) { return std::string(origin) + "/v1"; }

// Sets the provider choice, URL, key, model and User-Agent header. The three parents must be
// objects or get created. `initial` is written first only when the file is blank.
clineEdits ProvidersEdits(const fs::path& file, const Import& import, const std::string& v1) {
  return {.file = file,
          .set = {{std::string(kLastUsed), std::string(kClineProvider)},
                  {"providers.openai-compatible.settings.provider", std::string(kClineProvider)},
                  {std::string(kSettingsURL), v1},
                  {std::string(kSettingsKey), import.Key},
                  {std::string(kSettingsModel), import.Model},
                  {"providers.openai-compatible.settings.headers", UserAgentHeaders()},
                  {"providers.openai-compatible.tokenSource", "manual"}},
          .parents = {"providers", "providers.openai-compatible",
                      "providers.openai-compatible.settings"},
          .initial = R"({"version":1,"modes":{},"providers":{}})"};
}

// The three removed provider fields are connection fields. Their prior values go into the record
// and come back on restore, so the relay entry carries only what `set` writes.
clineEdits ModelsEdits(const fs::path& file, const Import& import, const std::string& v1) {
  return {.file = file,
          .set = {{"providers.openai-compatible.provider.name", "Quorvex"},
                  {"providers.openai-compatible.provider.baseUrl", v1},
                  {"providers.openai-compatible.provider.defaultModelId", import.Model}},
          .remove = {"providers.openai-compatible.provider.protocol",
                     "providers.openai-compatible.provider.client",
                     "providers.openai-compatible.provider.modelsSourceUrl"},
          .parents = {"providers", "providers.openai-compatible",
                      "providers.openai-compatible.provider"},
          .initial = R"({"version":1,"providers":{}})"};
}

// Has no parents and no initial text. StageImport adds it only when the global state file already
// exists, so the top object is there. Dropping the two model-info fields lets them be rebuilt for
// the new model.
clineEdits GlobalStateEdits(const fs::path& file, const Import& import, const std::string& v1) {
  return {.file = file,
          .set = {{"actModeApiProvider", "openai"},
                  {"planModeApiProvider", "openai"},
                  {"actModeOpenAiModelId", import.Model},
                  {"planModeOpenAiModelId", import.Model},
                  {std::string(kStateURL), v1},
                  {"openAiHeaders", UserAgentHeaders()}},
          .remove = {"actModeOpenAiModelInfo", "planModeOpenAiModelInfo"}};
}

// The key lives apart from the global state, under the same single secret name.
clineEdits SecretsEdits(const fs::path& file, const Import& import) {
  return {.file = file, .set = {{std::string(kSecretKey), import.Key}}};
}

// Cline keeps the provider's time stamp while the connection and model stay the same; a
// re-import of the same choice leaves it alone.
bool KeepsTimestamp(std::string_view plainJSON, const Import& import, std::string_view v1) {
  // All three settings must match the import and a stamp must already exist. Otherwise StageImport
  // adds a fresh updatedAt, so a first import or any change of key, URL or model is stamped.
  return jsonStringAt(plainJSON, kSettingsKey) == import.Key &&
         jsonStringAt(plainJSON, kSettingsURL) == v1 &&
         jsonStringAt(plainJSON, kSettingsModel) == import.Model &&
         json::Query(plainJSON, kUpdatedAt).has_value();
}

// Three outcomes: found gives true, not-found gives false, and any other stat error is passed up
// rather than read as absence.
core::Result<bool> Exists(platform::FileSystem& fs, const fs::path& path) {
  auto info = fs.Stat(path);
  if (info) return true;
  if (platform::IsNotFound(info.error())) return false;
  return std::unexpected(info.error());
}

// Names the record's real path in the message, so the user can find the file to delete when no
// backup exists.
core::Error KeyLost(const fs::path& record, const core::Error& cause) {
  return core::Errorf(
      "无法读取 Cline 配置还原记录（备份密钥已丢失），请从备份还原 Cline 的配置；"
      "没有可用的备份时，请检查 Cline 的配置后删除 %s 再试：%w",
      record, cause);
}

// The adapter's files and its record as staged, with the plain text the record was read from
// (none when there was no record file).
struct OpenedRecord {
  ClineFiles paths;
  // Real path of the record. It is used as the sealing key.
  fs::path ownership;
  // Staged path of the record, where reads and writes happen.
  fs::path stagedOwnership;
  clineOwnership record;
  // StageImport compares the re-encoded record with this text and skips the write when they are
  // identical.
  std::optional<std::string> plain;
};

// Checks run in order: the file layout, then the record path, then the presence of a backup store.
// A missing staged record file is not an error; it yields an empty record with no plain text.
core::Result<OpenedRecord> OpenRecord(const Cline& cline, const Redirect& stage) {
  auto paths = cline.files();
  if (!paths) return std::unexpected(paths.error());
  auto ownership = cline.managedSettingsPath();
  if (!ownership) return std::unexpected(ownership.error());
  if (!cline.backups) return std::unexpected(errNoStore);
  OpenedRecord opened{
      .paths = std::move(*paths), .ownership = *ownership, .stagedOwnership = stage(*ownership)};
  // Reads the staged copy, so edits staged earlier in the same plan are seen.
  auto sealed = platform::Fs().ReadFile(opened.stagedOwnership);
  if (!sealed) {
    if (platform::IsNotFound(sealed.error())) return opened;
    return std::unexpected(sealed.error());
  }
  auto plain = cline.backups->OpenState(Key(opened.ownership), *sealed);
  if (!plain) {
    // A lost sealing key gets its own error that tells the user how to recover.
    if (plain.error().Is(backup::ErrKeyMissing)) {
      return std::unexpected(KeyLost(opened.ownership, plain.error()));
    }
    return std::unexpected(plain.error());
  }
  auto record = decodeClineOwnership(*plain);
  if (!record) return std::unexpected(record.error());
  opened.record = std::move(*record);
  opened.plain = std::move(*plain);
  return opened;
}

// The plain-JSON view of a real file through the read cache; "" when missing or unreadable.
std::shared_ptr<const std::string> Held(const fs::path& path) {
  // Shared by every miss, so callers can always dereference the result.
  static const auto empty = std::make_shared<const std::string>();
  auto held = edit::JSONHeld(path);
  return held && *held ? *held : empty;
}

// True only when the path exists, is an object and decodes with no members. A created parent that
// still holds user data stays.
bool EmptyObject(std::string_view plainJSON, std::string_view path) {
  auto found = json::Query(plainJSON, path);
  if (!found || found->type != json::Type::kObject) return false;
  auto value = json::Decode(found->raw);
  return value && value->AsObject() != nullptr && value->AsObject()->empty();
}

}  // namespace

namespace detail {

bool clineConnectionField(std::string_view path) { return Contains(kConnectionFields, path); }

core::Error clineConnectionChanged(std::string_view path) {
  return core::Errorf("Cline 的 %s 已在客户端中修改，请检查当前配置或从备份还原", path);
}

// UTC ISO-8601 with milliseconds, floored. For example, a point 3661001 ms past a midnight formats
// its time part as 01:01:01.001.
std::string clineTimestamp(core::TimePoint t) {
  using namespace std::chrono;
  const auto ms = floor<milliseconds>(t);
  const auto day = floor<days>(ms);
  const year_month_day ymd{day};
  const hh_mm_ss hms{ms - day};
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}.{:03d}Z", int(ymd.year()),
                     unsigned(ymd.month()), unsigned(ymd.day()), hms.hours().count(),
                     hms.minutes().count(), hms.seconds().count(), hms.subseconds().count());
}

// The major part is the text before the first dot, or the whole string if there is none. An empty
// or non-numeric major passes. For example, "2.9.1" fails, while "3.0", "10" and "v3" pass.
bool clineVersionSupported(std::string_view version) {
  const std::string_view major = version.substr(0, version.find('.'));
  if (major.empty() || !std::ranges::all_of(major, [](char c) { return c >= '0' && c <= '9'; })) {
    return true;
  }
  unsigned long long value = 0;
  const auto [end, ec] = std::from_chars(major.data(), major.data() + major.size(), value);
  // Too many digits for a number is far beyond 2.
  return ec == std::errc::result_out_of_range || value > 2;
}

// Leaves out an empty before or applied and a false createdObject, so an untouched field encodes
// as {}.
core::Result<std::string> encodeClineOwnership(const clineOwnership& record) {
  json::Object files;
  for (const auto& [file, fields] : record) {
    json::Object paths;
    for (const auto& [path, field] : fields) {
      json::Object members;
      if (!field.before.empty()) members.emplace("before", field.before);
      if (!field.applied.empty()) members.emplace("applied", field.applied);
      if (field.createdObject) members.emplace("createdObject", true);
      paths.emplace(path, std::move(members));
    }
    files.emplace(file, std::move(paths));
  }
  return json::Encode(files);
}

// Strict decoder: any unknown member, or a member of the wrong type, makes the whole record
// corrupt. Missing members keep their defaults.
core::Result<clineOwnership> decodeClineOwnership(std::string_view plain) {
  auto value = json::Decode(plain);
  if (!value || value->AsObject() == nullptr) return std::unexpected(errCorruptRecord);
  clineOwnership record;
  for (const auto& [file, paths] : *value->AsObject()) {
    if (paths.AsObject() == nullptr) return std::unexpected(errCorruptRecord);
    // Creates the file's entry even when it has no paths.
    clineFileRecord& fields = record[file];
    for (const auto& [path, member] : *paths.AsObject()) {
      const json::Object* object = member.AsObject();
      if (object == nullptr) return std::unexpected(errCorruptRecord);
      clineField field;
      for (const auto& [name, v] : *object) {
        const bool text = v.String() != nullptr;
        if (name == "before" && text) {
          field.before = *v.String();
        } else if (name == "applied" && text) {
          field.applied = *v.String();
        } else if (name == "createdObject" && v.Get<bool>() != nullptr) {
          field.createdObject = *v.Get<bool>();
        } else {
          return std::unexpected(errCorruptRecord);
        }
      }
      fields.emplace(path, std::move(field));
    }
  }
  return record;
}

// Rebuilds the models object from the catalog only, so ids no longer in the catalog drop out. For
// ids already there, members other than the four written below survive.
json::Value clineModels(std::string_view currentModelsJSON,
                        const std::vector<catalog::Model>& models) {
  json::Object existing;
  if (auto found = json::Query(currentModelsJSON, kModels);
      found && found->type == json::Type::kObject) {
    if (auto decoded = json::Decode(found->raw); decoded && decoded->AsObject()) {
      existing = std::move(*decoded->Get<json::Object>());
    }
  }
  json::Object out;
  for (const catalog::Model& model : models) {
    json::Object entry;
    if (auto it = existing.find(model.id); it != existing.end() && it->second.AsObject()) {
      entry = *it->second.AsObject();
    }
    entry.insert_or_assign("id", model.id);
    // The name falls back to the id. A model with `image` set and a contextWindow of 0 gets
    // streaming, tools and images, and any stored contextWindow is erased.
    entry.insert_or_assign("name", model.name.empty() ? model.id : model.name);
    json::StringList capabilities = {"streaming", "tools"};
    if (model.image) capabilities.emplace_back("images");
    entry.insert_or_assign("capabilities", std::move(capabilities));
    if (model.contextWindow > 0) {
      entry.insert_or_assign("contextWindow", model.contextWindow);
    } else {
      entry.erase("contextWindow");
    }
    out.insert_or_assign(model.id, std::move(entry));
  }
  return out;
}

core::Status stageClineEdits(const clineEdits& edits, const fs::path& staged,
                             std::string_view plainJSON, clineFileRecord& record) {
  // Refuses before writing anything if the user changed a connection field the toolkit applied
  // earlier.
  for (const auto& [path, field] : record) {
    if (clineConnectionField(path) && jsonValueHash(plainJSON, path) != field.applied) {
      return std::unexpected(clineConnectionChanged(path));
    }
  }
  const bool blank = Blank(plainJSON);
  // A missing parent is recorded as created, so restore can delete it once it is empty. A parent
  // that exists but is not an object aborts.
  for (const std::string& parent : edits.parents) {
    auto found = json::Query(plainJSON, parent);
    if (!found) {
      // A blank file starts from the initial text, which holds the top object already.
      if (!(blank && parent == "providers"))
        record.insert_or_assign(parent, clineField{.createdObject = true});
    } else if (found->type != json::Type::kObject) {
      return std::unexpected(core::Errorf("Cline 的 %s 必须是 JSON 对象", parent));
    }
  }
  // The initial text is written only into a blank file. The set and delete that follow then add to
  // it.
  if (blank && !edits.initial.empty()) {
    if (auto ok = edit::WriteAtomic(staged, edits.initial + "\n"); !ok) return ok;
  }
  if (auto ok = edit::SetJSON(staged, edits.set); !ok) return ok;
  if (!edits.remove.empty()) {
    if (auto ok = edit::DelJSON(staged, edits.remove); !ok) return ok;
  }
  // The applied hashes come from the file as written, not from the requested values.
  auto after = readSettingsJSON(staged);
  if (!after) return std::unexpected(after.error());

  // First time a path is recorded: before takes the current raw text, e.g. X when the toolkit then
  // writes Y, and applied becomes hash(Y). A re-import with Y unchanged keeps before as X. A
  // user's later value replaces X only for non-connection fields, since changed connection fields
  // were refused above.
  auto remember = [&](const std::string& path) {
    auto [it, added] = record.try_emplace(path);
    clineField& field = it->second;
    // A value the toolkit left and nobody changed keeps what stood there before the toolkit.
    if (added || field.applied != jsonValueHash(plainJSON, path)) {
      auto found = json::Query(plainJSON, path);
      field.before = found ? std::string(found->raw) : std::string();
    }
    field.applied = jsonValueHash(*after, path);
  };
  // Removed paths are recorded too, so restore can put their old values back.
  for (const std::string& path : edits.remove) remember(path);
  for (const edit::KV& kv : edits.set) remember(kv.path);
  return core::Ok();
}

// A blank staged file leaves nothing to restore. A changed connection field aborts. Other changed
// fields are left as the user set them unless they are in kRestoredAnyway.
core::Status restoreClineFields(const fs::path& staged, const clineFileRecord& record) {
  auto plain = readSettingsJSON(staged);
  if (!plain) return std::unexpected(plain.error());
  if (Blank(*plain)) return core::Ok();
  std::vector<std::string> created;
  std::vector<edit::KV> puts;
  std::vector<std::string> removals;
  for (const auto& [path, field] : record) {
    if (field.createdObject) {
      created.push_back(path);
      continue;
    }
    if (jsonValueHash(*plain, path) != field.applied) {
      if (clineConnectionField(path)) return std::unexpected(clineConnectionChanged(path));
      if (!Contains(kRestoredAnyway, path)) continue;
    }
    // No before value means the toolkit added the path, so restore deletes it.
    if (field.before.empty()) {
      removals.push_back(path);
    } else {
      puts.push_back({path, json::RawJSON{field.before}});
    }
  }
  // Puts and deletes go first, so created parents are judged after their children are gone.
  if (!puts.empty()) {
    if (auto ok = edit::SetJSON(staged, puts); !ok) return ok;
  }
  if (!removals.empty()) {
    if (auto ok = edit::DelJSON(staged, removals); !ok) return ok;
  }
  // Deeper paths sort after their parents, so the reverse order empties children first.
  for (auto it = created.rbegin(); it != created.rend(); ++it) {
    // Re-read each time, because deleting a child may have just emptied this parent.
    auto now = readSettingsJSON(staged);
    if (!now) return std::unexpected(now.error());
    if (!EmptyObject(*now, *it)) continue;
    if (auto ok = edit::DelJSON(staged, {*it}); !ok) return ok;
  }
  return core::Ok();
}

}  // namespace detail

agents::Info Cline::Info() const {
  return {.ID = "cline", .Name = "Cline", .RemoveProvider = true, .SeparateCLI = true};
}

// Returns a bound copy; this adapter keeps its own store.
AgentPtr Cline::withBackupStore(std::shared_ptr<backup::Store> store) const {
  auto bound = std::make_shared<Cline>(*this);
  bound->backups = std::move(store);
  return bound;
}

// Precedence: the Home member, then CLINE_DATA_DIR, then CLINE_DIR with "data" appended, then the
// user's home. Values are trimmed and empty ones ignored. A resolve failure or a relative result
// gives errNoDataFolder.
core::Result<fs::path> Cline::dataFolder() const {
  fs::path folder;
  if (!Home.empty()) {
    folder = core::PathFromUtf8(Home) / ".cline" / "data";
  } else {
    const fs::path home = deps().folders.Home();
    const std::string dataDir = deps().env.Get("CLINE_DATA_DIR").value_or("");
    const std::string clineDir = deps().env.Get("CLINE_DIR").value_or("");
    if (std::string_view value = core::TrimSpace(dataDir); !value.empty()) {
      auto resolved = resolveConfigPath(home, "CLINE_DATA_DIR", value);
      if (!resolved) return std::unexpected(errNoDataFolder);
      folder = *resolved;
    } else if (std::string_view dir = core::TrimSpace(clineDir); !dir.empty()) {
      auto resolved = resolveConfigPath(home, "CLINE_DIR", dir);
      if (!resolved) return std::unexpected(errNoDataFolder);
      folder = *resolved / "data";
    } else {
      folder = home / ".cline" / "data";
    }
  }
  if (!folder.is_absolute()) return std::unexpected(errNoDataFolder);
  return plan::Clean(folder);
}

core::Result<ClineFiles> Cline::files() const {
  auto folder = dataFolder();
  if (!folder) return std::unexpected(folder.error());
  return ClineFiles{.providers = *folder / "settings" / "providers.json",
                    .models = *folder / "settings" / "models.json",
                    .globalState = *folder / "globalState.json",
                    .secrets = *folder / "secrets.json"};
}

// The record's location is derived from the providers file path.
core::Result<fs::path> Cline::managedSettingsPath() const {
  auto paths = files();
  if (!paths) return std::unexpected(paths.error());
  return providerOwnershipPath(deps(), "cline", paths->providers);
}

// True for any of the four settings files after cleaning. False when the data folder cannot be
// resolved.
bool Cline::Secret(const fs::path& path) const {
  auto paths = files();
  if (!paths) return false;
  const fs::path clean = plan::Clean(path);
  return clean == paths->providers || clean == paths->models || clean == paths->globalState ||
         clean == paths->secrets;
}

// Config is filled even when nothing is installed. Installed is set by the CLI on the search path,
// by a desktop version, or by an existing global state file; a stat error there counts as absent.
Detection Cline::Detect(const core::Context& ctx) const {
  auto paths = files();
  Detection d{.Config = paths ? paths->providers.string() : std::string()};
  if (auto found = deps().tools.LookPath("cline")) {
    d.Installed = true;
    d.Path = *found;
    d.Method = resolvedInstallMethod(deps().fs, *found);
    // The version run must not start an update of the tool.
    auto out = versionOutput(ctx, deps(), *found, kVersionLimit, {"CLINE_NO_AUTO_UPDATE=1"});
    if (out) d.Version = firstVersion(*out);
    // Pending only when the version run failed for that specific reason, not for other failures.
    d.VersionPending = !out && out.error().Is(ErrVersionPending);
  }
  if (desktop_) {
    const ClineDesktop found = desktop_();
    d.Desktop = found.version;
    d.DesktopPath = found.path;
    d.Installed = d.Installed || !found.version.empty();
  }
  // Checked only when nothing else found an install.
  if (paths && !d.Installed) d.Installed = Exists(deps().fs, paths->globalState).value_or(false);
  return d;
}

// The providers file wins when its URL is ours. Otherwise the global state's URL is tried, act
// mode before plan, and only for a mode whose provider is "openai".
agents::Status Cline::Status() const {
  auto paths = files();
  if (!paths) return {.State = "none"};
  const auto held = Held(paths->providers);
  const std::string_view providers = *held;
  agents::Status fromProviders{.BaseURL = jsonStringAt(providers, kSettingsURL),
                               .Model = jsonStringAt(providers, kSettingsModel),
                               .Key = jsonStringAt(providers, kSettingsKey)};
  fromProviders.State = stateOf(fromProviders.BaseURL, deps().relayOrigin);
  if (fromProviders.State == "ours") return fromProviders;

  const auto heldState = Held(paths->globalState);
  const std::string_view state = *heldState;
  const std::string stateURL = jsonStringAt(state, kStateURL);
  if (stateOf(stateURL, deps().relayOrigin) == "ours") {
    for (std::string_view mode : {"act", "plan"}) {
      const std::string prefix(mode);
      if (jsonStringAt(state, prefix + "ModeApiProvider") != "openai") continue;
      return {.State = "ours",
              .BaseURL = stateURL,
              .Model = jsonStringAt(state, prefix + "ModeOpenAiModelId"),
              .Key = jsonStringAt(*Held(paths->secrets), kSecretKey)};
    }
  }
  // Cline still uses this provider, so the providers-based status is reported with the state
  // stateOf gave it.
  if (jsonStringAt(providers, kLastUsed) == kClineProvider) return fromProviders;
  return {.State = "none"};
}

core::Result<ImportOutcome> Cline::StageImport(const Redirect& stage, const Import& import) const {
  if (!clineVersionSupported(import.Version)) return std::unexpected(errOldVersion);
  if (!import.Catalog || import.Model.empty() || import.Key.empty()) {
    return std::unexpected(errNoImport);
  }
  auto opened = OpenRecord(*this, stage);
  if (!opened) return std::unexpected(opened.error());
  const ClineFiles& paths = opened->paths;
  clineOwnership& record = opened->record;

  const std::string v1 = RelayV1(deps().relayOrigin);
  std::vector<clineEdits> all = {ProvidersEdits(paths.providers, import, v1),
                                 ModelsEdits(paths.models, import, v1)};
  // The extension is judged present from the staged global state. Secrets are edited only together
  // with it.
  auto extension = Exists(deps().fs, stage(paths.globalState));
  if (!extension) return std::unexpected(extension.error());
  if (*extension) {
    all.push_back(GlobalStateEdits(paths.globalState, import, v1));
    all.push_back(SecretsEdits(paths.secrets, import));
  }
  for (clineEdits& edits : all) {
    const fs::path staged = stage(edits.file);
    auto current = readSettingsJSON(staged);
    if (!current) return std::unexpected(current.error());
    if (edits.file == paths.providers && !KeepsTimestamp(*current, import, v1)) {
      edits.set.push_back({std::string(kUpdatedAt), clineTimestamp(deps().clock.Now())});
    }
    if (edits.file == paths.models) {
      edits.set.push_back({std::string(kModels), clineModels(*current, import.Catalog->models)});
    }
    // Each file's record entry is keyed by its real path, which is also how StageOfficial looks it
    // up.
    auto ok = stageClineEdits(edits, staged, *current, record[Key(edits.file)]);
    if (!ok) return std::unexpected(ok.error());
  }

  auto encoded = encodeClineOwnership(record);
  if (!encoded) return std::unexpected(encoded.error());
  // An unchanged record is not re-sealed or rewritten.
  if (opened->plain && *encoded == *opened->plain) return ImportOutcome{};
  auto sealed = backups->SealState(Key(opened->ownership), *encoded);
  if (!sealed) return std::unexpected(sealed.error());
  // Written owner-only, like other sealed state.
  if (auto ok = edit::WriteAtomic(opened->stagedOwnership, *sealed, {.newFileMode = 0600}); !ok) {
    return std::unexpected(ok.error());
  }
  return ImportOutcome{};
}

core::Status Cline::StageOfficial(const Redirect& stage, const Baselines& baselines) const {
  (void)baselines;
  auto opened = OpenRecord(*this, stage);
  if (!opened) return std::unexpected(opened.error());
  const ClineFiles& paths = opened->paths;
  const clineOwnership& record = opened->record;
  // Without a record there is nothing the toolkit wrote to undo.
  if (record.empty()) return std::unexpected(errNoClineRecord);

  // When global-state fields were recorded, its file and the secrets file must both exist or both
  // be gone. One without the other fails.
  if (auto it = record.find(Key(paths.globalState)); it != record.end() && !it->second.empty()) {
    auto state = Exists(deps().fs, stage(paths.globalState));
    if (!state) return std::unexpected(state.error());
    auto secrets = Exists(deps().fs, stage(paths.secrets));
    if (!secrets) return std::unexpected(secrets.error());
    if (*state != *secrets) return std::unexpected(errExtensionHalfGone);
  }
  // Files with no recorded fields are skipped.
  for (const fs::path& file : {paths.providers, paths.models, paths.globalState, paths.secrets}) {
    auto it = record.find(Key(file));
    if (it == record.end() || it->second.empty()) continue;
    if (auto ok = restoreClineFields(stage(file), it->second); !ok) return ok;
  }
  // The record is removed only after every file has been restored.
  return edit::Remove(opened->stagedOwnership);
}

}  // namespace quorvex::agents
