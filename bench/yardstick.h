// A piece of work timed against its yardstick in the same run: a ratio of two benchmarks run
// one after the other compares two loads of the machine as well.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <string>

namespace quorvex::bench {

// The processor time of this process and of the children it has waited for: a yardstick may be
// a command of its own.
inline double ProcessSeconds() {
  timespec self{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &self);
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return static_cast<double>(self.tv_sec) + static_cast<double>(self.tv_nsec) * 1e-9 +
         seconds(children.ru_utime) + seconds(children.ru_stime);
}

// What a work needs made anew before each run of it when it needs nothing.
inline std::string NothingToReady() { return ""; }

// Runs `work`, then `yardstick`, in each iteration, so that the machine's load weighs on both
// alike; before them, untimed, `ready()` makes what the work needs anew each time (a plan for an
// apply). Each returns an empty string on success, else the error, which ends the run. The
// iteration's time is the work's (needs UseManualTime). Reports the yardstick's mean
// ("<name>_ms") and the work's multiple of it on the clock ("x_<name>") and in processor time
// ("x_<name>_cpu"): a machine busy with other work stretches the clock's time of computing
// more than that of waiting for the disk.
template <class Work, class Yardstick, class Ready = std::string (*)()>
void TimeAgainst(benchmark::State& state, const std::string& name, Work work, Yardstick yardstick,
                 Ready ready = NothingToReady) {
  using Clock = std::chrono::steady_clock;
  double clock[2] = {0, 0}, cpu[2] = {0, 0};  // the work's, the yardstick's
  // Runs one of the two, adding its times; its error.
  const auto timed = [&](auto& step, int which) -> std::string {
    const auto start = Clock::now();
    const double startCPU = ProcessSeconds();
    std::string error = step();
    cpu[which] += ProcessSeconds() - startCPU;
    clock[which] += std::chrono::duration<double>(Clock::now() - start).count();
    return error;
  };
  for (auto _ : state) {
    std::string error = ready();
    if (error.empty()) {
      const double before = clock[0];
      error = timed(work, 0);
      state.SetIterationTime(clock[0] - before);
    }
    if (error.empty()) error = timed(yardstick, 1);
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  state.counters[name + "_ms"] = clock[1] / static_cast<double>(state.iterations()) * 1e3;
  state.counters["x_" + name] = clock[1] > 0 ? clock[0] / clock[1] : 0;
  state.counters["x_" + name + "_cpu"] = cpu[1] > 0 ? cpu[0] / cpu[1] : 0;
}

}  // namespace quorvex::bench
