// The frame every client adapter fits into, and the records that pass between the adapters, the
// agent manager and the services. An adapter knows one client: where its files are, how to find
// it on the machine, where it points now, how to stage an import of a relay key and models into
// its files, how to stage the restore of its official configuration, and which of its files hold
// credentials. It never writes a client's real file: staging hands it scratch copies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "core/context.h"
#include "core/error.h"
#include "plan/stage.h"

namespace quorvex::backup {
class Store;
}

namespace quorvex::agents {

// A download link of a client, shown in the user interface.
struct Download {
  std::string Label;  // a short display text such as "桌面版"
  std::string URL;    // the page to open
  bool operator==(const Download&) const = default;
};

// A client's fixed identity.
struct Info {
  std::string ID;
  std::string Name;
  // The client group a restricted key must name to be usable here: "codex", "claude" or "".
  std::string Client;
  // The official action removes the relay's entries instead of restoring a saved baseline.
  bool RemoveProvider = false;
  std::vector<Download> Downloads;
  // The client is obtained only through its download links.
  bool DownloadOnly = false;
  // The client takes an import in its own window; the toolkit writes none of its files.
  bool ImportInApp = false;

  // What sets the client apart, read by the services and the page instead of its id.
  // Its conversations can be moved between the relay's provider and the official one.
  bool MovesHistory = false;
  // The ChatGPT desktop application comes with it, its version checked and upgraded apart.
  bool ChatGPTDesktop = false;
  // An import is incomplete without the key's Codex model list.
  bool NeedsCodexList = false;
  // A desktop application whose version is the application's: checked and reported as such,
  // and an application installed as one is closed before its upgrade.
  bool DesktopVersion = false;
  // It takes the key's Claude desktop model list instead of the main one, all of it.
  bool DesktopModels = false;
  // An import without a chosen model takes all of the key's models; one with a chosen model
  // is recorded as that model's alone.
  bool AllModels = false;
  // It runs on the Node.js it finds: found without a version, the listing says whether that
  // Node.js may run it, and it is launched with Node's interactive environment.
  bool NodeRuntime = false;
  // Its command-line tool is installed apart from the application it comes with.
  bool SeparateCLI = false;
  bool operator==(const Info&) const = default;
};

// What was found of a client on this machine; whatever cannot be found is left empty.
struct Detection {
  bool Installed = false;
  // The command-line tool's version: the first version-like run of its "--version" output.
  std::string Version;
  // Its "--version" run passed the listing's limit and goes on: the version is still being read.
  bool VersionPending = false;
  // The command-line tool's executable.
  std::string Path;
  // How the tool was installed: "brew", "npm", "bun", "pnpm", "native", "store", "desktop", "".
  std::string Method;
  // The desktop application's version; versions::kUnknownVersion when it is present but its
  // version is unknown.
  std::string Desktop;
  // The desktop application's executable; never sent to the user interface.
  std::string DesktopPath;
  // The client's main configuration file or folder.
  std::string Config;
  bool operator==(const Detection&) const = default;
};

// A desktop application whose version is the application's (DesktopVersion), found installed as
// one rather than through a store: it is closed before its upgrade.
bool ClosedBeforeUpgrade(const Info& info, const Detection& found);

// Whether the version checks may look the client up, `upgradable` when install or upgrade steps
// exist for it: what they compare against must be known. That is the command-line version of an
// upgradable client, the application of one whose version is the application's, or the ChatGPT
// desktop application's known version; a client that is not installed has none.
bool VersionCheckable(const Info& info, const Detection& found, bool upgradable);

// Where a client points now.
struct Status {
  // "none" (no base address), "ours" (the relay API host), "other".
  std::string State;
  std::string BaseURL;
  std::string Model;
  // The configured key, when the adapter can read it; never sent to the user interface.
  std::string Key;
  // A relay entry exists but its key cannot be read or verified.
  bool KeyUnavailable = false;
  // Why a configuration file could not be read (a FIFO in its place, no permission), naming
  // it; empty when it could or is missing.
  std::string ReadError;
  bool operator==(const Status&) const = default;
};

// A model row of the client that an import would overwrite although the toolkit did not write it.
struct ModelConflict {
  std::string Model;
  // 64 lowercase hexadecimal digits naming the conflicting row's current content.
  std::string Revision;
  // The revision was among the import's ReplaceModels.
  bool Replaced = false;
  bool operator==(const ModelConflict&) const = default;
};

// What StageImport reports beside its edits; the manager copies it into the preview.
struct ImportOutcome {
  // Model ids not imported.
  std::vector<std::string> SkippedModels;
  std::vector<ModelConflict> ModelConflicts;
  // Nothing was imported: the preview has no files.
  bool AllModelsSkipped = false;
  bool operator==(const ImportOutcome&) const = default;
};

// One client's import, built by the services and handed to StageImport.
struct Import {
  std::string Key;
  // The chosen default model id.
  std::string Model;
  std::shared_ptr<const catalog::Catalog> Catalog;
  // The key's platform as the relay reports it.
  std::string Platform;
  // The detected version of the client's tool.
  std::string Version;
  // Conflict revisions the user chose to overwrite.
  std::vector<std::string> ReplaceModels;
};

// What an import was made from, stored in "records.json" and compared field by field.
struct ImportSnapshot {
  std::int64_t KeyID = 0;
  std::optional<std::int64_t> GroupID;
  std::string Group;
  std::string Only;
  // The model of a single-model import; empty otherwise.
  std::string SingleModel;
  bool HasCodex = false;
  std::string ModelsHash;
  // Absent lists are stored as null, apart from empty ones.
  std::optional<std::vector<catalog::Model>> Models;
  std::optional<std::vector<catalog::Model>> Plain;
  bool operator==(const ImportSnapshot&) const = default;
};

// The keys a client's files keep credentials under beyond those every preview masks
// (preview_secrets.h), each compared without "_" and "-" and in lower case: `names` hold a secret
// (all of it, for a table), `environments` are tables of environment variables, whose members
// named like keys ("..._KEY", "..._TOKEN") hold secrets.
struct SecretKeys {
  std::vector<std::string_view> names;
  std::vector<std::string_view> environments;
};

// The staging function: from a real path to the path of its scratch copy.
using Redirect = plan::Redirect;

// Real paths to the contents saved in the client's baseline backup.
using Baselines = std::map<std::string, std::string>;

// A client without an import window of its own was asked to open one. Compared by identity.
extern const core::Error errNoImportWindow;

class Agent {
 public:
  virtual ~Agent() = default;
  // What is installed; never fails.
  virtual Detection Detect(const core::Context& ctx) const = 0;
  // The client's fixed identity; the same value every time.
  virtual agents::Info Info() const = 0;
  // Whether the real file at `path` holds a credential.
  virtual bool Secret(const std::filesystem::path& path) const = 0;
  // Edits the staged copies so that the client uses the relay with the import's key and models,
  // and tells which models it skipped or found in conflict.
  virtual core::Result<ImportOutcome> StageImport(const Redirect& stage,
                                                  const Import& import) const = 0;
  // Edits the staged copies so that the client no longer uses the relay.
  virtual core::Status StageOfficial(const Redirect& stage, const Baselines& baselines) const = 0;
  // Where the client points now, read from the real files; never fails.
  virtual agents::Status Status() const = 0;
  // Where the client points for the one model of a single-model import (with `fallback`, any
  // other model of the toolkit's when that one is gone). Most clients hold one connection for
  // all their models, so the default is Status().
  virtual agents::Status modelStatus(std::string_view single, bool fallback) const {
    (void)single, (void)fallback;
    return Status();
  }

