/*
 * Finds Cherry Studio's data folders, reads its SQLite database read-only to learn whether a
 * provider points at the relay origin, and builds the deep link that opens its provider-import
 * window with the relay and a key. dataDirs feeds both Detect, which takes the first folder
 * holding a "Data" or "Local Storage" folder, and Status, which runs cherryHasProvider on each
 * folder's database under one shared context. cherryHasProvider stats the database and its "-wal"
 * and "-shm" neighbours to choose open options, builds an escaped URI, then runs one query watched
 * by a busy handler and a progress handler. OpenImport checks the key, the user's consent and the
 * context before the shell gets the link.
 */
#include "agents/cherry_studio.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <optional>

#include "agents/records_json.h"
#include "core/path.h"
#include "crypto/base64.h"
#include "json/decode.h"
#include "netx/url.h"
#include "plan/stage.h"
#include "versions/semver.h"

namespace quorvex::agents {

// Returned by identity from OpenImport when the shell's targets are visible to other users and the
// caller has not accepted that; the text is fixed and holds nothing of the key.
const core::Error errCherryKeyExposed(
    "导入链接含有 Key，会作为命令行参数交给 Cherry Studio：在本机上，其他用户可以在 Cherry Studio "
    "运行期间读到这个 Key。确认接受后再打开导入窗口，或在 Cherry Studio 的供应商设置里手动填写 "
    "Key");

namespace detail {

// Fixed refusals of the two staging slots: both changes are left to the application's own windows,
// so no change plan is ever produced.
const core::Error errCherryImportInApp("请在 Cherry Studio 的导入窗口确认添加供应商");
const core::Error errCherryOfficialInApp("请在 Cherry Studio 的供应商设置里移除 Quorvex");
const core::Error errCherryNoKey("缺少可用的 Key");
const core::Error errCherryLink("无法生成 Cherry Studio 导入配置");
// Stands in for every shell failure, so that a shell error quoting the link, and with it the key,
// never reaches the caller.
const core::Error errCherryOpen(
    "无法打开 Cherry Studio 的导入窗口，请确认安装了桌面版并已打开过一次");

namespace {

namespace fs = std::filesystem;

// The Base64 payload, query-escaped, follows "data=" directly; LinkPayload in the tests strips
// exactly this prefix.
constexpr std::string_view kLinkPrefix = "cherrystudio://providers/api-keys?v=1&data=";

// How long a reader waits for Cherry Studio to let go of a lock on its database.
constexpr auto kBusyLimit = std::chrono::milliseconds(250);
// With kBusyLimit at 250 ms, a lock held the whole time is retried about 50 times before the read
// gives up with a busy error.
constexpr int kBusyStepMs = 5;
// Virtual-machine steps between two looks at the context.
constexpr int kProgressSteps = 1000;

// Readers of a database whose log holds frames go through the shared-memory index; a database
// without a log is read as it lies on disk, taking no lock and creating no file.
constexpr std::string_view kSharedOptions = "mode=ro";
// Immutable tells SQLite the file cannot change, so it takes no lock and creates no "-wal" or
// "-shm" file; OpenOptions picks it only when the log is missing or empty.
constexpr std::string_view kImmutableOptions = "mode=ro&immutable=1";

constexpr std::string_view kProviderQuery =
    "SELECT EXISTS (SELECT 1 FROM user_provider"
    " WHERE instr(endpoint_configs, ?1) > 0 OR instr(endpoint_configs, ?2) > 0)";

// The unreserved URI characters; cherrySQLiteURI percent-encodes every other byte except "/".
bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// The "app.user_data_path" values of a boot configuration; none unless the whole member is a map
// of strings.
std::vector<std::string> BootDataPaths(std::string_view text) {
  // Undecodable text or a root that is not an object yields no paths.
  auto doc = json::Decode(text);
  if (!doc || !doc->AsObject()) return {};
  // Looked up by the literal member name, dots included, as the boot file writes it.
  const json::Value* paths = doc->Find("app.user_data_path");
  if (paths == nullptr || !paths->AsObject()) return {};
  std::vector<std::string> values;
  for (const auto& [name, value] : *paths->AsObject()) {
    // A single non-string value drops every entry, not only itself.
    if (!value.String()) return {};
    values.push_back(*value.String());
  }
  return values;
}

std::optional<platform::FileInfo> StatOf(platform::FileSystem& files, const fs::path& path) {
  auto info = files.Stat(path);
  if (!info) return std::nullopt;
  return *info;
}

// The open options for `database`, or none when its log holds frames that a reader cannot see
// without the shared-memory index.
std::optional<std::string_view> OpenOptions(platform::FileSystem& files, const fs::path& database) {
  // Appends the suffix to the file name, not as a new path component: "cherrystudio.sqlite" gives
  // "cherrystudio.sqlite-wal".
  const auto beside = [&](std::string_view suffix) {
    fs::path file = database;
    file += core::PathFromUtf8(suffix);
    return StatOf(files, file);
  };
  const auto wal = beside("-wal");
  // A missing or zero-byte log holds no frames, so the file on disk is complete and can be read as
  // immutable.
  if (!wal || wal->size <= 0) return kImmutableOptions;
  // A log with frames but no index would need the "-shm" file created to be read, so the database
  // is skipped and cherryHasProvider answers false.
  if (!beside("-shm")) return std::nullopt;
  return kSharedOptions;
}

// Keeps one read inside the context: a lock of the writer is waited out in short steps for at
// most kBusyLimit of real time, and a running query stops once the context ends.
struct ReadWatch {
  const core::Context& ctx;
  // Taken once when the watch is built, so kBusyLimit bounds all busy waits of the read together,
  // not each one.
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

