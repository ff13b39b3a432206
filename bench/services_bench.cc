// One call through the services' registry as the page makes it: the argument array decoded,
// the method run, a 200-key overview encoded as the answer.
#include <benchmark/benchmark.h>

#include "json/decode.h"
#include "services/account.h"
#include "services/registry.h"

namespace quorvex::services {
namespace {

// Serves the registry one fixed overview, built once in the constructor, so each call measures
// decoding, dispatch and encoding rather than data gathering.
class Source {
 public:
  Source() {
    overview_ = {.UserID = 7, .Email = "ann@example.com", .Username = "ann", .Balance = 12.5};
    // The keys vary per index: IDs run 1000 to 1199, Only is "codex" on odd i, and GroupID is 3
    // except when i is a multiple of 3, e.g. i=0 has none and i=1 has 3.
    for (int i = 0; i < 200; ++i) {
      overview_.Keys.push_back({.ID = 1000 + i,
                                .Name = "key & name " + std::to_string(i),
                                .Group = "默认",
                                .Platform = "openai",
                                .Tail = "ab12",
                                .Status = "active",
                                .Only = i % 2 ? "codex" : "",
                                .GroupID = i % 3 ? std::optional<std::int64_t>(3) : std::nullopt,
                                .Quota = 10.5,
                                .ExpiresAt = account::DateTime{2027, 1, 2, 3, 4, 5, 250'000'000}});
    }
  }
  // Returns the stored overview by value, so every call encodes the same 200 keys; the context is
  // not used.
  core::Result<services::Overview> Overview(const core::Context&) { return overview_; }

 private:
  services::Overview overview_;
};

void BM_RegistryOverview200Keys(benchmark::State& state) {
  Source source;
  Registry registry;
  // The registry calls Overview on this source object, so source must stay alive for as long as
  // registry is called.
  registry.Bind("Account", "Overview", source, &Source::Overview);
  // Computed once outside the loop, so the timed loop covers only the call.
  const std::string name = CallName("Account", "Overview");
  const auto ctx = core::Context::Background();
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Overview takes no arguments beyond the context, hence the empty argument array.
    auto answer = registry.Call(ctx, name, "[]");
    bytes = answer->size();
    benchmark::DoNotOptimize(answer);
  }
  // Reports the size of the last answer, which is the same on every iteration because the overview
  // never changes.
  state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RegistryOverview200Keys)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvex::services