  // Optional capabilities; the defaults are those of an adapter without them.

  // The ownership file the adapter keeps in the data directory, which the manager stages as an
  // internal change together with the client's files; an empty path when it keeps none. An
  // error aborts the staging.
  virtual core::Result<std::filesystem::path> managedSettingsPath() const {
    return std::filesystem::path();
  }
  // Previews show the adapter's secret files only by their sizes, never as line differences.
  virtual bool credentialConfigSummary() const { return false; }
  // The keys the client's files keep credentials under, which previews mask beyond the names
  // they always mask.
  virtual SecretKeys secretKeys() const { return {}; }
  // A copy of the adapter bound to `store`, for an adapter that needs the backup store; null
  // for one that does not (it is used as it is).
  virtual std::shared_ptr<const Agent> withBackupStore(std::shared_ptr<backup::Store> store) const {
    (void)store;
    return nullptr;
  }
  // Opens the client's own window for importing the relay with `key`, for a client that has one
  // (`exposureAccepted`: the user agreed that other local users may see the key on the way);
  // errNoImportWindow for the others.
  virtual core::Status openImportWindow(const core::Context& ctx, std::string_view key,
                                        bool exposureAccepted) const {
    (void)ctx, (void)key, (void)exposureAccepted;
    return std::unexpected(errNoImportWindow);
  }
};

using AgentPtr = std::shared_ptr<const Agent>;

// One client to import into, as the services hand it to the manager.
struct ImportTarget {
  AgentPtr Agent;
  agents::Import Import;
  std::optional<ImportSnapshot> Snapshot;
  // A re-import of a tracked import; its status is checked again at apply.
  bool Update = false;
};

// The fixed HTTPS origin of the relay's API, without a trailing "/": written into client files
// alone or with "/v1", "/v1/chat/completions" or "/api/claude-desktop". The same build setting
// as the account client's default origin, but it never follows QUORVEX_TOOLKIT_API.
std::string_view RelayAPIOrigin();

// "应用仍在运行，请从系统托盘完全退出应用后再试": a desktop application or its companion service
// still runs when it must be stopped. The desktop lookups and control raise it; this is the
// same error (desktop::errDesktopStillRunning), compared by identity.
extern const core::Error& errDesktopStillRunning;

namespace detail {

// The first version-like run of a text ("1.2.3-beta.4"), or "".
std::string firstVersion(std::string_view text);

}  // namespace detail

}  // namespace quorvex::agents
