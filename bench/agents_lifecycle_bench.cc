// The Agents service's long operations as the page sees them.
//
// An "install" event should reach the page within 50 ms of the child's line: an installer of the
// test's prints a line with its clock every 10 ms, the service runs it under the test host, and
// a client polling the host's event stream as the page does takes the time each line arrived.
// The history preview of 1,000 session files (100 MiB in all, a twentieth of them 1 MiB, half
// compressed) should take under 1 s, with a peak of resident memory under four times the
// largest single file.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "bench/proc_status.h"
#include "history/fixture_test.h"
#include "json/decode.h"
#include "services/connect_testing.h"
#include "testhost/host.h"

namespace quorvex::services {
namespace {

namespace fs = std::filesystem;

std::int64_t NowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Each line's delay from the child's clock to the client's, in milliseconds.
std::vector<double> InstallEventDelays(int lines) {
  testing::ConnectBed bed;
  bed.SetPath({bed.dir / "bin"});
  testsupport::WriteFileOrDie(bed.dir / "bin/npm",
                              "#!/bin/sh\nPATH=/usr/bin:/bin\nfor i in $(seq " +
                                  std::to_string(lines) +
                                  "); do echo \"t $(date +%s%N)\"; sleep 0.01; done\n");
  ::chmod((bed.dir / "bin/npm").c_str(), 0755);

  // The host's own shell carries the events; the service is made over it and the bed's machine.
  testhost::Host host({}, "bench-token");
  auto agents = std::make_unique<Agents>(
      *bed.account, catalog::Client{}, bed.backups,
      std::shared_ptr<agents::Manager>(std::shared_ptr<void>(), &bed.manager), host.Shell(),
      AgentsOptions{.deps = bed.bed.Deps()});
  Registry registry;
  agents->Register(registry);
  auto port = host.Start(registry);
  if (!port) return {};
  std::thread serving([&] { host.Wait(); });
  const httplib::Headers token{{"X-Quorvex-Token", "bench-token"}};

  auto install = std::async(std::launch::async, [&] {
    httplib::Client page("127.0.0.1", *port);
    page.set_read_timeout(std::chrono::minutes(5));
    return page.Post(
        "/host/call", token,
        R"({"id":1,"name":")" + CallName("Agents", "Install") + R"(","args":["cline",false,""]})",
        "application/json");
  });
  std::vector<double> delays;
  httplib::Client events("127.0.0.1", *port);
  events.set_read_timeout(std::chrono::seconds(30));
  std::size_t after = 0;
  bool finished = false;
  while (!finished) {
    auto got = events.Get("/host/events?after=" + std::to_string(after), token);
    const std::int64_t arrived = NowNanos();
    if (!got) break;
    auto v = json::Decode(got->body);
    if (!v) break;
    after = static_cast<std::size_t>(*v->Find("next")->Integer());
    for (const json::Value& e : *v->Find("events")->AsArray()) {
      const json::Value* data = e.Find("data");
      const std::string kind = *data->Find("kind")->Get<std::string>();
      const std::string text = *data->Find("text")->Get<std::string>();
      if (kind == "line" && text.starts_with("t ")) {
        delays.push_back(static_cast<double>(arrived - std::stoll(text.substr(2))) / 1e6);
      }
      finished = finished || kind == "done" || kind == "fail";
    }
  }
  install.get();
  host.Stop();
  serving.join();
  return delays;
}

void BM_InstallEventToPage(benchmark::State& state) {
  std::vector<double> all;
  for (auto _ : state) {
    auto delays = InstallEventDelays(200);
    if (delays.size() != 200) {
      state.SkipWithError("the page did not see every line");
      return;
    }
    all.insert(all.end(), delays.begin(), delays.end());
  }
  std::sort(all.begin(), all.end());
  state.counters["median_ms"] = all[all.size() / 2];
  state.counters["p99_ms"] = all[all.size() * 99 / 100];
  state.counters["max_ms"] = all.back();
}
BENCHMARK(BM_InstallEventToPage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_HistoryPreviewThousandFiles(benchmark::State& state) {
  history::testing::CodexHome codex;
  auto& db = codex.CreateState();
  db.Exec("BEGIN");
  std::int64_t total = 0, largest = 0;
  for (int n = 1; n <= 1000; ++n) {
    const std::string id = history::testing::ThreadID(n);
    const std::size_t body = n % 20 == 0 ? (1 << 20) : (53 << 10);
    const history::Rollout r =
        codex.AddSession(id, "openai",
                         {.compressed = n % 2 == 0,
                          .folder = "sessions/2025/" + std::to_string(n % 12),
                          .body = body});
    total += static_cast<std::int64_t>(body);
    largest = std::max<std::int64_t>(largest, static_cast<std::int64_t>(body));
    db.AddRow(id, "openai", r.Path, "", codex.OldSeconds());
  }
  db.Exec("COMMIT");
  long peak = 0;
  for (auto _ : state) {
    bench::ResetPeak();
    const long resident = bench::StatusKiB("VmRSS");
    auto preview = history::Prepare(core::Context::Background(), codex.home(),
                                    history::testing::kRelay, false, codex.sys());
    peak = std::max(peak, bench::StatusKiB("VmHWM") - resident);
    if (!preview || preview->Count != 200) {
      state.SkipWithError(preview ? "unexpected counts" : preview.error().Text().c_str());
      return;
    }
  }
  state.counters["content_MiB"] = static_cast<double>(total) / (1 << 20);
  state.counters["largest_KiB"] = static_cast<double>(largest) / 1024;
  state.counters["peak_KiB"] = static_cast<double>(peak);
}
BENCHMARK(BM_HistoryPreviewThousandFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quorvex::services
