// Version checks: thirteen clients checked at once against feeds on a local server, and
// answers from the warm cache.
#include <benchmark/benchmark.h>

#include <future>
#include <vector>

#include "testsupport/fake_relay.h"
#include "versions/checker.h"

namespace quorvex::versions {
namespace {

struct Client {
  std::string id, method;
};

// Thirteen checks, each with a feed of its own; the two of OpenCode 1.0.0 see a new major line
// and offer nothing, so eleven of a set offer 9.0.0.
const std::vector<Client> kClients = {
    {"codex", "npm"},       {"claude-code", "npm"}, {"opencode", "npm"}, {"pi", "npm"},
    {"codebuddy", "npm"},   {"cline", "npm"},       {"grok", "npm"},     {"openclaw", "npm"},
    {"codex", "native"},    {"hermes", "native"},   {"grok", "native"},  {"claude-code", "native"},
    {"opencode", "native"},
};

struct Feeds {
  Feeds() {
    const std::string o = relay.Origin();
    options.feeds = {o + "/npm",  o + "/mirror",    o + "/gh",    o + "/store",
                     o + "/grok", o + "/artifacts", o + "/claude"};
    options.transport = &transport;
    for (const std::string name :
         {"@openai%2fcodex", "@anthropic-ai%2fclaude-code", "opencode-ai",
          "@earendil-works%2fpi-coding-agent", "@tencent-ai%2fcodebuddy-code", "cline",
          "@xai-official%2fgrok", "openclaw", "@opencode%2fcli"}) {
      relay.Handle("GET", "/npm/-/package/" + name + "/dist-tags", [](const auto&) {
        return testsupport::FakeRelay::Reply{.body = R"({"latest":"9.0.0"})"};
      });
    }
    for (const auto& [repo, tag] : {std::pair{"openai/codex", "rust-v9.0.0"},
                                    std::pair{"NousResearch/hermes-agent", "v9.0.0"}}) {
      relay.Handle(
          "GET", std::string("/gh/repos/") + repo + "/releases/latest", [tag](const auto&) {
            return testsupport::FakeRelay::Reply{.body =
                                                     std::string(R"({"tag_name":")") + tag + "\"}"};
          });
    }
    for (const std::string pointer : {"/grok/cli/stable", "/claude/claude-code-releases/latest"}) {
      relay.Handle("GET", pointer, [](const auto&) {
        return testsupport::FakeRelay::Reply{.body = "9.0.0", .contentType = "text/plain"};
      });
    }
  }

  std::vector<VersionStatus> CheckAll(VersionChecker& checker) {
    std::vector<std::future<VersionStatus>> checks;
    for (const Client& c : kClients) {
      checks.push_back(std::async(std::launch::async, [&checker, &c] {
        return checker.Check(core::Context::Background(), c.id, c.method, "/usr/bin/x", "1.0.0",
                             "");
      }));
    }
    std::vector<VersionStatus> out;
    for (auto& check : checks) out.push_back(check.get());
    return out;
  }

  testsupport::FakeRelay relay;
  netx::StandardTransport transport;
  CheckerOptions options;
};

void BM_ThirteenConcurrentChecksFromALocalServer(benchmark::State& state) {
  Feeds feeds;
  // The test server's listen queue is short: thirteen connections opened at once may have
  // one retried by the kernel a second later. Open them before measuring, as a running
  // program has them in its pool.
  {
    VersionChecker warm(feeds.options);
    (void)feeds.CheckAll(warm);
  }
  std::size_t offered = 0;
  for (auto _ : state) {
    VersionChecker checker(feeds.options);
    for (const auto& status : feeds.CheckAll(checker)) offered += !status.Latest.empty();
  }
  state.counters["offered_per_set"] =
      static_cast<double>(offered) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ThirteenConcurrentChecksFromALocalServer)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_CheckFromTheWarmCache(benchmark::State& state) {
  Feeds feeds;
  VersionChecker checker(feeds.options);
  (void)feeds.CheckAll(checker);  // fills the cache; the answers are measured below
  std::size_t i = 0;
  for (auto _ : state) {
    const Client& c = kClients[i++ % kClients.size()];
    benchmark::DoNotOptimize(
        checker.Check(core::Context::Background(), c.id, c.method, "/usr/bin/x", "1.0.0", ""));
  }
}
BENCHMARK(BM_CheckFromTheWarmCache)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvex::versions
