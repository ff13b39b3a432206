// Planning an import of a 500-model catalog into OpenCode whose opencode.jsonc already holds
// 256 KiB of the user's own providers, with comments, should stay under 30 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "agents/manager.h"
#include "agents/manager_testing.h"
#include "agents/opencode.h"
#include "bench/import_plan.h"
#include "testsupport/temp_dir.h"

namespace {

namespace agents = quorvex::agents;

constexpr std::size_t kOpenCodeFileBytes = 256 * 1024;
constexpr int kOpenCodeModels = 500;

// About 256 KiB of commented providers an import leaves alone.
std::string ConfigJSONC() {
  return quorvex::bench::FilledTo(
      kOpenCodeFileBytes,
      "{\n  \"$schema\": \"https://opencode.ai/config.json\",\n  // Set up by hand.\n"
      "  \"model\": \"local0/m0\",\n  \"provider\": {\n",
      [](const std::string& n) {
        return "    // Server " + n + "\n    \"local" + n +
               "\": {\"npm\": \"@ai-sdk/openai-compatible\", \"options\": {\"baseURL\": "
               "\"http://127.0.0.1:" +
               n + "/v1\"}, \"models\": {\"m" + n + "\": {\"name\": \"Model " + n + "\"}}},\n";
      },
      "  },\n}\n");
}

void BM_PlanOpenCodeImport500Models(benchmark::State& state) {
  agents::testing::TestBed bed;
  auto opencode = std::make_shared<agents::OpenCode>(bed.Deps());
  quorvex::testsupport::WriteFileOrDie(bed.Home() / ".config/opencode/opencode.jsonc",
                                       ConfigJSONC());
  const auto catalog = agents::testing::MixedCatalog(kOpenCodeModels);
  // 1.x and 2.x write different layouts; both are measured.
  const std::string version = state.range(0) == 1 ? "1.19.5" : "2.0.0";
  quorvex::bench::TimeImportPlans(
      state, bed.manager,
      {{.Agent = opencode,
        .Import = {.Key = "sk-bench", .Model = "gpt-0", .Catalog = catalog, .Version = version}}});
}
BENCHMARK(BM_PlanOpenCodeImport500Models)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
