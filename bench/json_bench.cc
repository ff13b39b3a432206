// The JSON editor on a large JSONC file with comments (1 MiB, the size of a busy client's
// settings with per-project history): one SetJSON (target: under 10 ms, the atomic write
// included) and one cached GetJSON of a key the adapters read (target: under 50 µs).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/format.h"
#include "edit/json.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace quorvex;

// Settings first, then project entries with comments and trailing commas up to `size`.
std::string LargeJSONC(std::size_t size) {
  std::string text =
      "{\n  // where the client sends its requests\n  \"env\": {\n"
      "    \"ANTHROPIC_BASE_URL\": \"https://api.example/v1\",\n    \"MODEL\": \"m\",\n  },\n"
      "  \"projects\": {\n";
  for (int i = 0; text.size() < size; ++i) {
    text += core::Sprintf(
        "    /* project %d */\n    \"/home/user/src/project-%d\": {\n"
        "      \"allowedTools\": [\"Read\", \"Edit\", \"Bash(git status)\",],\n"
        "      \"history\": [{\"display\": \"fix the failing test in module %d\", "
        "\"pastedContents\": {}}],\n      \"lastCost\": 0.%d, // dollars\n    },\n",
        i, i, i, i);
  }
  text += "    \"last\": {\"lastCost\": 1}\n  }\n}\n";
  return text;
}

fs::path SettledFile(const testsupport::TempDir& dir) {
  const fs::path path = dir / "settings.json";
  testsupport::WriteFileOrDie(path, LargeJSONC(1 << 20));
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
  return path;
}

void BM_SetJSON1MiB(benchmark::State& state) {
  testsupport::TempDir dir;
  const fs::path path = SettledFile(dir);
  int i = 0;
  for (auto _ : state) {
    // A different value each time, so that every call really writes.
    auto done = edit::SetJSON(path, {{"env.ANTHROPIC_BASE_URL", core::Sprintf("https://%d", i++)}});
    if (!done) state.SkipWithError(done.error().Text().c_str());
  }
}
BENCHMARK(BM_SetJSON1MiB)->Unit(benchmark::kMillisecond);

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
