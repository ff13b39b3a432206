// Codex keeps appending project tables to its configuration, so a long-used "config.toml" holds
// thousands of them. Planning an import into a 1 MiB file with 20,000 project tables, preview
// included, should cost at most twice one SetTOMLKey of a copy of the file, on the clock
// ("x_one_edit") and in processor time ("x_one_edit_cpu"), whether the file's parse is cached
// or the file has changed since it was last read: the plan reads and parses the file once.
// Status on it, with the parse already cached, under 1 ms.
// The same ratio in instructions, which a loaded machine does not move: bench/callgrind_ratio.sh
// with this program,
// "BM_PlanCodexImportIntoLongConfig/cached:0/=quorvex::agents::Manager::PlanImports" and
// "BM_PlanCodexImportIntoLongConfig/cached:0/=quorvex::edit::SetTOMLKey" (and cached:1).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "agents/codex.h"
#include "agents/manager.h"
#include "agents/manager_testing.h"
#include "bench/import_plan.h"
#include "edit/toml.h"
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
  LongConfig() : codex(std::make_shared<agents::Codex>(bed.Deps(), none, std::filesystem::path())) {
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

// The yardstick: one key set in one of the project tables of a copy of the file beside it, with
// the atomic write's flushes; the copy leaves the real file and its cached parse alone.
// Argument 1: the file's parse is cached, as the overview's status leaves it before an import;
// 0: the file was changed before each plan (its modification time moved), as by Codex while the
// overview was open, so that the plan parses it anew.
void BM_PlanCodexImportIntoLongConfig(benchmark::State& state) {
  LongConfig config;
  const bool cached = state.range(0) == 1;
  const fs::path copy = config.bed.Home() / ".codex/config-copy.toml";
  quorvex::testsupport::WriteFileOrDie(copy, LongUsedConfig());
  benchmark::DoNotOptimize(config.codex->Status());
  const fs::path file = config.bed.Home() / ".codex/config.toml";
  const auto atRest = fs::last_write_time(file);
  int round = 0;
  quorvex::bench::TimeImportPlansAgainst(
      state, config.bed.manager, {{.Agent = config.codex, .Import = config.ImportOf()}},
      [&]() -> std::string {
        auto set = quorvex::edit::SetTOMLKey(copy, "projects.\"/src/p100000\"", "trust_level",
                                             round % 2 == 0 ? "untrusted" : "trusted");
        return set ? "" : set.error().Text();
      },
      [&]() -> std::string {
        ++round;
        if (!cached) fs::last_write_time(file, atRest + std::chrono::seconds(round));
        return "";
      });
}
BENCHMARK(BM_PlanCodexImportIntoLongConfig)
    ->ArgName("cached")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_CodexStatusWarm(benchmark::State& state) {
  LongConfig config;
  benchmark::DoNotOptimize(config.codex->Status());
  for (auto _ : state) {
    benchmark::DoNotOptimize(config.codex->Status());
  }
}
BENCHMARK(BM_CodexStatusWarm)->Unit(benchmark::kMicrosecond);

}  // namespace
