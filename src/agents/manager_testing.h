// Small clients for the tests and benchmarks of the agent manager: adapters whose configuration
// is a few plain text files, a test bed with a data directory, a backup store and a manager in
// a temporary folder, the fixture of one real adapter's tests on that bed, and readers of the
// adapters' sample files.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "agents/adapter.h"
#include "agents/agent.h"
#include "agents/manager.h"
#include "backup/memory_keys.h"
#include "backup/store.h"
#include "json/value.h"
#include "platform/fake/environment.h"
#include "proc/proc.h"
#include "testsupport/fake_clock.h"
#include "testsupport/fake_random.h"
#include "testsupport/temp_dir.h"

namespace quorvex::agents::testing {

// A client whose configuration is `files`. An import writes every file with `render` (by
// default "key = <key>\nmodel = <model>\n"), then runs `onImport`; the official restore puts
// back the baseline content of each file it has, and deletes the others.
class FakeAgent : public Agent {
 public:
  FakeAgent(std::string id, std::vector<std::filesystem::path> files);

  agents::Info info;
  std::vector<std::filesystem::path> files;
  std::set<std::filesystem::path> secretFiles;
  // What secretKeys answers.
  SecretKeys keys;
  std::function<std::string(const std::filesystem::path&, const Import&)> render;
  std::function<core::Result<ImportOutcome>(const Redirect&, const Import&)> onImport;
  // What Status answers.
  agents::Status status{.State = "none"};

  mutable std::atomic<int> statusCalls = 0;
  // The baselines the last official restore was given.
  mutable std::optional<Baselines> lastBaselines;

  Detection Detect(const core::Context&) const override { return {}; }
  agents::Info Info() const override { return info; }
  bool Secret(const std::filesystem::path& path) const override;
  core::Result<ImportOutcome> StageImport(const Redirect& stage,
                                          const Import& import) const override;
  core::Status StageOfficial(const Redirect& stage, const Baselines& baselines) const override;
  agents::Status Status() const override;
  SecretKeys secretKeys() const override { return keys; }
};

// The default content of an imported file.
std::string ImportedText(const Import& import);

// A client that also keeps an ownership file, written on import with `ownershipText`.
class ManagedFakeAgent : public FakeAgent {
 public:
  ManagedFakeAgent(std::string id, std::vector<std::filesystem::path> files,
                   std::filesystem::path ownership);

  std::filesystem::path ownership;
  std::string ownershipText = "{}";

  core::Result<std::filesystem::path> managedSettingsPath() const override { return ownership; }
  core::Result<ImportOutcome> StageImport(const Redirect& stage,
                                          const Import& import) const override;
};

// A client whose secret files are previewed by their sizes only.
class SummaryFakeAgent : public FakeAgent {
 public:
  using FakeAgent::FakeAgent;
  bool credentialConfigSummary() const override { return true; }
};

// The machine an adapter under test sees, all below `root`: the home folder "home", the data
// directory "data" (QUORVEX_TOOLKIT_DATA), no PATH until the test sets one, tools that run real
// programs under the fake clock's time limits, the process's file system, and the built-in
// relay origin until the test points it elsewhere (a fake relay on 127.0.0.1).
struct Machine {
  explicit Machine(const std::filesystem::path& root);

  // What an adapter made now receives.
  agents::Deps Deps();

  platform::fake::FakeEnvironment env;
  platform::fake::FakeFolders folders;
  testsupport::FakeClock clock;
  proc::Tools tools;
  std::string relayOrigin;
};

// A temporary folder with a Machine, the backup store in "data/backups" and a manager over
// them; the clock and the random source are the tests' own. An adapter made with Deps() runs
// through the manager end to end.
struct TestBed {
  TestBed();

  agents::Deps Deps() { return machine.Deps(); }

  // The clients' files live here.
  std::filesystem::path Home() const { return dir / "home"; }
  std::filesystem::path DataDir() const { return dir / "data"; }
  std::filesystem::path RecordsPath() const { return DataDir() / "records.json"; }

  // Plans the import into one client and applies it, as a user confirming the preview.
  core::Status Import(const AgentPtr& agent, const agents::Import& import);
  // Plans the client's official action and applies it.
  core::Status Official(const AgentPtr& agent);

  testsupport::TempDir dir;
  Machine machine;
  platform::fake::FakeEnvironment& env = machine.env;
  platform::fake::FakeFolders& folders = machine.folders;
  testsupport::FakeClock& clock = machine.clock;
  backup::MemoryKeys keys;
  testsupport::FakeRandom random;
  std::shared_ptr<backup::Store> store;
  Manager manager;
};

// A test of one adapter of type `A`, made on its own test bed, that imports and restores
// through the manager as a user would.
template <typename A>
class AdapterTest : public ::testing::Test {
 protected:
  AdapterTest() : agent(std::make_shared<A>(bed.Deps())) {}

  core::Status Import(const agents::Import& import) { return bed.Import(agent, import); }
  core::Status Official() { return bed.Official(agent); }
  // Where the adapter keeps what it owns in the client's files.
  std::filesystem::path Ownership() const { return *agent->managedSettingsPath(); }

  TestBed bed;
  std::shared_ptr<A> agent;
};

// An import of `key` with a one-model catalog.
Import ImportOf(std::string key, std::string model = "m1");
// An import of `key` choosing `model` from a catalog of `models`, for a client of `version`.
Import ImportOf(std::string key, std::string model, std::vector<catalog::Model> models,
                std::string version = {});

// `count` models of the relay's three API families in turn ("gpt-", "claude-", "qwen-" ids),
// every other one taking images: the catalog the import benchmarks plan with.
std::shared_ptr<const catalog::Catalog> MixedCatalog(int count);

// The sample files of one client in the agents' test data (testdata/<client>), read by name.
struct Samples {
  std::string client;
  std::string operator()(std::string_view name) const;
};

// The JSON value of `text`; a text that is not JSON fails the test and gives null.
json::Value JSON(std::string_view text);

// The value at a dotted path of a JSON or JSONC file, canonically encoded (a string with its
// quotes); "<absent>" when the file or the path is missing.
std::string JSONAt(const std::filesystem::path& file, std::string_view path);

// The changes an adapter's import stages, with `internal` staged as the manager stages an
// ownership file; its outcome is dropped.
core::Result<std::vector<plan::Change>> StagedImport(
    const Agent& agent, const Import& import,
    const std::vector<std::filesystem::path>& internal = {});

}  // namespace quorvex::agents::testing
