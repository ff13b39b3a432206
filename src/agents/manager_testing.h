// Small clients for the tests and benchmarks of the agent manager: adapters whose configuration
// is a few plain text files, and a test bed with a data directory, a backup store and a
// manager in a temporary folder.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "agents/agent.h"
#include "agents/manager.h"
#include "backup/key_store.h"
#include "backup/store.h"
#include "platform/fake/environment.h"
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
  std::function<std::string(const std::filesystem::path&, const Import&)> render;
  std::function<core::Status(const Redirect&, const Import&)> onImport;
  // What Status answers.
  agents::Status status{.State = "none"};

  mutable std::atomic<int> statusCalls = 0;
  // The baselines the last official restore was given.
  mutable std::optional<Baselines> lastBaselines;

  Detection Detect(const core::Context&) const override { return {}; }
  agents::Info Info() const override { return info; }
  bool Secret(const std::filesystem::path& path) const override;
  core::Status StageImport(const Redirect& stage, const Import& import) const override;
  core::Status StageOfficial(const Redirect& stage, const Baselines& baselines) const override;
  agents::Status Status() const override;
};

// The default content of an imported file.
std::string ImportedText(const Import& import);

// A client that also keeps an ownership file, written on import with `ownershipText`.
class ManagedFakeAgent : public FakeAgent, public managedSettingsAgent {
 public:
  ManagedFakeAgent(std::string id, std::vector<std::filesystem::path> files,
                   std::filesystem::path ownership);

  std::filesystem::path ownership;
  std::string ownershipText = "{}";

  core::Result<std::filesystem::path> managedSettingsPath() const override { return ownership; }
  core::Status StageImport(const Redirect& stage, const Import& import) const override;
};

// A client whose secret files are previewed by their sizes only.
class SummaryFakeAgent : public FakeAgent, public credentialSummaryAgent {
 public:
  using FakeAgent::FakeAgent;
};

// A backup key kept in memory.
class MemoryKeyStore final : public backup::KeyStore {
 public:
  core::Result<std::optional<std::string>> Load() override { return key; }
  core::Status Save(std::string_view k) override {
    key = std::string(k);
    return core::Ok();
  }
  std::optional<std::string> key;
};

// A temporary folder with the data directory "data" (and "data/backups" for the store) and a
// manager over it; the clock and the random source are the tests' own.
struct TestBed {
  TestBed();

  // The clients' files live here.
  std::filesystem::path Home() const { return dir / "home"; }
  std::filesystem::path DataDir() const { return dir / "data"; }
  std::filesystem::path RecordsPath() const { return DataDir() / "records.json"; }

  testsupport::TempDir dir;
  platform::fake::FakeEnvironment env;
  platform::fake::FakeFolders folders;
  MemoryKeyStore keys;
  testsupport::FakeClock clock;
  testsupport::FakeRandom random;
  std::shared_ptr<backup::Store> store;
  Manager manager;
};

// An import of `key` with a one-model catalog.
Import ImportOf(std::string key, std::string model = "m1");

}  // namespace quorvex::agents::testing
