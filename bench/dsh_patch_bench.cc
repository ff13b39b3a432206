// Saving one changed entry of a 256 KiB patch file of 2,000 entries should take under 10 ms,
// the write included: the file is read and parsed, one entry is rewritten, the new text parsed
// again for the check and written atomically.
#include <benchmark/benchmark.h>

#include <string>

#include "edit/dsh_patch.h"
#include "testsupport/temp_dir.h"
#include "yaml/parse.h"

namespace {

// 2,000 entries of about 131 bytes each (256 KiB), with a comment line above each.
std::string LargePatch() {
  std::string text = "# Patch layer kept by hand.\n\n";
  for (int i = 0; i < 2000; ++i) {
    std::string n = std::to_string(i);
    text += "# entry " + n + "\n- id: entry-" + n + "\n  config:\n";
    text += "    model: model-" + n + "   # by hand\n";
    text += "    providers: {local: {baseURL: \"http://127.0.0.1:80/v1\"}}\n\n";
  }
  return text;
}

void BM_SaveOneChangedEntry(benchmark::State& state) {
  quorvex::testsupport::TempDir dir;
  const auto path = dir / "cordis.patch.yml";
  const std::string text = LargePatch();
  quorvex::testsupport::WriteFileOrDie(path, text);
  int round = 0;
  for (auto _ : state) {
    auto patch = quorvex::edit::ReadDSHPatch(path);
    if (!patch) {
      state.SkipWithError(patch.error().Text().c_str());
      break;
    }
    auto entry = patch->Entry("entry-1000", false);
    if (!entry || !entry->config) {
      state.SkipWithError("entry-1000 missing");
      break;
    }
    std::string model = "model-" + std::to_string(++round);
    (void)quorvex::edit::DSHSet(*entry->config, "model", quorvex::json::Value(model));
    patch->changed[entry->item] = false;
    if (auto s = patch->Save(path); !s) {
      state.SkipWithError(s.error().Text().c_str());
      break;
    }
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_SaveOneChangedEntry)->Unit(benchmark::kMillisecond);

// For scale: the two parses a save makes, the file's with its layout and the rewrite's check
// of its data only.
void BM_ParseWithLayout(benchmark::State& state) {
  const std::string text = LargePatch();
  for (auto _ : state) benchmark::DoNotOptimize(quorvex::yaml::Parse(text));
}
BENCHMARK(BM_ParseWithLayout)->Unit(benchmark::kMillisecond);

void BM_ParseDataOnly(benchmark::State& state) {
  const std::string text = LargePatch();
  quorvex::yaml::ParseOptions options;
  options.keepLayout = false;
  for (auto _ : state) benchmark::DoNotOptimize(quorvex::yaml::Parse(text, options));
}
BENCHMARK(BM_ParseDataOnly)->Unit(benchmark::kMillisecond);

}  // namespace
