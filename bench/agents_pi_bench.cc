// Planning an import of a 500-model catalog into Pi whose models.json already holds 256 KiB of
// the user's providers should stay under 30 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "agents/manager.h"
#include "agents/manager_testing.h"
#include "agents/pi.h"
#include "testsupport/temp_dir.h"

namespace {

namespace agents = quorvex::agents;
namespace fs = std::filesystem;

// A lower bound, not an exact size: the loop below stops after the first entry that brings the
// text to or past it, so the file ends slightly over 256 KiB.
constexpr std::size_t kFileBytes = 256 * 1024;
constexpr int kModels = 500;

// About 256 KiB of providers an import leaves alone.
std::string ModelsJSON() {
  std::string text = "{\n  \"providers\": {\n";
  // Each pass adds one provider named, ported and modelled after i, so every provider name is
  // distinct.
  for (int i = 0; text.size() < kFileBytes; ++i) {
    const std::string n = std::to_string(i);
    text += "    \"local" + n + "\": {\"baseUrl\": \"http://127.0.0.1:" + n +
            "/v1\", \"api\": \"openai-completions\", \"apiKey\": \"none\", \"models\": [{\"id\": "
            "\"m" +
            n + "\"}]},\n";
  }
  // Every loop entry ends with a comma, so this final empty "last" provider is what keeps the JSON
  // valid.
  text += "    \"last\": {}\n  }\n}\n";
  return text;
}

std::shared_ptr<const quorvex::catalog::Catalog> Catalog() {
  std::vector<quorvex::catalog::Model> models;
  const char* prefixes[] = {"gpt-", "claude-", "qwen-"};
  for (int i = 0; i < kModels; ++i) {
    // Ids cycle through the three prefixes (0 gives "gpt-0", 1 "claude-1", 2 "qwen-2"), and every
    // even index is marked as taking images, so half of the 500 do.
    models.push_back({.id = prefixes[i % 3] + std::to_string(i),
                      .name = "Model " + std::to_string(i),
                      .contextWindow = 128'000,
                      .image = i % 2 == 0});
  }
  return std::make_shared<const quorvex::catalog::Catalog>(
      quorvex::catalog::Catalog{.models = std::move(models)});
}

void BM_PlanPiImport500Models(benchmark::State& state) {
  // The bed, the Pi client, its models.json and the catalog are all made once, outside the timed
  // loop, so only PlanImports is measured.
  agents::testing::TestBed bed;
  auto pi = std::make_shared<agents::Pi>(bed.Deps());
  quorvex::testsupport::WriteFileOrDie(bed.Home() / ".pi/agent/models.json", ModelsJSON());
  const auto catalog = Catalog();
  for (auto _ : state) {
    auto batch = bed.manager.PlanImports(
        {{.Agent = pi, .Import = {.Key = "sk-bench", .Model = "gpt-0", .Catalog = catalog}}});
    // A failed plan marks the run as skipped, with the error's text.
    if (!batch) state.SkipWithError(batch.error().Text().c_str());
    benchmark::DoNotOptimize(batch);
  }
}
BENCHMARK(BM_PlanPiImport500Models)->Unit(benchmark::kMillisecond);

}  // namespace
