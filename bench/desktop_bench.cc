// Desktop discovery over a busy machine: it runs once per desktop client while the clients are
// listed, so it must stay cheap even when nothing is found and every source is searched.
#include <benchmark/benchmark.h>

#include "desktop/installations.h"
#include "desktop/world_test.h"

namespace quorvex::desktop {
namespace {

using namespace testing;

// Target: under 5 ms with 400 uninstall entries in each view of both roots and 200 shortcuts,
// none of which leads to an executable.
void BM_DesktopInstallationsWhenNothingIsInstalled(benchmark::State& state) {
  World w;
  for (auto root : {kUser, kMachine}) {
    for (auto view : {k64, k32}) {
      for (int i = 0; i < 400; ++i) {
        w.Uninstall(root, view, "{app-" + std::to_string(i) + "}",
                    {{"DisplayName", "Application " + std::to_string(i)},
                     {"DisplayVersion", "1.0." + std::to_string(i)},
                     {"InstallLocation", w.Path("Programs/App" + std::to_string(i))}});
      }
    }
  }
  w.known.programs = w.Path("Start");
  for (int i = 0; i < 200; ++i) {
    const auto name = i % 50 == 0 ? std::string("Cline") : "Application " + std::to_string(i);
    const auto shortcut = w.dir / ("Start/Folder " + std::to_string(i % 20)) /
                          (name + " " + std::to_string(i) + ".lnk");
    testsupport::WriteFileOrDie(shortcut, "L");
    w.shortcuts.Add(shortcut, {.target = w.Path("Programs/missing.exe")});
  }
  testsupport::WriteFileOrDie(w.dir / "Start/Cline.lnk", "L");
  w.shortcuts.Add(w.dir / "Start/Cline.lnk", {.target = w.Path("Programs/Cline/Cline.exe")});

  std::vector<DesktopSpec> specs = WorkBuddyDesktopSpecs();
  specs.push_back(ClineDesktopSpec());
  specs.push_back(CherryStudioDesktopSpec());
  for (auto _ : state) {
    auto found = DesktopInstallations(w.f, specs);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_DesktopInstallationsWhenNothingIsInstalled)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvex::desktop
