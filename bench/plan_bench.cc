// The preview's difference of a large configuration file: two 64 KiB texts that differ in ten
// scattered lines should take well under 5 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "plan/diff.h"

namespace {

// About 64 KiB of TOML-like lines, with ten of them changed in `changed`.
std::string Config(bool changed) {
  std::string text;
  for (int i = 0; text.size() < 64 * 1024; ++i) {
    const bool edit = changed && i % 160 == 17;
    text += "key_" + std::to_string(i) + " = \"value " + std::to_string(edit ? i * 7 : i) +
            " of the setting\"\n";
  }
  return text;
}

void BM_DiffScatteredChanges(benchmark::State& state) {
  const std::string before = Config(false);
  const std::string after = Config(true);
  const std::vector<std::string> secrets{"sk-0123456789abcdef"};
  std::size_t lines = 0;
  for (auto _ : state) {
    auto diff = quorvex::plan::Diff(before, after, secrets, 3);
    lines = diff.size();
    benchmark::DoNotOptimize(diff);
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["bytes"] = static_cast<double>(before.size());
}
BENCHMARK(BM_DiffScatteredChanges)->Unit(benchmark::kMillisecond);

}  // namespace
