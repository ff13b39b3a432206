// The JSON editor on a large JSONC file with comments (1 MiB, the size of a busy client's
// settings with per-project history): one SetJSON (target: within 3x of reading the file and
// writing it back with fsync, the atomic write included; the first edit of a process within
// 1.5x of a later one) and one cached GetJSON of a key the adapters read (target: under 50 µs).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "bench/edit_floor.h"
#include "bench/edit_shapes.h"
#include "core/format.h"
#include "edit/json.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvex;

using bench::LargeJSONC;

fs::path SettledFile(const testsupport::TempDir& dir, bool crlf = false) {
  const fs::path path = dir / "settings.json";
  testsupport::WriteFileOrDie(path, LargeJSONC(1 << 20, crlf));
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
  return path;
}

// One key set against the floor on the same file; argument 1: the file's lines end in CR LF.
void BM_SetJSON1MiB(benchmark::State& state) {
  testsupport::TempDir dir;
  const fs::path path = SettledFile(dir, state.range(0) == 1);
  bench::EditAgainstFloor(state, path, [&](int round) -> std::string {
    // A different value each time, so that every call really writes.
    auto done =
        edit::SetJSON(path, {{"env.ANTHROPIC_BASE_URL", core::Sprintf("https://%d", round)}});
    return done ? "" : done.error().Text();
  });
}
BENCHMARK(BM_SetJSON1MiB)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FloorJSON1MiB(benchmark::State& state) {
  testsupport::TempDir dir;
  bench::FloorOnly(state, SettledFile(dir, state.range(0) == 1));
}
BENCHMARK(BM_FloorJSON1MiB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The first SetJSON of a process that has just started, against its later ones and the floor's
// first pass in a fresh process; argument 0: nothing is flushed to the disk.
void BM_FirstSetJSON1MiB(benchmark::State& state) {
  testsupport::TempDir dir;
  bench::FirstEditInFreshProcess(state, "json", SettledFile(dir), state.range(0) == 1);
}
BENCHMARK(BM_FirstSetJSON1MiB)
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(bench::kFreshProcesses)
    ->Unit(benchmark::kMillisecond);

void BM_PatchJSON1MiB(benchmark::State& state) {
  const std::string text = LargeJSONC(1 << 20);
  for (auto _ : state) {
    auto done = edit::PatchJSON(text, {{"env.ANTHROPIC_BASE_URL", "https://x"}}, {});
    benchmark::DoNotOptimize(done);
  }
}
BENCHMARK(BM_PatchJSON1MiB)->Unit(benchmark::kMillisecond);

void BM_CachedGetJSON1MiB(benchmark::State& state) {
  testsupport::TempDir dir;
  const fs::path path = SettledFile(dir);
  const std::string query = state.range(0) == 0 ? "env.ANTHROPIC_BASE_URL" : "projects.last";
  if (!edit::GetJSON(path, query).found) state.SkipWithError("not found");
  for (auto _ : state) benchmark::DoNotOptimize(edit::GetJSON(path, query));
}
// 0: a key near the top, as the adapters read; 1: the last member, which scans the whole view.
BENCHMARK(BM_CachedGetJSON1MiB)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
