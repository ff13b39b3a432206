/*
 * Connects the Codex agent to the toolkit. It finds Codex's config folder, reports what the
 * current config points at, and stages edits that send Codex to the relay or put it back. Every
 * path comes from dir(), which tries Home, then an absolute CODEX_HOME, then the user's home, so
 * config(), catalog() and Secret() resolve or fail together. StageImport writes a model catalog, a
 * provider table and three top-level keys into staged copies. StageOfficial reverses those keys
 * from the baseline, but only while the staged model_provider is still this toolkit's.
 */
#include "agents/codex.h"

#include <array>
#include <chrono>
#include <map>
#include <optional>

#include "agents/util.h"
#include "catalog/codex_file.h"
#include "core/format.h"
#include "core/path.h"
#include "edit/file.h"
#include "edit/toml.h"
#include "plan/stage.h"

namespace quorvex::agents {

// StageImport returns this when the import has no catalog or its codex list is empty, before
// anything is staged.
const core::Error errCodexManifestUnavailable("codex manifest unavailable");

namespace {

// Codex's tool is a Node launcher whose first start can take long.
constexpr auto kCodexVersionLimit = std::chrono::seconds(15);
// Passed to catalog::CodexFile as its limit when the staged catalog is built.
constexpr std::size_t kCatalogLimit = 100;

// Written as model_provider on import; StageOfficial compares against it to decide whether the
// staged config is still redirected.
constexpr std::string_view kCodexProvider = "quorvex";
constexpr std::string_view kProviderTable = "model_providers.quorvex";
constexpr std::string_view kCatalogName = "quorvex-models.json";
constexpr std::string_view kTokenKey = "experimental_bearer_token";
// The top-level keys an import sets, in the order it sets them.
constexpr std::array<std::string_view, 3> kTopKeys = {"model_provider", "model",
                                                      "model_catalog_json"};

// A provider's table as the TOML query answers it.
using ProviderTable = core::Result<std::optional<std::map<std::string, std::string>>>;

// A baseline value that an earlier import of the toolkit wrote is not the user's to get back.
bool WasOurs(std::string_view value) { return value == kCodexProvider || value == kCatalogName; }

}  // namespace

agents::Info Codex::Info() const {
  return {.ID = "codex",
          .Name = "Codex / ChatGPT 桌面版",
          .Client = "codex",
          .MovesHistory = true,
          .ChatGPTDesktop = true,
          .NeedsCodexList = true};
}

core::Result<std::filesystem::path> Codex::dir() const {
  // A set Home wins over both CODEX_HOME and the user's home.
  if (!Home.empty()) return core::PathFromUtf8(Home) / ".codex";
  if (auto value = deps().env.Get("CODEX_HOME"); value && !value->empty()) {
    // Taken as it stands, the way Codex itself takes it.
    const std::filesystem::path configured = core::PathFromUtf8(*value);
    // A relative CODEX_HOME is an error, not resolved against the working directory; an empty
    // variable falls through to the user's home.
    if (!configured.is_absolute()) {
      return std::unexpected(core::Errorf("%s 必须是绝对路径", "CODEX_HOME"));
    }
    return configured;
  }
  auto home = this->home();
  if (!home) return home;
  return *home / ".codex";
}

core::Result<std::filesystem::path> Codex::config() const {
  auto folder = dir();
  if (!folder) return folder;
  return *folder / "config.toml";
}

core::Result<std::filesystem::path> Codex::catalog() const {
  auto folder = dir();
  if (!folder) return folder;
  return *folder / core::PathFromUtf8(kCatalogName);
}

bool Codex::Secret(const std::filesystem::path& path) const {
  auto config = this->config();
  // Both sides go through plan::Clean before comparing, so differently spelled paths to
  // config.toml still match; if the config path cannot be resolved, no path is secret.
  return config && plan::Clean(path) == plan::Clean(*config);
}

Detection Codex::Detect(const core::Context& ctx) const {
  auto config = this->config();
  Detection d = detail::detectCLI(ctx, deps(), "codex", config ? config->string() : std::string(),
                                  kCodexVersionLimit);
  d.Desktop = packages_.CodexDesktopVersion();
  // A found desktop version marks Codex installed even when CLI detection did not.
  if (!d.Desktop.empty()) d.Installed = true;
  return d;
}

agents::Status Codex::Status() const {
  auto config = this->config();
  if (!config) return {.State = "none"};
  agents::Status s;
  const std::string provider = edit::GetTOMLTop(*config, "model_provider").first;
  s.Model = edit::GetTOMLTop(*config, "model").first;
  // An empty or "openai" provider uses the top-level openai_base_url. Any other name is looked up
  // as a table: model_provider = "quorvex" reads model_providers.quorvex.
  const bool builtIn = provider.empty() || provider == "openai";
  if (builtIn) s.BaseURL = edit::GetTOMLTop(*config, "openai_base_url").first;
  if (!builtIn) {
    const ProviderTable table = edit::GetTOMLTable(*config, "model_providers." + provider);
    // A query error or a missing table leaves BaseURL and Key empty.
    if (table && *table) {
      const auto& keys = **table;
      if (auto it = keys.find("base_url"); it != keys.end()) s.BaseURL = it->second;
      if (auto it = keys.find(std::string(kTokenKey)); it != keys.end()) s.Key = it->second;
    }
  }
  s.State = detail::stateOf(s.BaseURL, deps().relayOrigin);
  // The queries answer nothing for a file they cannot read; only then is it worth asking why.
  if (s.BaseURL.empty() && s.Model.empty()) {
    if (auto readable = edit::TOMLReadable(*config);
        !readable && readable.error().As<platform::FsError>()) {
      s.ReadError = readable.error().Text();
    }
  }
  return s;
}

core::Result<ImportOutcome> Codex::StageImport(const Redirect& stage, const Import& import) const {
  // The paths first: a folder that cannot be used must leave nothing staged.
  auto configPath = config();
  if (!configPath) return std::unexpected(configPath.error());
  auto catalogPath = catalog();
  if (!catalogPath) return std::unexpected(catalogPath.error());
  // Checked before the catalog write, so a missing manifest leaves nothing staged.
  if (!import.Catalog || import.Catalog->codex.empty()) {
    return std::unexpected(errCodexManifestUnavailable);
  }
  auto content = catalog::CodexFile(import.Catalog->codex, kCatalogLimit);
  if (!content) return std::unexpected(content.error());
  // The catalog is staged before the config, so a failed config edit leaves the catalog copy
  // staged.
  if (auto ok = edit::WriteAtomic(stage(*catalogPath), *content, {.newFileMode = 0644}); !ok) {
    return std::unexpected(ok.error());
  }

  const std::filesystem::path staged = stage(*configPath);
  // The relay origin gains "/v1": origin R becomes base_url "R/v1".
  const std::vector<edit::TOMLKV> provider = {
      {"name", "Quorvex"},
      {"base_url", deps().relayOrigin + "/v1"},
      {"wire_api", "responses"},
      {"requires_openai_auth", false},
      {std::string(kTokenKey), import.Key},
      {"http_headers", edit::Inline{{{"x-openai-actor-authorization", "quorvex"}}}},
  };
  // One read and one parse of a file that long use grows to thousands of tables.
  auto ok = edit::SetTOMLTableAndTop(staged, kProviderTable, provider,
                                     {
                                         {std::string(kTopKeys[0]), std::string(kCodexProvider)},
                                         {std::string(kTopKeys[1]), import.Model},
                                         {std::string(kTopKeys[2]), std::string(kCatalogName)},
                                     });
  if (!ok) return std::unexpected(ok.error());
  return ImportOutcome{};
}

core::Status Codex::StageOfficial(const Redirect& stage, const Baselines& baselines) const {
  auto configPath = config();
  if (!configPath) return std::unexpected(configPath.error());
  const std::filesystem::path staged = stage(*configPath);
  // If the staged model_provider is not this toolkit's, there is nothing to undo, and the catalog
  // copy is left alone too.
  if (edit::GetTOMLTop(staged, kTopKeys[0]).first != kCodexProvider) return core::Ok();

  const std::string baseline = detail::baselineOf(baselines, *configPath);
  // For each key, a baseline value the user had is restored. Otherwise the key is deleted if
  // present. Example: a baseline model_provider of "quorvex" from an earlier import fails WasOurs,
  // so the key is deleted rather than restored.
  for (std::string_view key : kTopKeys) {
    const std::string before = detail::baselineTOMLTop(baseline, key);
    core::Status ok = core::Ok();
    if (!before.empty() && !WasOurs(before)) {
      ok = edit::SetTOMLTop(staged, {{std::string(key), before}});
    } else if (edit::GetTOMLTop(staged, key).second) {
      ok = edit::DelTOMLTop(staged, {std::string(key)});
    }
    if (!ok) return ok;
  }

  // The provider table stays in place; only its bearer token is removed.
  auto table = edit::GetTOMLTable(staged, kProviderTable);
  if (!table) return std::unexpected(table.error());
  if (*table && (*table)->contains(std::string(kTokenKey))) {
    if (auto ok = edit::DelTOMLKey(staged, kProviderTable, kTokenKey); !ok) return ok;
  }
  // If the catalog path cannot be resolved, the catalog step is skipped without an error.
  if (auto catalogPath = catalog()) {
    // The catalog is of no use without the provider; a copy that cannot go does no harm.
    (void)edit::Remove(stage(*catalogPath));
  }
  return core::Ok();
}

namespace detail {

std::string baselineTOMLTop(std::string_view bytes, std::string_view key) {
  // No baseline bytes give an empty value, which StageOfficial treats as nothing to restore.
  if (bytes.empty()) return "";
  return edit::DecodeTOMLTopString(edit::TrimBOM(bytes), key);
}

}  // namespace detail

}  // namespace quorvex::agents
