// Cherry Studio, the desktop chat application. The toolkit writes none of its files: the relay
// provider and the key reach it through a deep link that opens its own provider-import window,
// where the user confirms, and whether the relay is configured is read from its SQLite database,
// opened read-only so that no lock, journal, write-ahead log or shared-memory file is ever
// created beside it. The key is handed only to the shell: it is never logged and never part of
// an error text.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/adapter.h"
#include "core/context.h"
#include "core/error.h"
#include "desktop/lookups.h"
#include "platform/fs.h"
#include "platform/shell.h"

namespace quorvex::agents {

// What the desktop lookup found of Cherry Studio: its version ("?" when unknown; empty when not
// installed) and executable.
using CherryInstallation = desktop::DesktopInstallation;

class CherryStudio final : public Adapter {
 public:
  using InstallationLookup = std::function<CherryInstallation()>;

  // Without a lookup the application is found only by its data folders. The shell opens the
  // import link.
  explicit CherryStudio(Deps deps = Deps::System(), InstallationLookup installation = {},
                        platform::Shell& shell = platform::SystemShell())
      : Adapter(std::move(deps)), installation_(std::move(installation)), shell_(&shell) {}

  Detection Detect(const core::Context& ctx) const override;
  agents::Info Info() const override;
  bool Secret(const std::filesystem::path&) const override { return false; }
  // Nothing is staged: the import happens in Cherry Studio's own window.
  core::Result<ImportOutcome> StageImport(const Redirect& stage,
                                          const Import& import) const override;
  core::Status StageOfficial(const Redirect& stage, const Baselines& baselines) const override;
  // "ours" when any data folder's database holds a provider at the relay origin; the key stays
  // in Cherry Studio's keeping. All folders together get one second.
  agents::Status Status() const override;

  // Whether the import link, key included, would be readable by other local users: the shell
  // hands it to Cherry Studio on a command line that everyone can read (Linux), and a Cherry
  // Studio started by it keeps it for its whole life. Cherry Studio takes the link no other way,
  // so the user is told before it is opened and decides (errCherryKeyExposed).
  bool ImportExposesKey() const { return shell_->TargetsVisibleToOtherUsers(); }

  // Opens Cherry Studio's provider-import window with the relay and `key`. Success means the
  // shell took the link; whether the user confirms is not observed. Where the link would be
  // exposed, it is opened only once the user has accepted that (`exposureAccepted`), else
  // errCherryKeyExposed says why nothing was opened.
  core::Status OpenImport(const core::Context& ctx, std::string_view key,
                          bool exposureAccepted = false) const;
  core::Status openImportWindow(const core::Context& ctx, std::string_view key,
                                bool exposureAccepted) const override {
    return OpenImport(ctx, key, exposureAccepted);
  }

  // The data folders, in the order they are searched: a sandboxed build's own first, then
  // cherryDataDirs.
  std::vector<std::filesystem::path> dataDirs() const;

 private:
  InstallationLookup installation_;
  platform::Shell* shell_;
};

// "导入链接含有 Key，……确认后再打开": the link would be readable by other local users. The
// services tell it by identity, so that the page asks the user in its own words.
extern const core::Error errCherryKeyExposed;

namespace detail {

// The fixed answers of the slots Cherry Studio handles itself.
extern const core::Error errCherryImportInApp;  // "请在 Cherry Studio 的导入窗口确认添加供应商"
extern const core::Error errCherryOfficialInApp;  // "请在 Cherry Studio 的供应商设置里移除 Quorvex"
extern const core::Error errCherryNoKey;  // "缺少可用的 Key"
extern const core::Error errCherryLink;   // "无法生成 Cherry Studio 导入配置"
extern const core::Error errCherryOpen;   // "无法打开 Cherry Studio 的导入窗口，..."

// The data folders: "CherryStudio" in the roaming configuration folder (when known), then the
// absolute, cleaned values of "app.user_data_path" in "~/.cherrystudio/boot-config.json" (when
// `home` is absolute) that are not listed yet. A missing or undecodable file adds nothing.
std::vector<std::filesystem::path> cherryDataDirs(platform::FileSystem& files,
                                                  const std::filesystem::path& roamingConfig,
                                                  const std::filesystem::path& home);

// The database of a data folder.
std::filesystem::path cherryDatabase(const std::filesystem::path& dataDir);

// The SQLite URI of a database file: "file://", the path with "/" separators and a leading "/",
// every byte but the unreserved characters and "/" percent-encoded (so nothing in a folder name
// can add open options), then "?" and `options`.
std::string cherrySQLiteURI(const std::filesystem::path& database, std::string_view options);

// Whether a provider of the database points at `relayOrigin`: an endpoint configuration holding
// the origin in quotes or a quote, the origin and "/". Any failure, the context's end included,
// answers false.
bool cherryHasProvider(const core::Context& ctx, platform::FileSystem& files,
                       const std::filesystem::path& database, std::string_view relayOrigin);

// "cherrystudio://providers/api-keys?v=1&data=" and the query-escaped standard Base64 of the
// compact JSON payload {"id","baseUrl","apiKey","name","type"}.
core::Result<std::string> cherryStudioLink(std::string_view key, std::string_view relayOrigin);

}  // namespace detail
}  // namespace quorvex::agents
