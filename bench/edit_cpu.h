// The CPU time of the calling thread, for benchmarks that compare work on a machine busy with
// other work: that stretches the time on the clock, not the CPU time (cache misses included).
#pragma once

#include <time.h>

namespace quorvex::bench {

inline double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace quorvex::bench
