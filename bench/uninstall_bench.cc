// The size walk of a Hermes cache folder against `du -s --apparent-size` on the same tree of
// 100,000 files: the two should be within a small factor of each other.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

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

void BM_DirectoryBytes100k(benchmark::State& state) {
  auto home = platform::SystemDirectories().Open(Tree().path());
  for (auto _ : state) {
    auto bytes = uninstall::detail::DirectoryBytes(core::Context::Background(), **home, "cache");
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_DirectoryBytes100k)->Unit(benchmark::kMillisecond);

void BM_DuApparentSize100k(benchmark::State& state) {
  const std::string command =
      "du -s --apparent-size '" + (Tree() / "cache").string() + "' > /dev/null";
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::system(command.c_str()));
  }
}
BENCHMARK(BM_DuApparentSize100k)->Unit(benchmark::kMillisecond);

}  // namespace
