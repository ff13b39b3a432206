// Planning an import of a 500-model catalog into a client whose file already holds 256 KiB of
// the user's own providers should stay under 30 ms: Pi's models.json, Grok Build's config.toml.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "agents/grok.h"
#include "agents/manager.h"
#include "agents/manager_testing.h"
#include "agents/pi.h"
#include "bench/import_plan.h"
#include "testsupport/temp_dir.h"

namespace {

namespace agents = quorvex::agents;
namespace fs = std::filesystem;

constexpr std::size_t kFileBytes = 256 * 1024;
constexpr int kModels = 500;

// About 256 KiB of providers an import leaves alone.
std::string ModelsJSON() {
  std::string text = "{\n  \"providers\": {\n";
  for (int i = 0; text.size() < kFileBytes; ++i) {
    const std::string n = std::to_string(i);
    text += "    \"local" + n + "\": {\"baseUrl\": \"http://127.0.0.1:" + n +
            "/v1\", \"api\": \"openai-completions\", \"apiKey\": \"none\", \"models\": [{\"id\": "
            "\"m" +
            n + "\"}]},\n";
  }
  text += "    \"last\": {}\n  }\n}\n";
  return text;
}

// About 256 KiB of the user's own model tables.
std::string GrokConfig() {
  std::string text = "# my models\n[models]\ndefault = \"local/m0\"\n";
  for (int i = 0; text.size() < kFileBytes; ++i) {
    const std::string n = std::to_string(i);
    text += "\n[model.\"local/m" + n + "\"]\nmodel = \"m" + n +
            "\"\nbase_url = \"http://127.0.0.1:" + n + "/v1\"\napi_key = \"none\"\n";
  }
  return text;
}

template <class Client>
void PlanImport(benchmark::State& state, const fs::path& file, const std::string& content) {
  agents::testing::TestBed bed;
  auto client = std::make_shared<Client>(bed.Deps());
  quorvex::testsupport::WriteFileOrDie(bed.Home() / file, content);
  const auto catalog = agents::testing::MixedCatalog(kModels);
  quorvex::bench::TimeImportPlans(
      state, bed.manager,
      {{.Agent = client, .Import = {.Key = "sk-bench", .Model = "gpt-0", .Catalog = catalog}}});
}

void BM_PlanPiImport500Models(benchmark::State& state) {
  PlanImport<agents::Pi>(state, ".pi/agent/models.json", ModelsJSON());
}
BENCHMARK(BM_PlanPiImport500Models)->Unit(benchmark::kMillisecond);

void BM_PlanGrokImport500Models(benchmark::State& state) {
  PlanImport<agents::Grok>(state, ".grok/config.toml", GrokConfig());
}
BENCHMARK(BM_PlanGrokImport500Models)->Unit(benchmark::kMillisecond);

}  // namespace
