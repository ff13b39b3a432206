// The size walk of a Hermes cache folder against `du -s --apparent-size` on the same tree of
// 100,000 files, the two timed in turn: they should be within a small factor of each other.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bench/yardstick.h"
#include "platform/dirhandle.h"
#include "testsupport/temp_dir.h"
#include "uninstall/uninstall.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvex;

// 100 folders of 1,000 small files each, made once for every benchmark of the run.
const testsupport::TempDir& Tree() {
  static auto* dir = [] {
    auto* d = new testsupport::TempDir();
    for (int i = 0; i < 100; ++i) {
      const fs::path folder = *d / "cache" / ("d" + std::to_string(i));
      fs::create_directories(folder);
      for (int j = 0; j < 1000; ++j) {
        std::ofstream(folder / ("f" + std::to_string(j))) << "some cached bytes " << j;
      }
    }
    return d;
  }();
  return *dir;
}

// Against `du` on the same tree in the same run ("x_du").
void BM_DirectoryBytes100k(benchmark::State& state) {
  auto home = platform::SystemDirectories().Open(Tree().path());
  if (!home) {
    state.SkipWithError(home.error().Text().c_str());
    return;
  }
  const std::string command =
      "du -s --apparent-size '" + (Tree() / "cache").string() + "' > /dev/null";
  bench::TimeAgainst(
      state, "du",
      [&]() -> std::string {
        auto bytes =
            uninstall::detail::DirectoryBytes(core::Context::Background(), **home, "cache");
        if (!bytes) return "the walk failed";
        benchmark::DoNotOptimize(bytes);
        return "";
      },
      [&]() -> std::string { return std::system(command.c_str()) == 0 ? "" : "du failed"; });
}
BENCHMARK(BM_DirectoryBytes100k)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
