// What an edit of a file cannot beat: reading the file and writing the same bytes back to a
// temporary sibling, flushed to the disk and renamed over it. The editor benchmarks time each
// edit against this floor on the same file in the same run, one after the other, so that the
// machine's load weighs on both alike.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench/floor_pass.h"
#include "bench/yardstick.h"

namespace quorvex::bench {

// Runs `edit(round)` as the timed work of each iteration and the floor on the same file after
// it; reports the floor ("floor_ms") and the edit's multiple of it ("x_floor", "x_floor_cpu").
// Needs UseManualTime. `edit` returns an empty string on success, else the error.
template <class Edit>
void EditAgainstFloor(benchmark::State& state, const std::filesystem::path& path, Edit edit) {
  int round = 0;
  TimeAgainst(
      state, "floor", [&] { return edit(round++); },
      [&]() -> std::string { return FloorPass(path) ? "" : "the floor pass failed"; });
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

// What one first-edit child reports: the seconds of its first and of a later edit, the page
// faults of each, and how far its first and its last edit raised its peak memory.
struct FreshProcess {
  double first = 0, later = 0, firstFaults = 0, laterFaults = 0, firstPeakKiB = 0, lastPeakKiB = 0;
};

// Runs the first-edit child on `path` for `format` ("floor" for the floor's passes) with
// `laterEdits` edits after the first; nothing when it fails.
inline std::optional<FreshProcess> RunFreshProcess(const char* format,
                                                   const std::filesystem::path& path,
                                                   int laterEdits = 7, bool durable = true) {
  const std::string command = std::string(QUORVEX_FIRST_EDIT_CHILD) + " " + format + " '" +
                              path.string() + "' " + std::to_string(laterEdits) +
                              (durable ? "" : " nosync");
  FILE* child = ::popen(command.c_str(), "r");
  FreshProcess got;
  const bool read = child && std::fscanf(child, "%lf %lf %lf %lf %lf %lf", &got.first, &got.later,
                                         &got.firstFaults, &got.laterFaults, &got.firstPeakKiB,
                                         &got.lastPeakKiB) == 6;
  const int status = child ? ::pclose(child) : -1;
  if (!read || status != 0) return std::nullopt;
  return got;
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty()      ? 0
         : v.size() % 2 ? v[v.size() / 2]
                        : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Runs the first-edit child on `path` for `format` once per iteration, and the floor's child on
// the same file after it, without and with the folder flush: each child, a fresh process, times
// its first pass and a later one. The edit's first is the iteration's time; "first_ms",
// "later_ms", "floor_first_ms" and "folder_first_ms" are the medians over the children,
// "x_later" the first edit's multiple of a later one, "x_floor_first" and "x_folder_first" its
// multiples of the floor's first passes, since one edit's fsync may wait for whatever else the
// disk has to write, which a mean of single edits would count as the program's; "faults_first"
// and "faults_later" count the page faults of each edit. With `durable` false, neither the
// edits nor the floor flush to the disk. Needs UseManualTime.
inline void FirstEditInFreshProcess(benchmark::State& state, const char* format,
                                    const std::filesystem::path& path, bool durable = true) {
  std::vector<double> firsts, laters, floorFirsts, folderFirsts;
  double faults[2] = {0, 0};
  for (auto _ : state) {
    const auto edits = RunFreshProcess(format, path, 7, durable);
    const auto floor = RunFreshProcess("floor", path, 7, durable);
    const auto folder = RunFreshProcess("floor+folder", path, 7, durable);
    if (!edits || !floor || !folder) {
      state.SkipWithError("the first-edit child failed");
      return;
    }
    state.SetIterationTime(edits->first);
    firsts.push_back(edits->first);
    laters.push_back(edits->later);
    floorFirsts.push_back(floor->first);
    folderFirsts.push_back(folder->first);
    faults[0] += edits->firstFaults;
    faults[1] += edits->laterFaults;
  }
  const double first = Median(firsts), later = Median(laters), floor = Median(floorFirsts),
               folder = Median(folderFirsts);
  const double n = static_cast<double>(state.iterations());
  state.counters["first_ms"] = first * 1e3;
  state.counters["later_ms"] = later * 1e3;
  state.counters["floor_first_ms"] = floor * 1e3;
  state.counters["x_later"] = later > 0 ? first / later : 0;
  state.counters["x_floor_first"] = floor > 0 ? first / floor : 0;
  state.counters["folder_first_ms"] = folder * 1e3;
  state.counters["x_folder_first"] = folder > 0 ? first / folder : 0;
  state.counters["faults_first"] = faults[0] / n;
  state.counters["faults_later"] = faults[1] / n;
}

// How far the first edit of `path` in a fresh process raises its peak memory, as "peak_mib" and
// as "peak_x_file", the multiple of the file's size: everything the edit touched, the code
// paged in included, which is most of it for a small file. "later_growth_mib" is how far a
// later edit raises the peak above what the process holds before it; the heap's freed memory
// is reused then, so this is the least a later edit needs. Needs UseManualTime.
inline void PeakOfEdits(benchmark::State& state, const char* format,
                        const std::filesystem::path& path) {
  double first = 0, last = 0;
  for (auto _ : state) {
    const auto edits = RunFreshProcess(format, path, 1);
    if (!edits) {
      state.SkipWithError("the first-edit child failed");
      return;
    }
    state.SetIterationTime(edits->first);
    first = std::max(first, edits->firstPeakKiB * 1024);
    last = std::max(last, edits->lastPeakKiB * 1024);
  }
  const double size = static_cast<double>(std::filesystem::file_size(path));
  state.counters["peak_mib"] = first / (1 << 20);
  state.counters["peak_x_file"] = size > 0 ? first / size : 0;
  state.counters["later_growth_mib"] = last / (1 << 20);
}

}  // namespace quorvex::bench
