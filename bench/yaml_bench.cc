// Setting one key in a 256 KiB YAML file full of comments should take under 20 ms: the file is
// parsed, the edited tree written back (mostly by copying the source), parsed and read again
// for the check, and written atomically.
#include <benchmark/benchmark.h>

#include <string>

#include "edit/yaml.h"
#include "testsupport/temp_dir.h"
#include "yaml/value.h"

namespace {

// A client configuration of `size` bytes or a little more: one section per provider, each with
// head, line and foot comments, a literal block and a flow list; every 50th section has an
// anchor that a later key repeats.
std::string LargeConfig(std::size_t size) {
  std::string text =
      "# Large client configuration\n\nmodel:\n  default: relay/model # the default\n";
  for (int i = 0; text.size() < size; ++i) {
    std::string n = std::to_string(i);
    bool anchored = i % 50 == 0;
    text += "\n# provider " + n + "\nprovider_" + n + ":" + (anchored ? " &p" + n : "") + "\n";
    text += "  base_url: https://relay.example/v" + n + "   # endpoint\n";
    text += "  models: [model-a, model-b, \"model-" + n + "\"]\n";
    text += "  headers:\n    X-Client: quorvex   # who calls\n    X-Trace: 'on'\n";
    text += "  prompt: |\n    You are assistant " + n + ".\n    Be brief.\n  # prompt above\n";
    text += "  retries: 3\n";
    if (anchored) text += "same_as_" + n + ": *p" + n + "\n";
  }
  return text;
}

void BM_PatchOneKey(benchmark::State& state) {
  const std::string text = LargeConfig(256 * 1024);
  const std::vector<quorvex::edit::KV> kvs{{"model.default", "relay/other-model"}};
  for (auto _ : state) {
    auto patched = quorvex::edit::PatchYAML(text, kvs, {});
    if (!patched) state.SkipWithError(patched.error().Text().c_str());
    benchmark::DoNotOptimize(patched);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PatchOneKey)->Unit(benchmark::kMillisecond);

// For scale: reading the same file once into plain data, which an edit does twice (the file and
// its rewrite) besides building the tree.
void BM_ReadOnce(benchmark::State& state) {
  const std::string text = LargeConfig(256 * 1024);
  for (auto _ : state) {
    auto documents = quorvex::yaml::DecodeText(text);
    if (!documents) state.SkipWithError(documents.error().Text().c_str());
    benchmark::DoNotOptimize(documents);
  }
}
BENCHMARK(BM_ReadOnce)->Unit(benchmark::kMillisecond);

void BM_SetYAMLOneKey(benchmark::State& state) {
  quorvex::testsupport::TempDir dir;
  const auto path = dir / "config.yaml";
  quorvex::testsupport::WriteFileOrDie(path, LargeConfig(256 * 1024));
  int round = 0;
  for (auto _ : state) {
    // A new value each round, so that every round writes.
    auto set =
        quorvex::edit::SetYAML(path, {{"model.default", "relay/m" + std::to_string(++round)}});
    if (!set) state.SkipWithError(set.error().Text().c_str());
  }
}
BENCHMARK(BM_SetYAMLOneKey)->Unit(benchmark::kMillisecond);

}  // namespace
