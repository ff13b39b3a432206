// The test host: the page's embedded tree and the real services, wired as the program wires
// them, served over HTTP on 127.0.0.1 for a browser under test. Test-only, never installed.
//
// usage: quorvex-testhost [--relay=approve|deny|unreachable]
// With --relay the host runs the project's fake relay itself, whose sign-in page approves or
// denies at once; "unreachable" approves but points the account API at a closed port, so the
// code exchange fails as a network failure. Without it the relay's origins come from the
// environment as in the program. The data directory is the program's (QUORVEX_TOOLKIT_DATA).
// Prints one JSON line {"origin","token","relay"} and serves until SIGINT or SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "account/config.h"
#include "account/session.h"
#include "account/session_test_support.h"
#include "app/wiring.h"
#include "appdata/appdata.h"
#include "core/format.h"
#include "core/random.h"
#include "json/encode.h"
#include "shell/assets.h"
#include "testhost/host.h"
#include "testhost/relay.h"
#include "testsupport/memory_keys.h"

namespace quorvex::testhost {
namespace {

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "quorvex-testhost: %s\n", message.c_str());
  std::fflush(stderr);
  _exit(1);
}

int Main(int argc, char** argv) {
  std::optional<RelayMode> mode;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!arg.starts_with("--relay=")) Fail(core::Sprintf("unknown argument %q", arg));
    mode = ParseRelayMode(arg.substr(8));
    if (!mode) Fail(core::Sprintf("unknown relay mode %q", arg.substr(8)));
  }
  // Signals are taken by a waiting thread, so the host's own threads never see them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  std::unique_ptr<TestRelay> relay;
  account::Endpoints endpoints = account::DefaultEndpoints();
  if (mode) {
    relay = std::make_unique<TestRelay>(*mode);
    endpoints = relay->Endpoints();
  }

  static account::testing::MemoryTokenStore tokens;
  auto session = account::NewSession(endpoints.API, endpoints.Web, tokens);
  if (!session) Fail(core::Sprintf("读取登录信息失败：%s", session.error().Text()));
  auto dataDir = appdata::Dir();
  if (!dataDir) Fail(core::Sprintf("找不到数据目录：%s", dataDir.error().Text()));

  Host host(shell::EmbeddedTree(), core::SystemRandom().Hex(16));
  static testsupport::MemoryKeys backupKeys;
  static app::Services services(**session, *dataDir, endpoints.API, backupKeys,
                                update::ReadStartup({}), host.Shell());
  auto port = host.Start(services.Registry());
  if (!port) Fail(port.error().Text());

  std::string token = host.Token();
  std::printf("{\"origin\":%s,\"token\":%s,\"relay\":%s}\n",
              json::Quote(core::Sprintf("http://127.0.0.1:%d", *port)).c_str(),
              json::Quote(token).c_str(), json::Quote(relay ? relay->Origin() : "").c_str());
  std::fflush(stdout);

  std::thread stopper([&] {
    int sig = 0;
    sigwait(&signals, &sig);
    host.Stop();
  });
  stopper.detach();
  host.Wait();
  // A call may still be running on a worker; end without tearing the services down under it.
  std::fflush(stdout);
  _exit(0);
}

}  // namespace
}  // namespace quorvex::testhost

int main(int argc, char** argv) { return quorvex::testhost::Main(argc, argv); }
