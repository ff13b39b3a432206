// What the import benchmarks share: a user's file grown to a given size, and the timed loops
// that plan one batch of imports, previews included, again and again, against a yardstick: the
// adapters' own edits made alone on the real files, or one edit that the plan cannot beat.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "agents/manager.h"
#include "bench/yardstick.h"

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

// The files an import edits, as they were before it, to put back after each edit.
class FilesBefore {
 public:
  // The redirect that leaves every path as it is, noting each file the first time it is named.
  agents::Redirect Same() {
    return [this](const std::filesystem::path& path) {
      if (!files_.contains(path)) files_[path] = Content(path);
      return path;
    };
  }
  void PutBack() const {
    for (const auto& [path, content] : files_) {
      if (content) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << *content;
      } else {
        std::filesystem::remove(path);
      }
    }
  }

 private:
  static std::optional<std::string> Content(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }
  std::map<std::filesystem::path, std::optional<std::string>> files_;
};

// The seconds of the targets' edits made alone, each adapter's StageImport on the real files
// with the atomic write's flushes, the files put back untimed between rounds; the first error.
inline core::Result<double> EditsAlone(const std::vector<agents::ImportTarget>& targets,
                                       int rounds) {
  using Clock = std::chrono::steady_clock;
  FilesBefore before;
  const agents::Redirect same = before.Same();
  double took = 0;
  for (int round = 0; round <= rounds; ++round) {
    const auto start = Clock::now();
    for (const agents::ImportTarget& target : targets) {
      if (auto done = target.Agent->StageImport(same, target.Import); !done) {
        before.PutBack();
        return std::unexpected(done.error());
      }
    }
    // The first round learns which files the edits touch.
    if (round > 0) took += std::chrono::duration<double>(Clock::now() - start).count();
    before.PutBack();
  }
  return took / rounds;
}

// Times planning `targets` as one batch; a refused plan ends the run with its error. Then
// times the same edits alone ("edits_alone_ms") and reports the plan's multiple of them
// ("x_edits_alone"), the yardstick a plan that reads each file once keeps within 2x of; where
// they cannot be made alone, the label says why.
inline void TimeImportPlans(benchmark::State& state, agents::Manager& manager,
                            const std::vector<agents::ImportTarget>& targets) {
  using Clock = std::chrono::steady_clock;
  double planned = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto batch = manager.PlanImports(targets);
    planned += std::chrono::duration<double>(Clock::now() - start).count();
    if (!batch) {
      state.SkipWithError(batch.error().Text().c_str());
      break;
    }
    benchmark::DoNotOptimize(batch);
  }
  if (state.error_occurred()) return;
  const auto alone = EditsAlone(targets, 5);
  // An adapter whose edits need what only the manager gives them has no yardstick here.
  if (!alone) {
    state.SetLabel("edits alone: " + alone.error().Text());
    return;
  }
  state.counters["edits_alone_ms"] = *alone * 1e3;
  state.counters["x_edits_alone"] =
      *alone > 0 ? planned / static_cast<double>(state.iterations()) / *alone : 0;
}

// Times planning `targets` as one batch against a yardstick run after each plan in the same
// iteration (TimeAgainst): `yardstick()`, which returns an empty string on success and else the
// error, stands for the least a plan must do (for one file, one key set in a file of the same
// size). Reports the yardstick ("one_edit_ms") and the plan's multiple of it ("x_one_edit"), and
// the same in processor time ("x_one_edit_cpu"), which a busy machine stretches less: a plan is
// all work, an edit much of it the disk's flush. `ready()`, untimed before each plan, makes
// what the plan is to meet (a file changed since the last). Needs UseManualTime.
template <class Yardstick, class Ready = std::string (*)()>
void TimeImportPlansAgainst(benchmark::State& state, agents::Manager& manager,
                            const std::vector<agents::ImportTarget>& targets, Yardstick yardstick,
                            Ready ready = NothingToReady) {
  TimeAgainst(
      state, "one_edit",
      [&]() -> std::string {
        auto batch = manager.PlanImports(targets);
        if (!batch) return batch.error().Text();
        benchmark::DoNotOptimize(batch);
        return "";
      },
      yardstick, ready);
}

}  // namespace quorvex::bench
