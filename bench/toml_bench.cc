// The TOML editor on a Codex configuration grown large: Codex adds one trust table per project
// folder, so real files reach 20,000 tables and a megabyte.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "bench/edit_cpu.h"
#include "bench/edit_floor.h"
#include "bench/edit_shapes.h"
#include "edit/toml.h"
#include "edit/toml_text.h"

namespace quorvex::edit {
namespace {

using bench::CodexConfig;

// A file in its own temporary folder, dated an hour back like a configuration at rest.
class ConfigFile {
 public:
  explicit ConfigFile(bool projectsHeader = false) {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() / ("toml-bench-" + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
    path_ = dir_ / "config.toml";
    std::ofstream(path_, std::ios::binary) << CodexConfig(projectsHeader);
    std::filesystem::last_write_time(
        path_, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  }
  ~ConfigFile() { std::filesystem::remove_all(dir_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path path_;
};

// Reading, locating, splicing, validating and writing the file, against the floor on the same
// file; argument 1: the project tables stand under a "[projects]" header.
void BM_SetTOMLKeyInLargeConfig(benchmark::State& state) {
  ConfigFile file(state.range(0) == 1);
  bench::EditAgainstFloor(state, file.path(), [&](int round) -> std::string {
    auto status = SetTOMLKey(file.path(), "model_providers.quorvex", "experimental_bearer_token",
                             "sk-" + std::to_string(round));
    return status ? "" : status.error().Text();
  });
}
BENCHMARK(BM_SetTOMLKeyInLargeConfig)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_FloorLargeConfig(benchmark::State& state) {
  ConfigFile file(state.range(0) == 1);
  bench::FloorOnly(state, file.path());
}
BENCHMARK(BM_FloorLargeConfig)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A key set in one of the 20,000 project tables, the edit Codex's trust prompt makes.
void BM_SetTOMLProjectKey(benchmark::State& state) {
  ConfigFile file(state.range(0) == 1);
  bench::EditAgainstFloor(state, file.path(), [&](int round) -> std::string {
    auto status = SetTOMLKey(file.path(), "projects.\"/home/dev/src/p12345\"", "trust_level",
                             round % 2 == 0 ? "untrusted" : "trusted");
    return status ? "" : status.error().Text();
  });
}
BENCHMARK(BM_SetTOMLProjectKey)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The first SetTOMLKey of a process that has just started, against its later ones and the
// floor's first pass in a fresh process; argument 0: nothing is flushed to the disk.
void BM_FirstSetTOMLKey(benchmark::State& state) {
  ConfigFile file;
  bench::FirstEditInFreshProcess(state, "toml", file.path(), state.range(0) == 1);
}
BENCHMARK(BM_FirstSetTOMLKey)
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(bench::kFreshProcesses)
    ->Unit(benchmark::kMillisecond);

// The same edit without the file system.
void BM_SetTOMLKeyTextInLargeConfig(benchmark::State& state) {
  const std::string text = CodexConfig();
  for (auto _ : state) {
    auto edited =
        SetTOMLKeyText(text, "model_providers.quorvex", "experimental_bearer_token", "sk-new");
    if (!edited) state.SkipWithError(edited.error().Text().c_str());
    benchmark::DoNotOptimize(edited);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_SetTOMLKeyTextInLargeConfig)->Unit(benchmark::kMillisecond);

// The same edit on a 1 MiB and a 32 MiB text: its CPU time grows about as the size does.
void BM_SetTOMLKeyTextGrowth(benchmark::State& state) {
  bench::TimeGrowth(state, CodexConfig(false, std::size_t{1} << 20),
                    CodexConfig(false, std::size_t{32} << 20), [](const std::string& text) {
                      auto edited = SetTOMLKeyText(text, "model_providers.quorvex",
                                                   "experimental_bearer_token", "sk-new");
                      benchmark::DoNotOptimize(edited);
                      return edited ? std::string() : edited.error().Text();
                    });
}
BENCHMARK(BM_SetTOMLKeyTextGrowth)->UseManualTime()->Unit(benchmark::kMillisecond);

// What the Codex status asks on every refresh: answered from the memo after the first call.
void BM_GetTOMLTableOfUnchangedFile(benchmark::State& state) {
  ConfigFile file;
  for (auto _ : state) {
    auto table = GetTOMLTable(file.path(), "model_providers.quorvex");
    if (!table || !*table) state.SkipWithError("table not found");
    benchmark::DoNotOptimize(table);
  }
}
BENCHMARK(BM_GetTOMLTableOfUnchangedFile)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvex::edit
