/*
 * Test support for the agent manager: fake clients that write their plain-text files through a
 * Redirect, a Machine and TestBed that wire fake environment, folders and clock with real tools, a
 * backup store and a Manager under a temporary folder, and builders for imports, catalogs, sample
 * reads and JSON lookups. TestBed runs an import end to end by planning a batch and applying its
 * ID, while StagedImport only runs an adapter's StageImport inside plan::Stage and returns the
 * staged changes. FakeAgent keeps the baselines it was last given and counts Status calls, so
 * tests can check what the manager passed.
 */
#include "agents/manager_testing.h"

#include <gtest/gtest.h>

#include "agents/json_ownership.h"
#include "appdata/appdata.h"
#include "core/path.h"
#include "json/decode.h"
#include "json/encode.h"
#include "json/query.h"
#include "plan/stage.h"
#include "platform/fs.h"
#include "steady/steady.h"

namespace quorvex::agents::testing {
namespace {

namespace fs = std::filesystem;

// Every staged copy is written with mode 0600, readable and writable by the owner only.
core::Status WriteCopy(const fs::path& copy, std::string_view data) {
  return steady::WriteFile(copy, data, 0600);
}

}  // namespace

FakeAgent::FakeAgent(std::string id, std::vector<fs::path> files)
    : info{.ID = id, .Name = "Fake " + id}, files(std::move(files)) {}

std::string ImportedText(const Import& import) {
  return "key = " + import.Key + "\nmodel = " + import.Model + "\n";
}

bool FakeAgent::Secret(const fs::path& path) const { return secretFiles.contains(path); }

core::Result<ImportOutcome> FakeAgent::StageImport(const Redirect& stage,
                                                   const Import& import) const {
  for (const fs::path& file : files) {
    // A set render decides each file's text separately; without it every file gets the same
    // ImportedText.
    const std::string text = render ? render(file, import) : ImportedText(import);
    // stage maps the client's real path to its staged copy; the first failed write ends the
    // import, leaving later files unwritten.
    if (auto ok = WriteCopy(stage(file), text); !ok) return std::unexpected(ok.error());
  }
  // onImport runs only after all files are written, and its result replaces the default empty
  // outcome.
  if (onImport) return onImport(stage, import);
  return ImportOutcome{};
}

core::Status FakeAgent::StageOfficial(const Redirect& stage, const Baselines& baselines) const {
  // Stored before any write, so a restore that fails midway still shows what it was given.
  lastBaselines = baselines;
  for (const fs::path& file : files) {
    const fs::path copy = stage(file);
    // Baselines are keyed by the UTF-8 form of the path, so only an exact path string finds its
    // content.
    if (auto it = baselines.find(core::Utf8(file)); it != baselines.end()) {
      if (auto ok = WriteCopy(copy, it->second); !ok) return ok;
      continue;
    }
    auto removed = platform::Fs().Remove(copy);
    // A not-found error is ignored, so a file that never existed counts as already removed.
    if (!removed && !platform::IsNotFound(removed.error())) return removed;
  }
  return core::Ok();
}

agents::Status FakeAgent::Status() const {
  // Atomic and mutable so the const Status can be counted even when called from several threads.
  ++statusCalls;
  return status;
}

ManagedFakeAgent::ManagedFakeAgent(std::string id, std::vector<fs::path> files, fs::path ownership)
    : FakeAgent(std::move(id), std::move(files)), ownership(std::move(ownership)) {}

core::Result<ImportOutcome> ManagedFakeAgent::StageImport(const Redirect& stage,
                                                          const Import& import) const {
  auto outcome = FakeAgent::StageImport(stage, import);
  if (!outcome) return outcome;
  // The ownership file is written only after the base import succeeded, into its staged location.
  if (auto ok = WriteCopy(stage(ownership), ownershipText); !ok) return std::unexpected(ok.error());
  return outcome;
}

// tools takes env, folders and clock, which are declared before it and so already built.
Machine::Machine(const fs::path& root)
    : env(std::map<std::string, std::string>{
          {std::string(appdata::kDataVariable), core::Utf8(root / "data")}}),
      folders(root / "home"),
      tools(env, folders, platform::SystemProcesses(), clock, platform::SystemProgramConvention()),
      relayOrigin(RelayAPIOrigin()) {}

agents::Deps Machine::Deps() {
  return {.env = env,
          .folders = folders,
          .tools = tools,
          .clock = clock,
          .fs = platform::Fs(),
          .relayOrigin = relayOrigin};
}

// machine relies on dir being declared first, so the temporary folder exists when its path is
// read.
TestBed::TestBed()
    : machine(dir.path()),
      store(std::make_shared<backup::Store>(dir / "data/backups", keys, 0, clock, random)),
      manager(store, random, clock, env, folders) {}

core::Status TestBed::Import(const AgentPtr& agent, const agents::Import& import) {
  // A batch of one import; a planning error returns before anything is applied.
  auto batch = manager.PlanImports({{.Agent = agent, .Import = import}});
  if (!batch) return std::unexpected(batch.error());
  return manager.Apply(batch->ID);
}

core::Status TestBed::Official(const AgentPtr& agent) {
  auto plan = manager.PlanOfficial(agent);
  if (!plan) return std::unexpected(plan.error());
  return manager.Apply(plan->ID);
}

Import ImportOf(std::string key, std::string model) {
  // ImportOf("k") gives model "m1" and a catalog holding one model whose only field set is the id
  // "m1".
  auto catalog = std::make_shared<catalog::Catalog>();
  catalog->models.push_back({.id = model});
  return {.Key = std::move(key), .Model = std::move(model), .Catalog = std::move(catalog)};
}

Import ImportOf(std::string key, std::string model, std::vector<catalog::Model> models,
                std::string version) {
  return {.Key = std::move(key),
          .Model = std::move(model),
          .Catalog = std::make_shared<const catalog::Catalog>(
              catalog::Catalog{.models = std::move(models)}),
          .Version = std::move(version)};
}

std::shared_ptr<const catalog::Catalog> MixedCatalog(int count) {
  std::vector<catalog::Model> models;
  const char* prefixes[] = {"gpt-", "claude-", "qwen-"};
  // For count 4: gpt-0 (images), claude-1, qwen-2 (images), gpt-3; a count of zero or less gives
  // an empty catalog.
  for (int i = 0; i < count; ++i) {
    models.push_back({.id = prefixes[i % 3] + std::to_string(i),
                      .name = "Model " + std::to_string(i),
                      .contextWindow = 128'000,
                      .image = i % 2 == 0});
  }
  return std::make_shared<const catalog::Catalog>(catalog::Catalog{.models = std::move(models)});
}

std::string Samples::operator()(std::string_view name) const {
  return testsupport::ReadFileOrDie(fs::path(QUORVEX_AGENTS_TESTDATA) / core::PathFromUtf8(client) /
                                    core::PathFromUtf8(name));
}

json::Value JSON(std::string_view text) {
  auto value = json::Decode(text);
  // EXPECT_TRUE records a failure but lets the test go on with a default value.
  EXPECT_TRUE(value) << text;
  return value.value_or(json::Value());
}

std::string JSONAt(const fs::path& file, std::string_view path) {
  // An unreadable file counts as empty, so the query fails and gives "<absent>".
  const std::string plain = detail::readSettingsJSON(file).value_or("");
  auto found = json::Query(plain, path);
  if (!found) return "<absent>";
  auto decoded = json::Decode(found->raw);
  // Decoding then encoding gives a canonical form; a value that fails to decode is returned raw.
  return decoded ? json::Encode(*decoded).value_or("") : std::string(found->raw);
}

core::Result<std::vector<plan::Change>> StagedImport(
    const Agent& agent, const Import& import, const std::vector<std::filesystem::path>& internal) {
  return plan::Stage(
      [&](const plan::Redirect& stage) -> core::Status {
        auto outcome = agent.StageImport(stage, import);
        // The outcome itself is dropped; only its error reaches the caller.
        if (!outcome) return std::unexpected(outcome.error());
        return core::Ok();
      },
      internal);
}

}  // namespace quorvex::agents::testing
