// The tool runner's costs: one run of a trivial program (a version probe is one of these per
// client while the clients are listed) and one lookup over a long search list.
#include <benchmark/benchmark.h>

#include <fstream>

#include "core/clock.h"
#include "platform/fake/environment.h"
#include "proc/proc.h"

namespace quorvex::proc {
namespace {

// Target: under 2 ms per run.
void BM_OutputOfATrivialProgram(benchmark::State& state) {
  const core::Context ctx = core::Context::Background();
  for (auto _ : state) {
    auto out = Output(ctx, std::chrono::seconds(5), "/bin/true", {});
    if (!out) state.SkipWithError(out.error().Text().c_str());
  }
}
BENCHMARK(BM_OutputOfATrivialProgram)->Unit(benchmark::kMicrosecond);

// Target: under 50 µs with the search folders already built.
void BM_LookPathOverThirtyFolders(benchmark::State& state) {
  const auto root = std::filesystem::temp_directory_path() / "quorvex-bench-lookpath";
  std::string path;
  for (int i = 0; i < 30; ++i) {
    const auto dir = root / std::to_string(i);
    std::filesystem::create_directories(dir);
    if (!path.empty()) path += ":";
    path += dir.string();
  }
  const auto tool = root / "29" / "tool";
  std::ofstream(tool) << "#!/bin/sh\n";
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);

  platform::fake::FakeEnvironment env({{"PATH", path}});
  platform::fake::FakeFolders folders("/home/bench");
  Tools tools(env, folders, platform::SystemProcesses(), core::SystemClock(),
              platform::SystemProgramConvention());
  tools.Dirs();
  for (auto _ : state) {
    auto found = tools.LookPath("tool");
    if (!found) state.SkipWithError(found.error().Text().c_str());
    benchmark::DoNotOptimize(found);
  }
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_LookPathOverThirtyFolders)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvex::proc
