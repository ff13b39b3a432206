// The model catalogs at the size of a large relay: fetching a key's 2,000-model catalog (the
// plain and the Codex list side by side) from a local relay, and building the Codex model file
// from a 1 MiB Codex list. Both should stay under 20 ms.
#include <benchmark/benchmark.h>

#include "catalog/client.h"
#include "catalog/codex_file.h"
#include "testsupport/fake_relay.h"

namespace quorvex::catalog {
namespace {

using Relay = testsupport::FakeRelay;

std::string PlainList(int count) {
  std::string out = R"({"object":"list","data":[)";
  for (int i = 0; i < count; ++i) {
    if (i) out += ',';
    out += R"({"id":"model-)" + std::to_string(i) + R"(","object":"model","display_name":"Model )" +
           std::to_string(i) + R"(","supports_1m":false,"owned_by":"quorvex"})";
  }
  return out + "]}";
}

// One Codex entry shaped like the gateway's, with its instructions and messages.
std::string CodexEntry(int i, std::size_t instructions) {
  return R"({"slug":"model-)" + std::to_string(i) + R"(","display_name":"Model )" +
         std::to_string(i) +
         R"(","description":"OpenAI GPT coding model routed through Sub2API.",)"
         R"("context_window":400000,"max_output_tokens":128000,"priority":)" +
         std::to_string(i) +
         R"(,"input_modalities":["text","image"],"supported_reasoning_levels":[)"
         R"({"effort":"low","description":"Fast"},{"effort":"high","description":"Deep"}],)"
         R"("base_instructions":"","model_messages":{"instructions_template":")" +
         std::string(instructions, 'x') + R"(","variables":{"tone":"plain"}}})";
}

std::string CodexList(int count, std::size_t instructions) {
  std::string out = R"({"models":[)";
  for (int i = 0; i < count; ++i) out += (i ? "," : "") + CodexEntry(i, instructions);
  return out + "]}";
}

// A Codex list of about `bytes`.
std::string CodexListOfSize(std::size_t bytes) {
  std::string out = R"({"models":[)";
  for (int i = 0; out.size() < bytes; ++i) out += (i ? "," : "") + CodexEntry(i, 1500);
  return out + "]}";
}

void BM_Fetch2000Models(benchmark::State& state) {
  Relay relay;
  const Relay::Reply plain{.body = PlainList(2000)};
  const Relay::Reply codex{.body = CodexList(2000, 40)};
  relay.Handle("GET", "/v1/models",
               [&](const Relay::Request& r) { return r.query.empty() ? plain : codex; });
  netx::StandardTransport transport;
  const Client client{.api = relay.Origin(), .http = netx::HttpClient(transport)};
  for (auto _ : state) {
    Fetched got = client.Fetch(core::Context::Background(), "sk-bench", "0.200.0");
    if (!got.status || got.catalog.models.size() != 2000) {
      state.SkipWithError("fetch failed");
      break;
    }
    benchmark::DoNotOptimize(got);
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(plain.body.size() + codex.body.size()));
}
BENCHMARK(BM_Fetch2000Models)->Unit(benchmark::kMillisecond);

void BM_CodexFileOfOneMiB(benchmark::State& state) {
  const std::string list = CodexListOfSize(1 << 20);
  for (auto _ : state) {
    auto file = CodexFile(list, 0);
    if (!file) {
      state.SkipWithError(file.error().Text().c_str());
      break;
    }
    benchmark::DoNotOptimize(file);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(list.size()));
}
BENCHMARK(BM_CodexFileOfOneMiB)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvex::catalog
