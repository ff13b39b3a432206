// The TOML editor on a Codex configuration grown large: Codex adds one trust table per project
// folder, so real files reach 20,000 tables and a megabyte.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "edit/toml.h"
#include "edit/toml_text.h"

namespace quorvex::edit {
namespace {

std::string CodexConfig() {
  std::string text =
      "# Codex settings\n"
      "model = \"gpt-5\"\n"
      "model_provider = \"quorvex\"\n"
      "approval_policy = \"on-request\"\n"
      "\n"
      "[model_providers.quorvex]\n"
      "name = \"Quorvex\"\n"
      "base_url = \"https://api.quorvex.example/v1\"\n"
      "wire_api = \"responses\"\n"
      "experimental_bearer_token = \"sk-old\"\n"
      "http_headers = { \"x-openai-actor-authorization\" = \"quorvex\" }\n"
      "\n";
  char name[64];
  for (int i = 0; i < 20000; ++i) {
    if (i % 10 == 0) text += "# trusted by the user\n";
    std::snprintf(name, sizeof name, "/home/dev/src/p%05d", i);
    text += "[projects.\"" + std::string(name) + "\"]\ntrust_level = \"trusted\"\n\n";
  }
  return text;
}

// A file in its own temporary folder, dated an hour back like a configuration at rest.
class ConfigFile {
 public:
  ConfigFile() {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() / ("toml-bench-" + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
    path_ = dir_ / "config.toml";
    std::ofstream(path_, std::ios::binary) << CodexConfig();
    std::filesystem::last_write_time(
        path_, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  }
  ~ConfigFile() { std::filesystem::remove_all(dir_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path path_;
};

// Reading, locating, splicing, validating and writing the file.
void BM_SetTOMLKeyInLargeConfig(benchmark::State& state) {
  ConfigFile file;
  int n = 0;
  for (auto _ : state) {
    auto status = SetTOMLKey(file.path(), "model_providers.quorvex", "experimental_bearer_token",
                             "sk-" + std::to_string(n++));
    if (!status) state.SkipWithError(status.error().Text().c_str());
  }
}
BENCHMARK(BM_SetTOMLKeyInLargeConfig)->Unit(benchmark::kMillisecond);

// The same edit without the file system.
void BM_SetTOMLKeyTextInLargeConfig(benchmark::State& state) {
  const std::string text = CodexConfig();
  for (auto _ : state) {
    auto edited =
        SetTOMLKeyText(text, "model_providers.quorvex", "experimental_bearer_token", "sk-new");
    if (!edited) state.SkipWithError(edited.error().Text().c_str());
    benchmark::DoNotOptimize(edited);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_SetTOMLKeyTextInLargeConfig)->Unit(benchmark::kMillisecond);

// What the Codex status asks on every refresh: answered from the memo after the first call.
void BM_GetTOMLTableOfUnchangedFile(benchmark::State& state) {
  ConfigFile file;
  for (auto _ : state) {
    auto table = GetTOMLTable(file.path(), "model_providers.quorvex");
    if (!table || !*table) state.SkipWithError("table not found");
    benchmark::DoNotOptimize(table);
  }
}
BENCHMARK(BM_GetTOMLTableOfUnchangedFile)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvex::edit
