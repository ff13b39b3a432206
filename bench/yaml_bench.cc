// Setting one key in a 256 KiB YAML file full of comments should take within 4x of reading the
// file and writing it back with fsync: the file is surveyed, the top-level entry that holds the
// key is edited on its own with the full check, its old and new lines are surveyed on their own,
// and the file is written atomically from the old text's stretches and the new lines.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/edit_cpu.h"
#include "bench/edit_floor.h"
#include "bench/edit_shapes.h"
#include "edit/yaml.h"
#include "testsupport/temp_dir.h"
#include "yaml/survey.h"
#include "yaml/value.h"

namespace {

namespace bench = quorvex::bench;
using bench::CommentedYAML;

void BM_PatchOneKey(benchmark::State& state) {
  const std::string text = CommentedYAML(256 * 1024);
  const std::vector<quorvex::edit::KV> kvs{{"model.default", "relay/other-model"}};
  for (auto _ : state) {
    auto patched = quorvex::edit::PatchYAML(text, kvs, {});
    if (!patched) state.SkipWithError(patched.error().Text().c_str());
    benchmark::DoNotOptimize(patched);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PatchOneKey)->Unit(benchmark::kMillisecond);

// The same edit on a 1 MiB and a 32 MiB text: its CPU time grows about as the size does, the
// file being surveyed once whatever its size.
void BM_PatchOneKeyGrowth(benchmark::State& state) {
  bench::TimeGrowth(
      state, CommentedYAML(std::size_t{1} << 20), CommentedYAML(std::size_t{32} << 20),
      [](const std::string& text) {
        auto patched = quorvex::edit::PatchYAML(text, {{"model.default", "relay/other-model"}}, {});
        benchmark::DoNotOptimize(patched);
        return patched ? std::string() : patched.error().Text();
      });
}
BENCHMARK(BM_PatchOneKeyGrowth)->UseManualTime()->Unit(benchmark::kMillisecond);

// For scale: reading the same file once into plain data, as an edit that is not confined to
// top-level entries does twice (the file and its rewrite) besides building the tree.
void BM_ReadOnce(benchmark::State& state) {
  const std::string text = CommentedYAML(256 * 1024);
  for (auto _ : state) {
    auto documents = quorvex::yaml::DecodeText(text);
    if (!documents) state.SkipWithError(documents.error().Text().c_str());
    benchmark::DoNotOptimize(documents);
  }
}
BENCHMARK(BM_ReadOnce)->Unit(benchmark::kMillisecond);

// The quick survey of the same file, which an edit confined to top-level entries makes once.
void BM_SurveyOnce(benchmark::State& state) {
  const std::string text = CommentedYAML(256 * 1024);
  for (auto _ : state) {
    auto survey = quorvex::yaml::SurveyMapping(text);
    if (!survey) state.SkipWithError("the survey gave no answer");
    benchmark::DoNotOptimize(survey);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SurveyOnce)->Unit(benchmark::kMillisecond);

std::filesystem::path SettledYAML(const quorvex::testsupport::TempDir& dir) {
  const auto path = dir / "config.yaml";
  quorvex::testsupport::WriteFileOrDie(path, CommentedYAML(256 * 1024));
  return path;
}

// One key set against the floor on the same file.
void BM_SetYAMLOneKey(benchmark::State& state) {
  quorvex::testsupport::TempDir dir;
  const auto path = SettledYAML(dir);
  quorvex::bench::EditAgainstFloor(state, path, [&](int round) -> std::string {
    // A new value each round, so that every round writes.
    auto set = quorvex::edit::SetYAML(path, {{"model.default", "relay/m" + std::to_string(round)}});
    return set ? "" : set.error().Text();
  });
}
BENCHMARK(BM_SetYAMLOneKey)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FloorYAML(benchmark::State& state) {
  quorvex::testsupport::TempDir dir;
  quorvex::bench::FloorOnly(state, SettledYAML(dir));
}
BENCHMARK(BM_FloorYAML)->Unit(benchmark::kMillisecond);

// The first SetYAML of a process that has just started, against its later ones and the floor's
// first pass in a fresh process; argument 0: nothing is flushed to the disk.
void BM_FirstSetYAML(benchmark::State& state) {
  quorvex::testsupport::TempDir dir;
  quorvex::bench::FirstEditInFreshProcess(state, "yaml", SettledYAML(dir), state.range(0) == 1);
}
BENCHMARK(BM_FirstSetYAML)
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(quorvex::bench::kFreshProcesses)
    ->Unit(benchmark::kMillisecond);

}  // namespace
