// What the import benchmarks share: a user's file grown to a given size, and the timed loop
// that plans one batch of imports, previews included, again and again.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "agents/manager.h"

namespace quorvex::bench {

// `head`, then `entry(n)` for n = "0", "1", ... while the text is shorter than `bytes`, then
// `tail`: a hand-kept file of about that size that an import must leave alone.
template <typename Entry>
std::string FilledTo(std::size_t bytes, std::string head, Entry entry, std::string_view tail) {
  std::string text = std::move(head);
  for (int i = 0; text.size() < bytes; ++i) text += entry(std::to_string(i));
  text += tail;
  return text;
}

// Times planning `targets` as one batch; a refused plan ends the run with its error.
inline void TimeImportPlans(benchmark::State& state, agents::Manager& manager,
                            const std::vector<agents::ImportTarget>& targets) {
  for (auto _ : state) {
    auto batch = manager.PlanImports(targets);
    if (!batch) {
      state.SkipWithError(batch.error().Text().c_str());
      break;
    }
    benchmark::DoNotOptimize(batch);
  }
}

}  // namespace quorvex::bench
