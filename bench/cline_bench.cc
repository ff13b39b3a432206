// Planning an import of a 500-model catalog into Cline whose providers.json already holds
// 256 KiB of the user's providers should stay under 30 ms, also when an earlier import left its
// sealed record (which then covers the 500 models too).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "agents/cline.h"
#include "agents/manager.h"
#include "agents/manager_testing.h"
#include "bench/import_plan.h"
#include "testsupport/temp_dir.h"

namespace {

namespace agents = quorvex::agents;

constexpr std::size_t kFileBytes = 256 * 1024;
constexpr int kModels = 500;

// About 256 KiB of providers in Cline's own layout, which an import leaves alone.
std::string ProvidersJSON() {
  return quorvex::bench::FilledTo(
      kFileBytes,
      "{\n  \"version\": 1,\n  \"lastUsedProvider\": \"anthropic\",\n  \"modes\": {},\n"
      "  \"providers\": {\n",
      [](const std::string& n) {
        return "    \"local" + n +
               "\": {\n      \"settings\": {\n        \"provider\": \"openai-compatible\",\n"
               "        \"apiKey\": \"none\",\n        \"model\": \"m" +
               n + "\",\n        \"baseUrl\": \"http://127.0.0.1:" + n +
               "/v1\"\n      },\n      \"updatedAt\": \"2026-01-02T03:04:05.678Z\",\n"
               "      \"tokenSource\": \"manual\"\n    },\n";
      },
      "    \"anthropic\": {}\n  }\n}\n");
}

agents::Import ImportOf500() {
  return {.Key = "sk-bench", .Model = "gpt-0", .Catalog = agents::testing::MixedCatalog(kModels)};
}

void PlanClineImport(benchmark::State& state, bool imported) {
  agents::testing::TestBed bed;
  auto cline = std::make_shared<agents::Cline>(bed.Deps());
  quorvex::testsupport::WriteFileOrDie(bed.Home() / ".cline/data/settings/providers.json",
                                       ProvidersJSON());
  const agents::Import import = ImportOf500();
  if (imported) {
    auto first = bed.manager.PlanImport(cline, import);
    if (!first || !bed.manager.Apply(first->ID)) state.SkipWithError("the first import failed");
  }
  quorvex::bench::TimeImportPlans(state, bed.manager, {{.Agent = cline, .Import = import}});
}

void BM_PlanClineImport500Models(benchmark::State& state) { PlanClineImport(state, false); }
void BM_PlanClineReimport500Models(benchmark::State& state) { PlanClineImport(state, true); }
BENCHMARK(BM_PlanClineImport500Models)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanClineReimport500Models)->Unit(benchmark::kMillisecond);

}  // namespace
