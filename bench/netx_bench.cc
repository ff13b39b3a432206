// The transport's own cost: sequential requests over one pooled connection to a local server
// (the client's share should stay under 100 µs a request), and how fast a cancelled request
// gives its caller back (within 5 ms).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "netx/client.h"
#include "testsupport/fake_relay.h"

namespace quorvex::netx {
namespace {

using namespace std::chrono_literals;

CurlOptions Direct() {
  return CurlOptions{
      .proxy = [](const URL&) -> core::Result<std::optional<URL>> { return std::nullopt; }};
}

void BM_SequentialRequestsOnePooledConnection(benchmark::State& state) {
  testsupport::FakeRelay relay;
  relay.Handle("GET", "/ping", [](const testsupport::FakeRelay::Request&) {
    return testsupport::FakeRelay::Reply{.body = R"({"code":0,"data":{}})"};
  });
  CurlTransport transport(Direct());
  HttpClient client(transport, 10s);
  const std::string url = relay.Origin() + "/ping";
  for (auto _ : state) {
    auto resp = client.Do(NewRequest(core::Context::Background(), "GET", url));
    if (!resp) {
      state.SkipWithError(resp.error().Text().c_str());
      break;
    }
    benchmark::DoNotOptimize(ReadBody(*resp->body, 1024));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SequentialRequestsOnePooledConnection)
    ->Iterations(1000)
    ->Unit(benchmark::kMicrosecond);

// Accepts connections and never answers.
class MuteServer {
 public:
  MuteServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd_, 512);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~MuteServer() { close(fd_); }
  std::string Origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

void BM_CancelledRequestReturns(benchmark::State& state) {
  MuteServer server;
  CurlTransport transport(Direct());
  for (auto _ : state) {
    auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
    auto pending = std::async(std::launch::async, [&transport, ctx = ctx, &server] {
      return transport.RoundTrip(NewRequest(ctx, "GET", server.Origin() + "/"));
    });
    // Give the request time to be on the wire and waiting for its answer.
    std::this_thread::sleep_for(2ms);
    const auto start = std::chrono::steady_clock::now();
    cancel();
    auto result = pending.get();
    const auto took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(took).count());
    if (result) state.SkipWithError("the request was answered");
  }
}
BENCHMARK(BM_CancelledRequestReturns)
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvex::netx
