// The bridge's round trip of a trivial call: the page's message decoded, the call run on its
// own thread through the registry, its answer queued and taken by the user interface thread.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <optional>

#include "json/decode.h"
#include "json/encode.h"
#include "services/fake_shell.h"
#include "shell/bridge.h"

namespace quorvex::shell {
namespace {

struct Version {
  std::string Get() { return "0.1.10"; }
};

// The page's key, asked for as the page's script does; nothing when the bridge gives none.
std::optional<std::string> PageKey(Bridge& bridge) {
  if (!bridge.Receive("quorvex://app/", R"({"type":"hello"})")) return std::nullopt;
  const std::vector<std::string> answers = bridge.Drain();
  if (answers.size() != 1) return std::nullopt;
  auto decoded = json::Decode(answers.front());
  if (!decoded || decoded->StringOr("type") != "key") return std::nullopt;
  return decoded->StringOr("key");
}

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
  const std::optional<std::string> key = PageKey(bridge);
  if (!key) {
    state.SkipWithError("the bridge gave no key");
    return;
  }
  const std::string message = R"({"type":"call","id":1,"key":)" + json::Quote(*key) +
                              R"(,"name":"quorvex/toolkit/services.Version.Get","args":[]})";
  for (auto _ : state) {
    // A message the bridge refuses gets no answer to wait for.
    if (auto sent = bridge.Receive("quorvex://app/", message); !sent) {
      state.SkipWithError(sent.error().Text().c_str());
      break;
    }
    std::vector<std::string> answers;
    while (answers.empty()) {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return woken; });
      woken = false;
      lock.unlock();
      answers = bridge.Drain();
    }
    if (answers.front().find(R"("type":"result")") == std::string::npos) {
      state.SkipWithError(answers.front().c_str());
      break;
    }
    benchmark::DoNotOptimize(answers);
  }
}
BENCHMARK(BM_BridgeTrivialCall)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace quorvex::shell
