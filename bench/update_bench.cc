// The self-update's download: an asset streamed from a local server to disk while its digest is
// computed (the release's own size bound is 256 MiB, so the stream must keep up and never hold
// the asset in memory), and the checksum list's parse.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "crypto/sha256.h"
#include "netx/client.h"
#include "testsupport/fake_relay.h"
#include "testsupport/temp_dir.h"
#include "update/client.h"

namespace quorvex::update {
namespace {

void BM_DownloadAsset(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0)) << 20;
  testsupport::FakeRelay relay;
  const std::string asset(size, 'q');
  relay.Handle("GET", "/d/0.1.11/asset", [&](const testsupport::FakeRelay::Request&) {
    return testsupport::FakeRelay::Reply{.body = asset, .contentType = "application/octet-stream"};
  });
  netx::StandardTransport transport;
  netx::ScopedSharedTransport shared(transport);
  const Client client{.Base = relay.Origin() + "/d/", .Version = "0.1.10"};
  const Release release{.version = "0.1.11",
                        .size = static_cast<std::int64_t>(size),
                        .name = "asset",
                        .hash = crypto::Sha256(asset)};
  testsupport::TempDir dir;
  int n = 0;
  for (auto _ : state) {
    const std::filesystem::path to = dir / std::to_string(n++);
    if (auto got = detail::download(client, core::Context::Background(), release, to); !got) {
      state.SkipWithError(got.error().Text().c_str());
      break;
    }
    std::filesystem::remove(to);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_DownloadAsset)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

// The transport alone over the same exchange, for comparison: what the download adds is the
// file and the digest.
void BM_TransportOnly(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0)) << 20;
  testsupport::FakeRelay relay;
  const std::string asset(size, 'q');
  relay.Handle("GET", "/d/asset", [&](const testsupport::FakeRelay::Request&) {
    return testsupport::FakeRelay::Reply{.body = asset, .contentType = "application/octet-stream"};
  });
  netx::StandardTransport transport;
  netx::HttpClient http(transport);
  for (auto _ : state) {
    auto r =
        http.Do(netx::NewRequest(core::Context::Background(), "GET", relay.Origin() + "/d/asset"));
    if (!r) {
      state.SkipWithError(r.error().Text().c_str());
      break;
    }
    benchmark::DoNotOptimize(netx::ReadBody(*r->body, size + 1));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_TransportOnly)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParseSums(benchmark::State& state) {
  std::string sums;
  for (int i = 0; i < 200; ++i) {
    sums += crypto::Sha256Hex(std::to_string(i)) + "  quorvex-toolkit-" + std::to_string(i) + "\n";
  }
  for (auto _ : state) benchmark::DoNotOptimize(detail::parseSums(sums));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sums.size()));
}
BENCHMARK(BM_ParseSums);

}  // namespace
}  // namespace quorvex::update
