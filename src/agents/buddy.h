// WorkBuddy (a desktop application) and CodeBuddy (a command-line tool and a desktop IDE), which
// keep their custom models in one shared format: a "models.json" of rows keyed by "id", either a
// top-level array or {"models": [...], "availableModels": [...]}. An import writes one row per
// imported model pointing at the relay's chat-completions endpoint; CodeBuddy's default model
// goes into "settings.json" beside it. A row counts as the toolkit's only by its marker or its
// recorded key hash, so an import never takes over a row the user wrote: WorkBuddy offers such
// a clash as a conflict the user may choose to replace, CodeBuddy refuses. The official restore
// removes exactly the toolkit's rows and puts CodeBuddy's earlier default model back.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/adapter.h"
#include "agents/json_ownership.h"
#include "desktop/lookups.h"
#include "edit/kv.h"
#include "json/value.h"

namespace quorvex::agents {

// What the desktop lookups found of one application: its version ("?" when found without one,
// "" when not found) and executable ("" when not known).
using BuddyInstallation = desktop::DesktopInstallation;

// One result per desktop description of the client, in description order: "WorkBuddy" then
// "WorkBuddy AI", or "CodeBuddy" then "CodeBuddy CN".
using BuddyDesktopLookup = std::function<std::vector<BuddyInstallation>()>;

namespace detail {

// "此目录的全部待导入模型都与现有配置冲突": every model of the import clashes with a row of
// this models file, so the file is left as it is.
extern const core::Error errAllModelsConflict;

// The prefix of every ownership entry about one models file: Hash of its cleaned real path and
// ":".
std::string buddyRecordPrefix(const std::filesystem::path& modelsFile);

// The vendor label of a model: from the head of its id ("gpt-4o" -> "OpenAI"), else from the
// key's platform, else "Custom".
std::string buddyVendor(std::string_view modelID, std::string_view platform);

// One row of a models file: its value, and where its text is in the file.
struct buddyRow {
  json::Value value;
  std::size_t offset = 0;
  std::size_t size = 0;
};

// A models file as read: its text (without a byte-order mark), where its rows are ("" for a
// top-level array, "models" inside an object), the rows, and the ids of "availableModels".
struct buddyModels {
  std::string text;
  std::string arrayPath;
  std::vector<buddyRow> rows;
  std::vector<std::string> available;

  // The row's text exactly as the file holds it.
  std::string_view raw(const buddyRow& row) const {
    return std::string_view(text).substr(row.offset, row.size);
  }
};

// Reads a models file (JSON with comments). A missing or blank file has no rows, in the form of
// `defaultArrayPath`; a file that is not a models file fails with the text saying why.
core::Result<buddyModels> readBuddy(const std::filesystem::path& path,
                                    std::string_view defaultArrayPath);

// The row is the toolkit's: it points at the relay's chat endpoint and carries the toolkit's
// marker, or the record knows its key and either the legacy vendor or that very key is there.
bool buddyOwns(const json::Value& row, std::string_view prefix, const jsonOwnership& record,
               std::string_view relayOrigin);

// The "name" and "vendor" members an import writes into a row (`existing` null for a new row),
// each only where the toolkit wrote the current value or the row is new; records the hash of
// a vendor written.
std::vector<edit::KV> buddyLabels(const json::Value* existing, std::string_view modelID,
                                  std::string_view platform, std::string_view prefix,
                                  bool workBuddy, jsonOwnership& record);

// The folder holds WorkBuddy's runtime data: "argv.json" or "device-id" is a regular file in it.
bool workBuddyHasRuntimeConfig(platform::FileSystem& fs, const std::filesystem::path& folder);

}  // namespace detail

class Buddy final : public Adapter {
 public:
  // `id` is "workbuddy" or "codebuddy". Without a desktop lookup no desktop application is
  // found; All() hands in the desktop discovery.
  explicit Buddy(std::string id, Deps deps = Deps::System(), BuddyDesktopLookup desktops = {})
      : Adapter(std::move(deps)), id(std::move(id)), desktops_(std::move(desktops)) {}

  // The client this value serves.
  std::string id;

  Detection Detect(const core::Context& ctx) const override;
  agents::Info Info() const override;
  bool Secret(const std::filesystem::path& path) const override;
  core::Result<ImportOutcome> StageImport(const Redirect& stage,
                                          const Import& import) const override;
  core::Status StageOfficial(const Redirect& stage, const Baselines& baselines) const override;
  agents::Status Status() const override;
  core::Result<std::filesystem::path> managedSettingsPath() const override;
  bool credentialConfigSummary() const override { return true; }
  // The toolkit's row of `single` (any row of the toolkit's when empty; with `fallback` also
  // when that model's row is gone).
  agents::Status modelStatus(std::string_view single, bool fallback) const override;

  // The configuration folders: the first holds the command-line tool's (or WorkBuddy's own)
  // files, the second, which may be empty, the other edition's.
  struct ConfigFolders {
    std::filesystem::path first;
    std::filesystem::path second;
  };
  // Fails when the home folder is unknown or relative, so that nothing lands under this
  // program's working folder.
  core::Result<ConfigFolders> dirs() const;
  // The models files to work on: those of the editions in use when `active`, else every one.
  core::Result<std::vector<std::filesystem::path>> configFiles(bool active) const;
  // CodeBuddy's command-line tool ("codebuddy", else "cbc"); "" when not found.
  std::string codeBuddyCLI() const;
  // The CodeBuddy desktop application: the first found with an executable, else the first
  // with a version.
  BuddyInstallation codeBuddyDesktop() const;

 private:
  bool workBuddy() const { return id != "codebuddy"; }
  std::vector<BuddyInstallation> desktops() const;
  core::Result<ImportOutcome> stage(const Redirect& redirect, const Import* import) const;

  BuddyDesktopLookup desktops_;
};

}  // namespace quorvex::agents
