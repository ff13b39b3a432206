// The step runner: how fast a step's output becomes line events, and how soon a cancelled
// step returns while a program it started still holds the output pipe.
#include <benchmark/benchmark.h>

#include <chrono>

#include "install/runner.h"
#include "proc/proc.h"

namespace quorvex::install {
namespace {

// Wraps a script as a step that runs /bin/sh with -c and the script, so the benchmarks can use
// shell features such as background jobs and sequencing.
Step Shell(std::string script) { return Step{"sh", "sh", "/bin/sh", {"-c", std::move(script)}}; }

void BM_RunHundredThousandLines(benchmark::State& state) {
  const std::vector<Step> steps = {Shell("seq 1 100000")};
  // Counts line events across every iteration, so the items reported are about 100000 times the
  // number of iterations, e.g. 300000 after three iterations.
  std::size_t lines = 0;
  for (auto _ : state) {
    auto st = Run(
        core::Context::Background(), steps,
        [&](const Event& e) {
          if (e.Kind == "line") ++lines;
        },
        proc::CurrentTools());
    if (!st) state.SkipWithError(st.error().Text().c_str());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(lines));
}
BENCHMARK(BM_RunHundredThousandLines)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CancelWithAGrandchildHoldingThePipe(benchmark::State& state) {
  // The background sleep keeps the step's output pipe open after the shell is cancelled, and the
  // single echoed line is what triggers the cancel.
  const std::vector<Step> steps = {Shell("sleep 30 & echo started; sleep 30")};
  for (auto _ : state) {
    auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
    std::chrono::steady_clock::time_point cancelled;
    auto st = Run(
        ctx, steps,
        [&](const Event& e) {
          if (e.Kind != "line") return;
          // Stamped just before cancel(), so the time measured runs from the cancel to Run's
          // return and leaves out the step's start-up.
          cancelled = std::chrono::steady_clock::now();
          cancel();
        },
        proc::CurrentTools());
    const auto returned = std::chrono::steady_clock::now();
    // A successful status means the cancel did not stop the step, so the iteration is reported as
    // an error.
    if (st) state.SkipWithError("the step was not cancelled");
    state.SetIterationTime(std::chrono::duration<double>(returned - cancelled).count());
  }
}
BENCHMARK(BM_CancelWithAGrandchildHoldingThePipe)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace
}  // namespace quorvex::install
