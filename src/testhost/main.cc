// The test host: the page's embedded tree and the real services, wired as the program wires
// them, served over HTTP on 127.0.0.1 for a browser under test. Test-only, never installed.
//
// usage: quorvex-testhost [--relay=approve|deny|unreachable] [--browser-road]
// With --relay the host runs the project's fake relay itself, whose sign-in page approves or
// denies at once; "unreachable" approves but points the account API at a closed port, so the
// code exchange fails as a network failure. Without it the relay's origins come from the
// environment as in the program. The data directory is the program's (QUORVEX_TOOLKIT_DATA).
// Prints one JSON line {"origin","token","relay"} and serves until SIGINT or SIGTERM.
//
// With --browser-road the page is served as the Windows program serves it to the user's
// browser (shell/browser_page.h), not by the host's own routes: the first line is
// {"address","relay"}, each line "open" on standard input prints the next {"address"}, and each
// address the services open in the browser is printed as {"opened"}.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "account/config.h"
#include "account/session.h"
#include "account/session_test_support.h"
#include "app/wiring.h"
#include "appdata/appdata.h"
#include "backup/memory_keys.h"
#include "core/format.h"
#include "core/random.h"
#include "json/encode.h"
#include "shell/assets.h"
#include "shell/browser_page.h"
#include "testhost/host.h"
#include "testhost/relay.h"

namespace quorvex::testhost {
namespace {

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "quorvex-testhost: %s\n", message.c_str());
  std::fflush(stderr);
  _exit(1);
}

// Ends the host without tearing the services down under a call that may still run on a worker;
// the children they run in the background (a client's version run) are ended first, as no exit
// ends them.
[[noreturn]] void End(app::Services* services) {
  if (services) services->EndChildren();
  std::fflush(stdout);
  _exit(0);
}

void PrintLine(const std::string& name, const std::string& value) {
  static std::mutex mu;
  std::lock_guard lock(mu);
  std::printf("{%s:%s}\n", json::Quote(name).c_str(), json::Quote(value).c_str());
  std::fflush(stdout);
}

// The browser road's shell: the browser is the test's, told on standard output.
class RoadShell final : public services::Shell {
 public:
  bool Exists() const override { return true; }
  core::Status OpenURL(std::string_view url) override {
    PrintLine("opened", std::string(url));
    return core::Ok();
  }
  core::Status WriteClipboard(std::string_view text) override {
    PrintLine("clipboard", std::string(text));
    return core::Ok();
  }
  void SetWindowTitle(std::string_view) override {}
  void Emit(std::string_view name, std::string_view data) override {
    if (page) page->Emit(name, data);
  }
  core::Result<std::string> ChooseFolder(std::string_view, std::string_view) override {
    return std::unexpected(core::Error("no folder picker in the test host"));
  }
  void Quit() override { End(services); }

  shell::BrowserPage* page = nullptr;
  app::Services* services = nullptr;
};

[[noreturn]] void ServeBrowserRoad(const account::Endpoints& endpoints, account::Session& session,
                                   const std::filesystem::path& dataDir, std::string relay) {
  static RoadShell shell;
  static backup::MemoryKeys backupKeys;
  static app::Services services(session, dataDir, endpoints.API, backupKeys,
                                update::ReadStartup({}), shell);
  static shell::BrowserPage page(
      services.Registry(), shell,
      {.tree = shell::EmbeddedTree(), .settingsFile = dataDir / "page-settings.json"});
  if (auto started = page.Start(); !started) Fail(started.error().Text());
  shell.page = &page;
  shell.services = &services;
  std::printf("{\"address\":%s,\"relay\":%s}\n", json::Quote(page.NextAddress()).c_str(),
              json::Quote(relay).c_str());
  std::fflush(stdout);
  // Signals stay blocked: the host ends by them, or when its standard input closes.
  std::thread([] {
    sigset_t all;
    sigemptyset(&all);
    sigaddset(&all, SIGINT);
    sigaddset(&all, SIGTERM);
    int sig = 0;
    sigwait(&all, &sig);
    End(&services);
  }).detach();
  char line[64];
  while (std::fgets(line, sizeof line, stdin)) {
    if (std::string_view(line).starts_with("open")) PrintLine("address", page.NextAddress());
  }
  End(&services);
}

int Main(int argc, char** argv) {
  std::optional<RelayMode> mode;
  bool browserRoad = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--browser-road") {
      browserRoad = true;
      continue;
    }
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
  if (browserRoad) ServeBrowserRoad(endpoints, **session, *dataDir, relay ? relay->Origin() : "");

  Host host(shell::EmbeddedTree(), core::SystemRandom().Hex(16));
  static backup::MemoryKeys backupKeys;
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
  End(&services);
}

}  // namespace
}  // namespace quorvex::testhost

int main(int argc, char** argv) { return quorvex::testhost::Main(argc, argv); }