  // SQLite calls this while a lock is held; returning 0 ends the wait with a busy error, returning
  // 1 retries after the short sleep.
  static int Busy(void* self, int) {
    auto* watch = static_cast<ReadWatch*>(self);
    if (watch->ctx.Done()) return 0;
    if (std::chrono::steady_clock::now() - watch->start >= kBusyLimit) return 0;
    sqlite3_sleep(kBusyStepMs);
    return 1;
  }
  // A nonzero answer interrupts the running statement, so a query stops within kProgressSteps
  // steps of the context ending.
  static int Progress(void* self) { return static_cast<ReadWatch*>(self)->ctx.Done() ? 1 : 0; }
};

using Connection = std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)>;
using Statement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

// One step of the prepared query; a prepare failure, an interrupted or busy step, or a zero result
// all answer false.
bool QueryProvider(sqlite3* db, std::string_view relayOrigin) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, kProviderQuery.data(), static_cast<int>(kProviderQuery.size()), &raw,
                         nullptr) != SQLITE_OK) {
    // The handle may be left null on failure; finalizing a null statement does nothing.
    sqlite3_finalize(raw);
    return false;
  }
  Statement stmt(raw, &sqlite3_finalize);
  const std::string underPath = "\"" + std::string(relayOrigin) + "/";
  const std::string quoted = "\"" + std::string(relayOrigin) + "\"";
  // SQLITE_TRANSIENT makes SQLite copy both strings at bind time.
  sqlite3_bind_text(raw, 1, underPath.data(), static_cast<int>(underPath.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(raw, 2, quoted.data(), static_cast<int>(quoted.size()), SQLITE_TRANSIENT);
  return sqlite3_step(raw) == SQLITE_ROW && sqlite3_column_int(raw, 0) != 0;
}

}  // namespace

std::vector<fs::path> cherryDataDirs(platform::FileSystem& files, const fs::path& roamingConfig,
                                     const fs::path& home) {
  std::vector<fs::path> dirs;
  // The roaming folder comes first and is listed without checking that it exists.
  if (!roamingConfig.empty()) dirs.push_back(roamingConfig / "CherryStudio");
  // An empty or relative home skips the boot configuration; with an empty roaming folder too, the
  // list stays empty.
  if (!home.is_absolute()) return dirs;
  auto text = files.ReadFile(home / ".cherrystudio" / "boot-config.json");
  if (!text) return dirs;
  for (const std::string& value : BootDataPaths(*text)) {
    // Cleaning makes "/a/" and "/a/x/.." both "/a", so the duplicate check below compares them as
    // one folder.
    const fs::path dir = plan::Clean(core::PathFromUtf8(value));
    if (dir.is_absolute() && std::ranges::find(dirs, dir) == dirs.end()) dirs.push_back(dir);
  }
  return dirs;
}

fs::path cherryDatabase(const fs::path& dataDir) {
  return dataDir / "Data" / "cherrystudio.sqlite";
}

std::string cherrySQLiteURI(const fs::path& database, std::string_view options) {
  // SQLite takes the name as UTF-8 on every system.
  std::string path = core::Utf8(database);
  std::ranges::replace(path, '\\', '/');
  if (!path.starts_with('/')) path.insert(path.begin(), '/');
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : path) {
    if (IsUnreserved(c) || c == '/') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      // High nibble, then low: "?" (0x3F) becomes "%3F", a space "%20".
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  // The only unescaped "?" in the URI, so only `options` can set open options.
  uri += '?';
  uri += options;
  return uri;
}

bool cherryHasProvider(const core::Context& ctx, platform::FileSystem& files,
                       const fs::path& database, std::string_view relayOrigin) {
  if (ctx.Done()) return false;
  const auto info = StatOf(files, database);
  // A missing file or a folder in its place answers false before SQLite is asked to open anything.
  if (!info || !info->IsRegular()) return false;
  const auto options = OpenOptions(files, database);
  if (!options) return false;

  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(
      cherrySQLiteURI(database, *options).c_str(), &raw,
      SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
      nullptr);
  // Wrapped even when opening fails, since SQLite can hand back a handle on error that still must
  // be closed.
  Connection db(raw, &sqlite3_close_v2);
  if (opened != SQLITE_OK || ctx.Done()) return false;
  ReadWatch watch{ctx};
  sqlite3_busy_handler(raw, &ReadWatch::Busy, &watch);
  // Both handlers read the stack-held watch, which lives until the query below has finished.
  sqlite3_progress_handler(raw, kProgressSteps, &ReadWatch::Progress, &watch);
  return QueryProvider(raw, relayOrigin);
}

