// An import into five clients with a 16 KiB configuration file each: planning and previewing it
// should stay under 20 ms, applying it, with a backup per client and the records rewrite, within
// 1.5x of the floor of the backup store's format ("x_floor" of BM_ApplyImportIntoFiveClients,
// timed beside each apply). BM_FloorFiveClients is the older yardstick of five plain floor
// writes, without the backups, for scale.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "agents/manager.h"
#include "agents/manager_testing.h"
#include "bench/apply_floor.h"
#include "bench/floor_pass.h"
#include "bench/yardstick.h"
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

// The apply against its yardstick in the same run: what the backup store's format and the
// clients' files need written and flushed (bench/apply_floor.h), in a store of its own beside
// the program's, after one real apply that gives "records.json" and a manifest as the program
// writes them. Another key each round, planned untimed, so that every apply has files to back up
// and write.
void BM_ApplyImportIntoFiveClients(benchmark::State& state) {
  Import5 import;
  if (!import.bed.manager.Apply(import.Plan("sk-benchmark-key"))) {
    state.SkipWithError("the first apply failed");
    return;
  }
  std::vector<quorvex::bench::FloorClient> clients;
  std::string manifest;
  for (const auto& client : import.clients) {
    const fs::path store = import.bed.dir / "floor-store" / client->info.ID;
    fs::create_directories(store);
    clients.push_back({.file = client->files.front(), .store = store});
    for (const auto& entry : fs::directory_iterator(import.bed.store->Dir() / client->info.ID)) {
      manifest = quorvex::testsupport::ReadFileOrDie(entry.path() / "manifest.json");
    }
  }
  quorvex::bench::ApplyFloor floor(std::move(clients), import.bed.RecordsPath(), manifest);
  int round = 0;
  std::string id;
  quorvex::bench::TimeAgainst(
      state, "floor",
      [&]() -> std::string {
        auto applied = import.bed.manager.Apply(id);
        return applied ? "" : applied.error().Text();
      },
      [&]() -> std::string { return floor.Pass() ? "" : "the floor pass failed"; },
      [&]() -> std::string {
        id = import.Plan("sk-benchmark-key-" + std::to_string(round++));
        return id.empty() ? "planning failed" : "";
      });
}
BENCHMARK(BM_ApplyImportIntoFiveClients)->UseManualTime()->Unit(benchmark::kMillisecond);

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

}  // namespace
