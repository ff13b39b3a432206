// Codex keeps appending project tables to its configuration, so a long-used "config.toml" holds
// thousands of them. Planning an import into a 1 MiB file with 20,000 project tables, preview
// included, should stay under 100 ms; Status on it, with the parse already cached, under 1 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "agents/codex.h"
#include "agents/manager.h"
#include "agents/manager_testing.h"
#include "platform/fake/packages.h"
#include "testsupport/temp_dir.h"

namespace {

namespace agents = quorvex::agents;
namespace fs = std::filesystem;

constexpr int kProjects = 20'000;
constexpr std::size_t kFileBytes = 1024 * 1024;

// A configuration of the size and shape a long-used Codex leaves.
std::string LongUsedConfig() {
  std::string text =
      "model = \"gpt-5-codex\"\nmodel_provider = \"openai\"\napproval_policy = \"on-request\"\n\n";
  for (int i = 0; i < kProjects; ++i) {
    text += "[projects.\"/src/p" + std::to_string(100000 + i) + "\"]\n";
    text += "trust_level = \"trusted\"\n\n";
  }
  for (int i = 0; text.size() < kFileBytes; ++i) {
    text += "# notice " + std::to_string(i) + " kept by Codex\n";
  }
  return text;
}

struct LongConfig {
  LongConfig() : codex(std::make_shared<agents::Codex>(bed.Deps(), none)) {
    const fs::path config = bed.Home() / ".codex/config.toml";
    quorvex::testsupport::WriteFileOrDie(config, LongUsedConfig());
    // A configuration at rest: the read cache trusts its modification time and size.
    fs::last_write_time(config, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }

  agents::Import ImportOf() const {
    return {
        .Key = "sk-benchmark-key",
        .Model = "gpt-5-codex",
        .Catalog = std::make_shared<const quorvex::catalog::Catalog>(quorvex::catalog::Catalog{
            .models = {{.id = "gpt-5-codex"}}, .codex = R"({"models":[{"slug":"gpt-5-codex"}]})"})};
  }

  agents::testing::TestBed bed;
  quorvex::platform::fake::FakePackages none;
  std::shared_ptr<agents::Codex> codex;
};

void BM_PlanCodexImportIntoLongConfig(benchmark::State& state) {
  LongConfig config;
  for (auto _ : state) {
    auto batch =
        config.bed.manager.PlanImports({{.Agent = config.codex, .Import = config.ImportOf()}});
    if (!batch) state.SkipWithError(batch.error().Text().c_str());
    benchmark::DoNotOptimize(batch);
  }
}
BENCHMARK(BM_PlanCodexImportIntoLongConfig)->Unit(benchmark::kMillisecond);

void BM_CodexStatusWarm(benchmark::State& state) {
  LongConfig config;
  benchmark::DoNotOptimize(config.codex->Status());
  for (auto _ : state) {
    benchmark::DoNotOptimize(config.codex->Status());
  }
}
BENCHMARK(BM_CodexStatusWarm)->Unit(benchmark::kMicrosecond);

}  // namespace
