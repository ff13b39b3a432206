// The CPU time of the calling thread, for benchmarks that compare work on a machine busy with
// other work: that stretches the time on the clock, not the CPU time (cache misses included).
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <string>

namespace quorvex::bench {

inline double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Runs `edit(text)` on a small and a large text, one after the other in each round, in CPU
// time: an edit's time should grow with the text ("x_growth", the large edit's multiple of the
// small one's, "small_ms") about as the size does ("x_size"), the misses of a larger text's
// tables in the caches included. `edit` returns an empty string on success, else the error.
// Needs UseManualTime.
template <class Edit>
void TimeGrowth(benchmark::State& state, const std::string& small, const std::string& large,
                Edit edit) {
  double took[2] = {0, 0};  // the small text's, the large one's
  for (auto _ : state) {
    double round[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
      const double start = ThreadSeconds();
      const std::string error = edit(i == 0 ? small : large);
      round[i] = ThreadSeconds() - start;
      if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
      }
    }
    state.SetIterationTime(round[1]);
    took[0] += round[0];
    took[1] += round[1];
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["small_ms"] = took[0] / n * 1e3;
  state.counters["x_growth"] = took[0] > 0 ? took[1] / took[0] : 0;
  state.counters["x_size"] = static_cast<double>(large.size()) / static_cast<double>(small.size());
}

}  // namespace quorvex::bench
