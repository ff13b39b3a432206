// The Agents service's road to connecting clients, timed as the page calls it.
//
// List with the npm clients the setup caches (~/.cache/quorvex-toolkit/clients) on the tool path
// and no desktop application. Cold (a first start: no version remembered yet): at most 1.3 times
// the slowest single client's detection measured in the same run (the detections run side by
// side). Warm (the tools' files unchanged since, their versions remembered): under 300 ms.
// Models, PreviewImport and Apply for Codex over a config.toml of 20,000 tables, the time the
// relay's exchanges were under way within those calls subtracted: under 50 ms; the same road
// into the eight file-based command-line clients at once: under 200 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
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

double Median(std::vector<double> v) {
  std::ranges::sort(v);
  return v[v.size() / 2];
}

template <class F>
double Timed(F&& f) {
  const auto start = Clock::now();
  f();
  return Millis(Clock::now() - start);
}

// The cached npm clients' commands, linked into one folder for the tool path, with the Node.js
// they run on.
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
  // OpenClaw's own Node.js (the one it needs; Debian's is older), for every client, as on a
  // machine where OpenClaw works.
  if (const fs::path node = cache / "openclaw/node_modules/.bin/node"; fs::exists(node)) {
    fs::create_symlink(node, bin / "node");
  }
  return linked;
}

void BM_ListWithTheNpmClients(benchmark::State& state) {
  std::vector<double> colds, warms, slowest;
  int clients = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Each round a first start: a data directory without remembered versions.
    testing::ConnectBed bed;
    const fs::path bin = bed.bed.dir / "bin";
    clients = LinkCachedClients(bin);
    if (clients == 0) {
      state.SkipWithError("no cached npm client; run scripts/setup");
      return;
    }
    bed.bed.env.Set("PATH", bin.string() + ":/usr/bin:/bin");
    bed.bed.machine.tools.Reset();
    state.ResumeTiming();
    colds.push_back(Timed([&] { benchmark::DoNotOptimize(bed.Call("List")); }));
    warms.push_back(Timed([&] { benchmark::DoNotOptimize(bed.Call("List")); }));
    state.PauseTiming();
    // The yardstick: each client's detection alone, its tool run (the bed's adapters remember
    // nothing).
    double worst = 0;
    for (const agents::AgentPtr& agent : agents::All(bed.bed.Deps())) {
      worst = std::max(worst, Timed([&] {
                         benchmark::DoNotOptimize(agent->Detect(core::Context::Background()));
                       }));
    }
    slowest.push_back(worst);
    state.ResumeTiming();
  }
  const double cold = Median(colds), warm = Median(warms), single = Median(slowest);
  state.counters["clients"] = clients;
  state.counters["cold_list_ms"] = cold;
  state.counters["slowest_single_ms"] = single;
  state.counters["cold_ratio"] = cold / single;
  state.counters["cold_target_ratio"] = 1.3;
  state.counters["warm_list_ms"] = warm;
  state.counters["warm_target_ms"] = 300;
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

// The road of Models, PreviewImport and Apply for `choices`, less the time the relay's exchanges
// were under way within those very calls (the key list, twice, and the model lists).
void Road(benchmark::State& state, testing::ConnectBed& bed, std::string_view choices,
          const std::function<void()>& reset) {
  std::vector<double> nets, relays, models, previews, applies;
  for (auto _ : state) {
    state.PauseTiming();
    reset();
    state.ResumeTiming();
    const auto relayBefore = bed.transport.Spent();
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
    relays.push_back(Millis(bed.transport.Spent() - relayBefore));
    nets.push_back(models.back() + previews.back() + applies.back() - relays.back());
  }
  state.counters["net_ms"] = Median(nets);
  state.counters["relay_ms"] = Median(relays);
  state.counters["models_ms"] = Median(models);
  state.counters["preview_ms"] = Median(previews);
  state.counters["apply_ms"] = Median(applies);
}

void BM_CodexImportOfALargeConfig(benchmark::State& state) {
  testing::ConnectBed bed;
  const fs::path config = bed.bed.Home() / ".codex/config.toml";
  const std::string text = LargeCodexConfig(20'000);
  Road(state, bed, R"([{"agent":"codex","model":"gpt-5.1-codex"}])",
       [&] { testsupport::WriteFileOrDie(config, text); });
  state.counters["config_bytes"] = static_cast<double>(text.size());
  state.counters["target_ms"] = 50;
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
  state.counters["target_ms"] = 200;
}
BENCHMARK(BM_BatchIntoTheEightFileClients)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvex::services

BENCHMARK_MAIN();
