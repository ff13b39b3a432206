// Planning an import into Hermes's root configuration and two profiles of 64 KiB each, previews
// included, should stay under 20 ms: every file is read, edited twice through the YAML editor
// (providers and default model, then the removals), checked and compared for its preview.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "agents/hermes.h"
#include "agents/manager.h"
#include "agents/manager_testing.h"
#include "bench/import_plan.h"
#include "testsupport/temp_dir.h"

namespace {

namespace agents = quorvex::agents;
namespace fs = std::filesystem;

// A hand-kept Hermes configuration of about 64 KiB: the default model, then toolsets and
// commented sections of settings.
std::string Config() {
  return quorvex::bench::FilledTo(
      64 * 1024,
      "# Hermes Agent configuration\nmodel:\n  default: mine   # by hand\n  provider: local\n\n"
      "providers:\n  local:\n    base_url: http://127.0.0.1:8080/v1\n\n",
      [](const std::string& n) {
        return "# section " + n + "\nsection_" + n +
               ":\n  enabled: true   # on\n  name: \"Section " + n + "\"\n  limits: [1, 2, 3]\n\n";
      },
      "");
}

void BM_PlanImportRootAndTwoProfiles(benchmark::State& state) {
  agents::testing::TestBed bed;
  const fs::path folder = bed.Home() / ".local/share/hermes";
  const std::string config = Config();
  quorvex::testsupport::WriteFileOrDie(folder / "config.yaml", config);
  quorvex::testsupport::WriteFileOrDie(folder / "profiles/work/config.yaml", config);
  quorvex::testsupport::WriteFileOrDie(folder / "profiles/lab/config.yaml", config);
  auto agent = std::make_shared<agents::Hermes>(bed.Deps());
  auto catalog = std::make_shared<quorvex::catalog::Catalog>();
  for (std::string id : {"gpt-5", "claude-sonnet-4-5", "deepseek-chat", "claude-opus-4-1"}) {
    catalog->models.push_back({.id = id});
  }
  quorvex::bench::TimeImportPlans(
      state, bed.manager,
      {{.Agent = agent,
        .Import = {.Key = "sk-bench-0123456789", .Model = "gpt-5", .Catalog = catalog}}});
}
BENCHMARK(BM_PlanImportRootAndTwoProfiles)->Unit(benchmark::kMillisecond);

}  // namespace
