// What an edit of a file cannot beat: reading the file and writing the same bytes back to a
// temporary sibling, flushed to the disk and renamed over it. The editor benchmarks time each
// edit against this floor on the same file in the same run, one after the other, so that the
// machine's load weighs on both alike.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvex::bench {

// The floor for `path` once; false when a step fails.
inline bool FloorPass(const std::filesystem::path& path) {
  const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  std::string bytes;
  char chunk[1 << 16];
  for (ssize_t n; (n = ::read(in, chunk, sizeof chunk)) > 0;) bytes.append(chunk, n);
  ::close(in);
  const std::string temp = path.string() + ".floor";
  const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return false;
  bool ok = ::write(out, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ok = ::fsync(out) == 0 && ok;
  ok = ::close(out) == 0 && ok;
  return ok && ::rename(temp.c_str(), path.c_str()) == 0;
}

inline double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Runs `edit(round)` as the timed work of each iteration and the floor on the same file after
// it; reports the floor ("floor_ms") and the edit's multiple of it ("x_floor"). Needs
// UseManualTime. `edit` returns an empty string on success, else the error.
template <class Edit>
void EditAgainstFloor(benchmark::State& state, const std::filesystem::path& path, Edit edit) {
  using Clock = std::chrono::steady_clock;
  double edits = 0, floors = 0;
  int round = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const std::string error = edit(round++);
    const double took = Seconds(Clock::now() - start);
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(took);
    edits += took;
    const auto floorStart = Clock::now();
    if (!FloorPass(path)) {
      state.SkipWithError("the floor pass failed");
      return;
    }
    floors += Seconds(Clock::now() - floorStart);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["floor_ms"] = floors / n * 1e3;
  state.counters["x_floor"] = floors > 0 ? edits / floors : 0;
}

// The floor alone, for scale.
inline void FloorOnly(benchmark::State& state, const std::filesystem::path& path) {
  for (auto _ : state) {
    if (!FloorPass(path)) state.SkipWithError("the floor pass failed");
  }
}

// How many fresh processes a first-edit benchmark starts: one edit's time scatters with its
// fsync, and the median of a few dozen holds still where that of ten does not.
inline constexpr int kFreshProcesses = 31;

// Runs the first-edit child on `path` for `format` once per iteration: the child, a fresh
// process, times its first edit and a later one. The first is the iteration's time;
// "first_ms" and "later_ms" are the medians over the children and "x_later" their ratio, since
// one edit's fsync may wait for whatever else the disk has to write, which a mean of single
// edits would count as the program's; "faults_first" and "faults_later" count the page faults
// of each. Needs UseManualTime.
inline void FirstEditInFreshProcess(benchmark::State& state, const char* format,
                                    const std::filesystem::path& path) {
  std::vector<double> firsts, laters;
  double faults[2] = {0, 0};
  const std::string command =
      std::string(QUORVEX_FIRST_EDIT_CHILD) + " " + format + " '" + path.string() + "'";
  for (auto _ : state) {
    FILE* child = ::popen(command.c_str(), "r");
    double first = 0, later = 0, firstFaults = 0, laterFaults = 0;
    const bool read = child && std::fscanf(child, "%lf %lf %lf %lf", &first, &later, &firstFaults,
                                           &laterFaults) == 4;
    const int status = child ? ::pclose(child) : -1;
    if (!read || status != 0) {
      state.SkipWithError("the first-edit child failed");
      return;
    }
    state.SetIterationTime(first);
    firsts.push_back(first);
    laters.push_back(later);
    faults[0] += firstFaults;
    faults[1] += laterFaults;
  }
  auto median = [](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v.empty()      ? 0
           : v.size() % 2 ? v[v.size() / 2]
                          : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  };
  const double first = median(firsts), later = median(laters);
  const double n = static_cast<double>(state.iterations());
  state.counters["first_ms"] = first * 1e3;
  state.counters["later_ms"] = later * 1e3;
  state.counters["x_later"] = later > 0 ? first / later : 0;
  state.counters["faults_first"] = faults[0] / n;
  state.counters["faults_later"] = faults[1] / n;
}

}  // namespace quorvex::bench
