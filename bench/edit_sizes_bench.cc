// Each editor on its client's file at 64 KiB, 1 MiB, 8 MiB and 32 MiB: one key set, against the
// floor on the same file, should cost in proportion to the file (the 32 MiB edit within 40x the
// 1 MiB one), and two edits in a fresh process should raise its peak memory by at most 4x the
// file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "bench/edit_floor.h"
#include "bench/edit_shapes.h"
#include "core/format.h"
#include "edit/json.h"
#include "edit/toml.h"
#include "edit/yaml.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvex;

enum Format { kJSON, kTOML, kYAML };
constexpr const char* kFormatNames[] = {"json", "toml", "yaml"};

// The format's client file of `size` bytes or a little more, dated an hour back like a
// configuration at rest.
fs::path SettledFile(const testsupport::TempDir& dir, Format format, std::size_t size) {
  const fs::path path = dir / (std::string("config.") + kFormatNames[format]);
  testsupport::WriteFileOrDie(path, format == kJSON   ? bench::LargeJSONC(size)
                                    : format == kTOML ? bench::CodexConfig(false, size)
                                                      : bench::CommentedYAML(size));
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
  return path;
}

// The key each editor's benchmarks set, a new value each round so that every round writes.
core::Status SetKey(Format format, const fs::path& path, int round) {
  const std::string value = core::Sprintf("https://relay.example/v%d", round);
  switch (format) {
    case kJSON:
      return edit::SetJSON(path, {{"env.ANTHROPIC_BASE_URL", value}});
    case kTOML:
      return edit::SetTOMLKey(path, "model_providers.quorvex", "experimental_bearer_token", value);
    case kYAML:
      return edit::SetYAML(path, {{"model.default", value}});
  }
  return core::Ok();
}

// Arguments: the format, the size in KiB.
void BM_SetKeyBySize(benchmark::State& state) {
  const auto format = static_cast<Format>(state.range(0));
  testsupport::TempDir dir;
  const fs::path path = SettledFile(dir, format, static_cast<std::size_t>(state.range(1)) << 10);
  bench::EditAgainstFloor(state, path, [&](int round) -> std::string {
    auto done = SetKey(format, path, round);
    return done ? "" : done.error().Text();
  });
}

void BM_PeakBySize(benchmark::State& state) {
  const auto format = static_cast<Format>(state.range(0));
  testsupport::TempDir dir;
  bench::PeakOfEdits(state, kFormatNames[format],
                     SettledFile(dir, format, static_cast<std::size_t>(state.range(1)) << 10));
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int format : {kJSON, kTOML, kYAML}) {
    for (int kib : {64, 1024, 8 * 1024, 32 * 1024}) b->Args({format, kib});
  }
  b->ArgNames({"format", "kib"})->UseManualTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_SetKeyBySize)->Apply(Sizes);
BENCHMARK(BM_PeakBySize)->Apply(Sizes)->Iterations(1);

}  // namespace
