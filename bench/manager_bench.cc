// An import into five clients with a 16 KiB configuration file each: planning and previewing it
// should stay under 20 ms, applying it, with a backup per client and the records rewrite, within
// 1.5x of the floor of the backup store's format (BM_FloorOfTheApply, the yardstick beside it).
// BM_FloorFiveClients is the older yardstick of five plain floor writes, without the backups.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "agents/manager.h"
#include "agents/manager_testing.h"
#include "bench/apply_floor.h"
#include "bench/floor_pass.h"
#include "testsupport/temp_dir.h"

namespace {

namespace agents = quorvex::agents;
namespace fs = std::filesystem;
using agents::testing::FakeAgent;

constexpr int kClients = 5;
constexpr std::size_t kFileBytes = 16 * 1024;

// About 16 KiB of settings that an import leaves alone.
std::string Settings() {
  std::string text;
  for (int i = 0; text.size() < kFileBytes; ++i) {
    text += "setting_" + std::to_string(i) + " = \"value " + std::to_string(i) + "\"\n";
  }
  return text;
}

struct Import5 {
  Import5() {
    const std::string settings = Settings();
    for (int i = 0; i < kClients; ++i) {
      const fs::path file = bed.Home() / ("client" + std::to_string(i) + ".conf");
      auto client =
          std::make_shared<FakeAgent>("client" + std::to_string(i), std::vector<fs::path>{file});
      client->render = [settings](const fs::path&, const agents::Import& import) {
        return agents::testing::ImportedText(import) + settings;
      };
      quorvex::testsupport::WriteFileOrDie(file, "key = sk-initial-key\n" + settings);
      clients.push_back(std::move(client));
    }
  }

  std::string Plan(const std::string& key) {
    std::vector<agents::ImportTarget> targets;
    for (const auto& client : clients) {
      targets.push_back({.Agent = client, .Import = agents::testing::ImportOf(key)});
    }
    auto batch = bed.manager.PlanImports(std::move(targets));
    return batch ? batch->ID : "";
  }

  agents::testing::TestBed bed;
  std::vector<std::shared_ptr<FakeAgent>> clients;
};

void BM_PlanImportIntoFiveClients(benchmark::State& state) {
  Import5 import;
  for (auto _ : state) {
    std::string id = import.Plan("sk-benchmark-key");
    if (id.empty()) state.SkipWithError("planning failed");
    benchmark::DoNotOptimize(id);
  }
}
BENCHMARK(BM_PlanImportIntoFiveClients)->Unit(benchmark::kMillisecond);

void BM_ApplyImportIntoFiveClients(benchmark::State& state) {
  Import5 import;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Another key each round, so that every apply has files to back up and write.
    const std::string id = import.Plan("sk-benchmark-key-" + std::to_string(round++));
    state.ResumeTiming();
    if (!import.bed.manager.Apply(id)) state.SkipWithError("apply failed");
  }
}
BENCHMARK(BM_ApplyImportIntoFiveClients)->Unit(benchmark::kMillisecond);

// The yardstick: each client's file read and written back to a flushed sibling renamed over it,
// and its folder flushed.
void BM_FloorFiveClients(benchmark::State& state) {
  Import5 import;
  for (auto _ : state) {
    for (const auto& client : import.clients) {
      const fs::path& file = client->files.front();
      if (!quorvex::bench::FloorPass(file) || !quorvex::bench::FlushFolder(file)) {
        state.SkipWithError("the floor pass failed");
      }
    }
  }
}
BENCHMARK(BM_FloorFiveClients)->Unit(benchmark::kMillisecond);

// The yardstick of the apply: what the backup store's format and the clients' files need written
// and flushed (bench/apply_floor.h), after one real apply that gives "records.json" and a
// manifest as the program writes them.
void BM_FloorOfTheApply(benchmark::State& state) {
  Import5 import;
  if (!import.bed.manager.Apply(import.Plan("sk-benchmark-key"))) {
    state.SkipWithError("the first apply failed");
    return;
  }
  std::vector<quorvex::bench::FloorClient> clients;
  std::string manifest;
  for (const auto& client : import.clients) {
    const fs::path store = import.bed.store->Dir() / client->info.ID;
    clients.push_back({.file = client->files.front(), .store = store});
    for (const auto& entry : fs::directory_iterator(store)) {
      manifest = quorvex::testsupport::ReadFileOrDie(entry.path() / "manifest.json");
    }
  }
  quorvex::bench::ApplyFloor floor(std::move(clients), import.bed.RecordsPath(), manifest);
  for (auto _ : state) {
    if (!floor.Pass()) state.SkipWithError("the floor pass failed");
  }
}
BENCHMARK(BM_FloorOfTheApply)->Unit(benchmark::kMillisecond);

}  // namespace
