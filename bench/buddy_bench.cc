// Planning an import of a 500-model catalog into a WorkBuddy models.json of 2,000 rows should
// stay under 30 ms, whether the catalog's rows are new (appended) or the toolkit's from an
// earlier import (updated in place).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "agents/buddy.h"
#include "agents/manager.h"
#include "agents/manager_testing.h"
#include "bench/import_plan.h"
#include "testsupport/temp_dir.h"

namespace {

namespace agents = quorvex::agents;

constexpr int kRows = 2000;
constexpr int kModels = 500;

// `ours` of the rows are the toolkit's rows of the catalog's models; the rest are the user's.
std::string ModelsJSON(int ours, std::string_view url) {
  std::string text = "[\n";
  for (int i = 0; i < kRows; ++i) {
    const std::string n = std::to_string(i);
    if (i < ours) {
      text += "  {\n    \"id\": \"gpt-" + n +
              "\",\n    \"quorvexToolkitProvider\": \"quorvex\",\n    \"apiKey\": \"sk-old\",\n"
              "    \"url\": \"" +
              std::string(url) + "\",\n    \"name\": \"Quorvex · gpt-" + n +
              "\",\n    \"vendor\": \"OpenAI\"\n  }";
    } else {
      text += "  {\n    \"id\": \"local-" + n + "\",\n    \"url\": \"http://127.0.0.1:" + n +
              "/v1\",\n    \"apiKey\": \"none\",\n    \"name\": \"Local " + n +
              "\",\n    \"supportsToolCall\": true\n  }";
    }
    text += i + 1 < kRows ? ",\n" : "\n";
  }
  return text + "]\n";
}

std::shared_ptr<const quorvex::catalog::Catalog> Catalog() {
  std::vector<quorvex::catalog::Model> models;
  for (int i = 0; i < kModels; ++i) {
    models.push_back({.id = "gpt-" + std::to_string(i),
                      .contextWindow = i % 2 == 0 ? 128'000 : 400'000,
                      .image = i % 3 == 0});
  }
  return std::make_shared<const quorvex::catalog::Catalog>(
      quorvex::catalog::Catalog{.models = std::move(models)});
}

void BM_PlanWorkBuddyImport(benchmark::State& state) {
  agents::testing::TestBed bed;
  auto buddy = std::make_shared<agents::Buddy>("workbuddy", bed.Deps());
  const std::string url = bed.machine.relayOrigin + "/v1/chat/completions";
  quorvex::testsupport::WriteFileOrDie(bed.Home() / ".workbuddy/models.json",
                                       ModelsJSON(static_cast<int>(state.range(0)), url));
  quorvex::bench::TimeImportPlans(
      state, bed.manager, {{.Agent = buddy, .Import = {.Key = "sk-bench", .Catalog = Catalog()}}});
}
// 0: every model is appended; 500: every model's row is updated in place.
BENCHMARK(BM_PlanWorkBuddyImport)->Arg(0)->Arg(kModels)->Unit(benchmark::kMillisecond);

}  // namespace
