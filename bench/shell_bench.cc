// The bridge's round trip of a trivial call: the page's message decoded, the call run on its
// own thread through the registry, its answer queued and taken by the user interface thread.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>

#include "services/fake_shell.h"
#include "shell/bridge.h"

namespace quorvex::shell {
namespace {

struct Version {
  std::string Get() { return "0.1.10"; }
};

void BM_BridgeTrivialCall(benchmark::State& state) {
  Version service;
  services::Registry registry;
  registry.Bind("Version", "Get", service, &Version::Get);
  services::FakeShell shell;
  std::mutex mu;
  std::condition_variable cv;
  bool woken = false;
  Bridge bridge(registry, shell, [&] {
    std::lock_guard lock(mu);
    woken = true;
    cv.notify_one();
  });
  const std::string message =
      R"({"type":"call","id":1,"name":"quorvex/toolkit/services.Version.Get","args":[]})";
  for (auto _ : state) {
    (void)bridge.Receive("quorvex://app/", message);
    std::vector<std::string> answers;
    while (answers.empty()) {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return woken; });
      woken = false;
      lock.unlock();
      answers = bridge.Drain();
    }
    benchmark::DoNotOptimize(answers);
  }
}
BENCHMARK(BM_BridgeTrivialCall)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace quorvex::shell