core::Result<std::string> cherryStudioLink(std::string_view key, std::string_view relayOrigin) {
  // Encoded as compact JSON in the order listed; the test compares the exact text.
  auto payload = EncodeRecord({
      {"id", "quorvex"},
      {"baseUrl", std::string(relayOrigin) + "/v1"},
      {"apiKey", key},
      {"name", "Quorvex"},
      {"type", "openai"},
  });
  if (!payload) return std::unexpected(errCherryLink);
  // QueryEscape turns the Base64 symbols "+", "/" and "=" into percent escapes.
  return std::string(kLinkPrefix) + netx::QueryEscape(crypto::Base64Encode(*payload));
}

}  // namespace detail

namespace {

constexpr auto kStatusBudget = std::chrono::seconds(1);

}  // namespace

std::vector<std::filesystem::path> CherryStudio::dataDirs() const {
  // Without a home folder an empty path is passed, which skips the boot configuration.
  auto homeDir = home();
  std::vector<std::filesystem::path> dirs = detail::cherryDataDirs(
      deps().fs, deps().folders.RoamingConfig(), homeDir ? *homeDir : std::filesystem::path());
  // A sandboxed build (Flatpak, Snap) keeps its folder in its own configuration folder.
  if (!installation_) return dirs;
  const std::filesystem::path sandbox = core::PathFromUtf8(installation_().configHome);
  // Put first unless already listed, so a sandboxed build's database is read before the default
  // folder's.
  if (sandbox.is_absolute() && std::ranges::find(dirs, sandbox / "CherryStudio") == dirs.end()) {
    dirs.insert(dirs.begin(), sandbox / "CherryStudio");
  }
  return dirs;
}

Detection CherryStudio::Detect(const core::Context&) const {
  Detection d;
  if (installation_) {
    const CherryInstallation found = installation_();
    // An empty version counts as not installed; "?" counts as installed.
    d.Installed = !found.version.empty();
    d.Desktop = found.version;
    d.DesktopPath = found.path;
  }
  for (const std::filesystem::path& dir : dataDirs()) {
    // Either name must be a folder; plain files with these names do not count.
    const bool used = std::ranges::any_of(std::array{"Data", "Local Storage"}, [&](auto name) {
      auto info = deps().fs.Stat(dir / core::PathFromUtf8(name));
      return info && info->IsDir();
    });
    if (!used) continue;
    if (d.Desktop.empty()) d.Desktop = versions::kUnknownVersion;
    d.Installed = true;
    d.Config = core::Utf8(dir);
    // The first folder in dataDirs order that is in use supplies Config.
    break;
  }
  return d;
}

agents::Info CherryStudio::Info() const {
  return {.ID = "cherry-studio",
          .Name = "Cherry Studio",
          .Downloads = {{.Label = "桌面版",
                         .URL = "https://github.com/CherryHQ/cherry-studio/releases/latest"}},
          .DownloadOnly = true,
          .ImportInApp = true};
}

core::Result<ImportOutcome> CherryStudio::StageImport(const Redirect&, const Import&) const {
  return std::unexpected(detail::errCherryImportInApp);
}

core::Status CherryStudio::StageOfficial(const Redirect&, const Baselines&) const {
  return std::unexpected(detail::errCherryOfficialInApp);
}

agents::Status CherryStudio::Status() const {
  // One context for all folders: any_of stops at the first match, and a folder reached after the
  // second has passed answers false at once.
  auto [ctx, cancel] =
      core::Context::WithTimeout(core::Context::Background(), deps().clock, kStatusBudget);
  const std::vector<std::filesystem::path> dirs = dataDirs();
  const bool found = std::ranges::any_of(dirs, [&](const std::filesystem::path& dir) {
    return detail::cherryHasProvider(ctx, deps().fs, detail::cherryDatabase(dir),
                                     deps().relayOrigin);
  });
  // Stops the timeout's timer once the search is over.
  cancel();
  if (!found) return {.State = "none"};
  // The key is never read from the database, hence KeyUnavailable.
  return {.State = "ours", .BaseURL = deps().relayOrigin + "/v1", .KeyUnavailable = true};
}

core::Status CherryStudio::OpenImport(const core::Context& ctx, std::string_view key,
                                      bool exposureAccepted) const {
  // Checks run in this order: an empty key, then the user's consent, then the link, then the
  // context and the shell.
  if (key.empty()) return std::unexpected(detail::errCherryNoKey);
  if (ImportExposesKey() && !exposureAccepted) {
    return std::unexpected(errCherryKeyExposed);
  }
  auto link = detail::cherryStudioLink(key, deps().relayOrigin);
  if (!link) return std::unexpected(link.error());
  // The shell's own errors may quote the link, and with it the key.
  if (ctx.Done() || !shell_->Execute(ctx, *link)) return std::unexpected(detail::errCherryOpen);
  return core::Ok();
}

}  // namespace quorvex::agents
