// Planning an import of a 500-model catalog into OpenClaw whose openclaw.json already holds
// 256 KiB of the user's settings (with comments and an allow list, and once with a per-model
// table that gets a member per model) should stay under 30 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "agents/manager.h"
#include "agents/manager_testing.h"
#include "agents/openclaw.h"
#include "bench/import_plan.h"
#include "testsupport/temp_dir.h"

namespace {

namespace agents = quorvex::agents;

constexpr std::size_t kOpenClawFileBytes = 256 * 1024;
constexpr int kOpenClawModels = 500;

// About 256 KiB of providers the import leaves alone, as JSON with comments.
std::string OpenClawJSON(bool perModelTable) {
  std::string text = "// Kept by hand.\n{\n  \"models\": {\n    \"providers\": {\n";
  for (int i = 0; text.size() < kOpenClawFileBytes; ++i) {
    const std::string n = std::to_string(i);
    text += "      // provider " + n + "\n      \"local" + n +
            "\": { \"baseUrl\": \"http://127.0.0.1:" + n +
            "/v1\", \"api\": \"openai-completions\", \"apiKey\": \"none\", \"models\": [{ "
            "\"id\": \"m" +
            n + "\", \"input\": [\"text\"] }] },\n";
  }
  // The agents' defaults after the providers, so every lookup crosses the whole file.
  text +=
      "    },\n  },\n  \"agents\": {\n    \"defaults\": {\n"
      "      \"model\": { \"primary\": \"local0/m0\", \"fallbacks\": [\"local1/m1\"] },\n"
      "      \"modelPolicy\": { \"allow\": [\"local0/*\", \"local1/*\"] },\n"
      "      \"workspace\": \"~/.openclaw/workspace\",\n";
  if (perModelTable) {
    text += "      \"models\": {\n        \"local0/m0\": { \"alias\": \"zero\" },\n      },\n";
  }
  text += "    },\n  },\n}\n";
  return text;
}

void PlanImport(benchmark::State& state, bool perModelTable) {
  agents::testing::TestBed bed;
  auto claw = std::make_shared<agents::OpenClaw>(bed.Deps());
  quorvex::testsupport::WriteFileOrDie(bed.Home() / ".openclaw/openclaw.json",
                                       OpenClawJSON(perModelTable));
  const auto catalog = agents::testing::MixedCatalog(kOpenClawModels);
  quorvex::bench::TimeImportPlans(
      state, bed.manager,
      {{.Agent = claw, .Import = {.Key = "sk-bench", .Model = "gpt-0", .Catalog = catalog}}});
}

// The usual file: the provider, the default and the allow list change.
void BM_PlanOpenClawImport500Models(benchmark::State& state) { PlanImport(state, false); }
BENCHMARK(BM_PlanOpenClawImport500Models)->Unit(benchmark::kMillisecond);

// A file that keeps a per-model table also gets one member per catalog model.
void BM_PlanOpenClawImport500ModelsIntoAPerModelTable(benchmark::State& state) {
  PlanImport(state, true);
}
BENCHMARK(BM_PlanOpenClawImport500ModelsIntoAPerModelTable)->Unit(benchmark::kMillisecond);

}  // namespace
