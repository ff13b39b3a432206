// Planning an import into Claude desktop with a 300-model catalog, previews included, should stay
// under 20 ms: two installations (a packaged one and the unpackaged one), each with its profile,
// a library index of 50 profiles and both configuration files read, edited and compared.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "agents/claude_desktop.h"
#include "agents/manager.h"
#include "agents/manager_testing.h"
#include "bench/import_plan.h"
#include "testsupport/temp_dir.h"

namespace {

namespace agents = quorvex::agents;
namespace fs = std::filesystem;
using quorvex::testsupport::WriteFileOrDie;

constexpr std::string_view kStore = agents::detail::claudeDesktopStoreFamily;

// A library index the user filled: 50 profiles, the last one applied.
std::string Index() {
  std::string entries;
  for (int i = 0; i < 50; ++i) {
    if (i > 0) entries += ",\n";
    entries += "    {\"id\": \"profile-" + std::to_string(i) + "\", \"name\": \"Profile " +
               std::to_string(i) + "\"}";
  }
  return "{\n  \"entries\": [\n" + entries + "\n  ],\n  \"appliedId\": \"profile-49\"\n}\n";
}

void WriteInstallation(const agents::detail::claudeDesktopPaths& paths) {
  WriteFileOrDie(paths.meta, Index());
  WriteFileOrDie(paths.mode, "{\n  \"deploymentMode\": \"1p\",\n  \"theme\": \"dark\"\n}\n");
  WriteFileOrDie(paths.mode3p, "{\n  \"deploymentMode\": \"3p\"\n}\n");
}

void BM_PlanImportWith300Models(benchmark::State& state) {
  agents::testing::TestBed bed;
  const fs::path root = bed.Home() / ".config";
  WriteInstallation(agents::detail::claudeDesktopPathsForInstall(root, kStore));
  WriteInstallation(agents::detail::claudePaths(root / "Claude", root / "Claude-3p"));
  auto agent = std::make_shared<agents::ClaudeDesktop>(
      bed.Deps(),
      agents::ClaudeDesktopLookups{.registeredFamily = [] { return std::string(kStore); },
                                   .version = [] { return std::string("1.0.0.0"); }});
  auto catalog = std::make_shared<quorvex::catalog::Catalog>();
  for (int i = 0; i < 300; ++i) {
    catalog->models.push_back({.id = "claude-model-" + std::to_string(i), .contextWindow = 200000});
  }
  quorvex::bench::TimeImportPlans(
      state, bed.manager,
      {{.Agent = agent,
        .Import = {.Key = "sk-bench-0123456789", .Model = "claude-model-0", .Catalog = catalog}}});
}
BENCHMARK(BM_PlanImportWith300Models)->Unit(benchmark::kMillisecond);

}  // namespace
