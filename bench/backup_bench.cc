// One backup entry of a 64 KiB configuration file: saving it and loading it back should each
// take under 2 ms.
#include <benchmark/benchmark.h>

#include "backup/memory_keys.h"
#include "backup/store.h"
#include "crypto/random.h"
#include "testsupport/temp_dir.h"

namespace {

using quorvex::backup::File;
using quorvex::backup::MemoryKeys;
using quorvex::backup::Store;

// One file of 64 KiB of random bytes, marked as existing, so the backup entry holds real content.
std::vector<File> ConfigFile() {
  return {File{.Path = "/home/user/.codex/config.toml",
               .Existed = true,
               .Data = quorvex::crypto::RandomBytes(64 * 1024)}};
}

void BM_Save(benchmark::State& state) {
  quorvex::testsupport::TempDir dir;
  MemoryKeys keys;
  Store store(dir.path(), keys);
  const auto files = ConfigFile();
  // Every iteration saves the same file for the same client into one store.
  for (auto _ : state) {
    auto saved = store.Save("codex", "import", files);
    if (!saved) state.SkipWithError(saved.error().Text().c_str());
  }
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);

void BM_Load(benchmark::State& state) {
  quorvex::testsupport::TempDir dir;
  MemoryKeys keys;
  Store store(dir.path(), keys);
  // The entry is saved once before the loop, and each iteration loads it back by its ID, so only
  // Load is timed. A failed save skips the benchmark before any timing.
  const auto saved = store.Save("codex", "import", ConfigFile());
  if (!saved) {
    state.SkipWithError(saved.error().Text().c_str());
    return;
  }
  for (auto _ : state) {
    auto loaded = store.Load("codex", saved->ID);
    if (!loaded) state.SkipWithError(loaded.error().Text().c_str());
    // Keeps the loaded result from being optimised away.
    benchmark::DoNotOptimize(loaded);
  }
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

}  // namespace
