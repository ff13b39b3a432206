// The file layer's two hot paths: a look-up of a settled file, which the editors make many
// times per preview (target: under 20 µs for 1 MiB, one stat), and an atomic write.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "edit/file.h"
#include "filememo/filememo.h"
#include "platform/fake/fs.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvex;

// A file last changed an hour ago, so the cache trusts its modification time and size.
fs::path SettledFile(const testsupport::TempDir& dir, std::size_t size) {
  const fs::path path = dir / "config.json";
  testsupport::WriteFileOrDie(path, std::string(size, 'x'));
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
  return path;
}

// The stats one cached read costs, counted outside the timed loop.
double StatsPerRead(const fs::path& path) {
  platform::fake::FaultyFileSystem counting;
  platform::ScopedFileSystem scoped(counting);
  (void)edit::Read(path);
  return counting.Calls(platform::fake::Op::kStat);
}

void BM_CachedRead1MiB(benchmark::State& state) {
  testsupport::TempDir dir;
  const fs::path path = SettledFile(dir, 1 << 20);
  (void)edit::Read(path);
  state.counters["stats_per_read"] = StatsPerRead(path);
  for (auto _ : state) {
    auto got = edit::Read(path);
    benchmark::DoNotOptimize(got);
  }
  filememo::Reset();
}
BENCHMARK(BM_CachedRead1MiB)->Unit(benchmark::kMicrosecond);

// The cache alone: the shared value without the caller's copy.
void BM_CachedSharedRead1MiB(benchmark::State& state) {
  testsupport::TempDir dir;
  const fs::path path = SettledFile(dir, 1 << 20);
  const filememo::Parse<std::string> parse = [](std::string_view b) -> core::Result<std::string> {
    return std::string(b);
  };
  for (auto _ : state) {
    auto got = filememo::Read<std::string>("bytes", path, parse);
    benchmark::DoNotOptimize(got);
  }
  filememo::Reset();
}
BENCHMARK(BM_CachedSharedRead1MiB)->Unit(benchmark::kMicrosecond);

void BM_WriteAtomic64KiB(benchmark::State& state) {
  testsupport::TempDir dir;
  const fs::path path = dir / "config.toml";
  // Two texts in turn, so that every write has something to change.
  const std::string texts[] = {std::string(64 << 10, 'a'), std::string(64 << 10, 'b')};
  std::size_t i = 0;
  for (auto _ : state) {
    if (!edit::WriteAtomic(path, texts[i++ % 2])) state.SkipWithError("write failed");
  }
}
BENCHMARK(BM_WriteAtomic64KiB)->Unit(benchmark::kMicrosecond);

}  // namespace
