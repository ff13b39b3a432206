// Cline: the command-line tool (version 3 on) and the desktop application share one data folder
// of JSON files. An import points Cline's "openai-compatible" provider at the relay in the
// provider store ("settings/providers.json" and "settings/models.json") and, when the older
// extension state exists, in "globalState.json" and "secrets.json".
//
// What the toolkit wrote is recorded per file and JSON path: the value found before its first
// write, the hash of the value it applied and whether it created the object. The record can
// hold earlier API keys, so it is sealed with the backup key through the backup store, which
// the manager binds before staging. Cline rewrites its provider file on every run (its own
// layout, member order and time stamp), so values are compared by their canonical encoding.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "agents/adapter.h"
#include "backup/store.h"
#include "catalog/catalog.h"
#include "core/error.h"
#include "desktop/lookups.h"
#include "edit/kv.h"
#include "json/value.h"

namespace quorvex::agents {

// What the desktop lookup found of Cline's application: its version ("?" when unknown; empty
// when not installed) and its executable.
using ClineDesktop = desktop::DesktopInstallation;

// Cline's four files in its data folder.
struct ClineFiles {
  std::filesystem::path providers;    // "settings/providers.json"
  std::filesystem::path models;       // "settings/models.json"
  std::filesystem::path globalState;  // "globalState.json" of the extension
  std::filesystem::path secrets;      // "secrets.json" of the extension
};

class Cline final : public Adapter {
 public:
  using DesktopLookup = std::function<ClineDesktop()>;

  // Without a desktop lookup the application is never found; All() hands in the desktop
  // discovery.
  explicit Cline(Deps deps = Deps::System(), std::shared_ptr<backup::Store> backups = nullptr,
                 DesktopLookup desktop = {})
      : Adapter(std::move(deps)), backups(std::move(backups)), desktop_(std::move(desktop)) {}

  // Unset until the manager binds its store; without it the record can be neither read nor
  // written.
  std::shared_ptr<backup::Store> backups;

  Detection Detect(const core::Context& ctx) const override;
  agents::Info Info() const override;
  bool Secret(const std::filesystem::path& path) const override;
  core::Result<ImportOutcome> StageImport(const Redirect& stage,
                                          const Import& import) const override;
  core::Status StageOfficial(const Redirect& stage, const Baselines& baselines) const override;
  agents::Status Status() const override;
  core::Result<std::filesystem::path> managedSettingsPath() const override;
  bool credentialConfigSummary() const override { return true; }
  AgentPtr withBackupStore(std::shared_ptr<backup::Store> store) const override;

  // The data folder: ".cline/data" in the home folder; CLINE_DIR joined with "data" or, winning
  // over it, CLINE_DATA_DIR ("~" standing for the home folder) unless `Home` is set. It must be
  // an absolute path.
  core::Result<std::filesystem::path> dataFolder() const;
  core::Result<ClineFiles> files() const;

 private:
  DesktopLookup desktop_;
};

namespace detail {

// What the toolkit did at one JSON path of a file.
struct clineField {
  // The raw JSON text found there before the toolkit first wrote it; "" when there was none.
  std::string before;
  // The jsonValueHash of what the toolkit left there; "" when it removed the value.
  std::string applied;
  // The toolkit created the object at this path (such an entry has nothing else).
  bool createdObject = false;
  bool operator==(const clineField&) const = default;
};

// Dotted JSON path to what the toolkit did there, for one file.
using clineFileRecord = std::map<std::string, clineField, std::less<>>;
// The real path of a client file to its record.
using clineOwnership = std::map<std::string, clineFileRecord, std::less<>>;

// Compact JSON with members sorted by name; empty members are left out.
core::Result<std::string> encodeClineOwnership(const clineOwnership& record);
// "Cline 配置还原记录损坏" when the text is not such a record.
core::Result<clineOwnership> decodeClineOwnership(std::string_view plain);

// One file's planned edits.
struct clineEdits {
  std::filesystem::path file;  // the real path
  std::vector<edit::KV> set;
  std::vector<std::string> remove;
  // Objects that must exist; recorded as created when missing.
  std::vector<std::string> parents;
  // The text a blank file starts with (without its line feed); "" for none.
  std::string initial;
};

// Applies the edits to the staged file holding `plainJSON` now and records them in `record`.
// A connection field that is no longer what the toolkit left stops it, naming the path.
core::Status stageClineEdits(const clineEdits& edits, const std::filesystem::path& staged,
                             std::string_view plainJSON, clineFileRecord& record);

// Puts back what the record says stood in the staged file before, and removes the objects the
// toolkit created once they are empty.
core::Status restoreClineFields(const std::filesystem::path& staged, const clineFileRecord& record);

// The models object of the models file: one member per catalog model, each starting from the
// file's existing object for that id.
json::Value clineModels(std::string_view currentModelsJSON,
                        const std::vector<catalog::Model>& models);

// The ten paths that carry the connection (address, key, headers, client, protocol).
bool clineConnectionField(std::string_view path);
// "Cline 的 %s 已在客户端中修改，请检查当前配置或从备份还原".
core::Error clineConnectionChanged(std::string_view path);

// The time stamp Cline keeps beside a provider: UTC with milliseconds, "2025-01-31T08:09:10.123Z".
std::string clineTimestamp(core::TimePoint t);

// Versions of the command-line tool before 3 use other files: false for a version whose part
// before the first "." is a decimal number of 2 or less.
bool clineVersionSupported(std::string_view version);

}  // namespace detail

}  // namespace quorvex::agents
