// The Agents service's road to connecting clients, timed as the page calls it.
//
// List with the npm clients the setup caches (~/.cache/quorvex-toolkit/clients) on the tool path
// and no desktop application: at most 1.3 times the slowest single client's detection measured
// in the same run (the detections run side by side), and under 1 s. Models, PreviewImport and
// Apply for Codex over a config.toml of 20,000 tables, the relay's answer times subtracted:
// under 50 ms; the same road into the eight file-based command-line clients at once: under
// 200 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "agents/list.h"
#include "services/connect_testing.h"
#include "testsupport/temp_dir.h"

namespace quorvex::services {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

template <class F>
double Timed(F&& f) {
  const auto start = Clock::now();
  f();
  return Millis(Clock::now() - start);
}

// The cached npm clients' commands, linked into one folder for the tool path.
int LinkCachedClients(const fs::path& bin) {
  const char* home = std::getenv("HOME");
  const fs::path cache = fs::path(home ? home : "") / ".cache/quorvex-toolkit/clients";
  fs::create_directories(bin);
  int linked = 0;
  for (const char* name : {"codex", "claude", "opencode", "pi", "grok", "openclaw", "cline"}) {
    const fs::path tool = cache / name / "node_modules/.bin" / name;
    if (!fs::exists(tool)) continue;
    fs::create_symlink(tool, bin / name);
    ++linked;
  }
  return linked;
}

void BM_ListWithTheNpmClients(benchmark::State& state) {
  testing::ConnectBed bed;
  const fs::path bin = bed.bed.dir / "bin";
  const int clients = LinkCachedClients(bin);
  if (clients == 0) {
    state.SkipWithError("no cached npm client; run scripts/setup");
    return;
  }
  bed.bed.env.Set("PATH", bin.string() + ":/usr/bin:/bin");
  bed.bed.machine.tools.Reset();
  std::vector<double> lists, slowest;
  for (auto _ : state) {
    lists.push_back(Timed([&] { benchmark::DoNotOptimize(bed.Call("List")); }));
    state.PauseTiming();
    double worst = 0;
    for (const agents::AgentPtr& agent : agents::All(bed.bed.Deps())) {
      worst = std::max(worst, Timed([&] {
                         benchmark::DoNotOptimize(agent->Detect(core::Context::Background()));
                       }));
    }
    slowest.push_back(worst);
    state.ResumeTiming();
  }
  std::ranges::sort(lists);
  std::ranges::sort(slowest);
  const double list = lists[lists.size() / 2];
  const double single = slowest[slowest.size() / 2];
  state.counters["clients"] = clients;
  state.counters["list_ms"] = list;
  state.counters["slowest_single_ms"] = single;
  state.counters["ratio"] = list / single;
}
BENCHMARK(BM_ListWithTheNpmClients)->Iterations(5)->Unit(benchmark::kMillisecond);

// A Codex configuration of the user's with `tables` profile tables.
std::string LargeCodexConfig(int tables) {
  std::string text = "model = \"o3\"\nmodel_provider = \"openai\"\n";
  for (int i = 0; i < tables; ++i) {
    text += "\n[profiles.p" + std::to_string(i) + "]\nmodel = \"gpt-" + std::to_string(i) + "\"\n";
  }
  return text;
}

// The road of Models, PreviewImport and Apply for `choices`, less the time the relay took to
// answer the key list (twice) and the model lists.
void Road(benchmark::State& state, testing::ConnectBed& bed, std::string_view choices,
          const std::function<void()>& reset) {
  std::vector<double> nets, models, previews, applies;
  catalog::Client gateway{.api = bed.relay.Origin(), .http = netx::HttpClient(bed.transport)};
  for (auto _ : state) {
    state.PauseTiming();
    reset();
    state.ResumeTiming();
    std::string selection, preview;
    models.push_back(
        Timed([&] { selection = bed.Value("Models", R"([11,"","",""])").StringOr("selection"); }));
    previews.push_back(Timed([&] {
      preview =
          bed.Value("PreviewImport", core::Sprintf("[11,%s,%s]", json::Quote(selection), choices))
              .StringOr("id");
    }));
    applies.push_back(Timed(
        [&] { benchmark::DoNotOptimize(bed.Call("Apply", "[" + json::Quote(preview) + "]")); }));
    state.PauseTiming();
    const double keys = Timed([&] { (void)bed.account->Keys(core::Context::Background()); });
    const double lists =
        Timed([&] { (void)gateway.Fetch(core::Context::Background(), testing::kGood, ""); });
    nets.push_back(models.back() + previews.back() + applies.back() - 2 * keys - lists);
    state.ResumeTiming();
  }
  auto median = [](std::vector<double> v) {
    std::ranges::sort(v);
    return v[v.size() / 2];
  };
  state.counters["net_ms"] = median(nets);
  state.counters["models_ms"] = median(models);
  state.counters["preview_ms"] = median(previews);
  state.counters["apply_ms"] = median(applies);
}

void BM_CodexImportOfALargeConfig(benchmark::State& state) {
  testing::ConnectBed bed;
  const fs::path config = bed.bed.Home() / ".codex/config.toml";
  const std::string text = LargeCodexConfig(20'000);
  Road(state, bed, R"([{"agent":"codex","model":"gpt-5.1-codex"}])",
       [&] { testsupport::WriteFileOrDie(config, text); });
  state.counters["config_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_CodexImportOfALargeConfig)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_BatchIntoTheEightFileClients(benchmark::State& state) {
  testing::ConnectBed bed;
  std::string choices = "[";
  for (const char* id :
       {"codex", "claude-code", "opencode", "pi", "grok", "hermes", "openclaw", "cline"}) {
    if (choices.size() > 1) choices += ',';
    choices += std::string(R"({"agent":")") + id + R"(","model":"gpt-5.1-codex"})";
  }
  choices += "]";
  const fs::path home = bed.bed.Home();
  Road(state, bed, choices, [&] {
    // Each round starts from a machine the toolkit never touched.
    fs::remove_all(home);
    fs::remove_all(bed.bed.DataDir());
    fs::create_directories(home);
  });
}
BENCHMARK(BM_BatchIntoTheEightFileClients)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvex::services

BENCHMARK_MAIN();
