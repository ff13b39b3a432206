// The program's entry: wires every long-lived object in a fixed order, registers the services
// with the desktop shell, and hands control to the shell until the user quits from the tray.
// A start-up failure is written out with the local time and ends the process with status 1.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "account/config.h"
#include "account/session.h"
#include "agents/manager.h"
#include "appdata/appdata.h"
#include "backup/store.h"
#include "catalog/client.h"
#include "core/format.h"
#include "secret/secret.h"
#include "services/account.h"
#include "services/agents.h"
#include "services/registry.h"
#include "services/shortcuts.h"
#include "shell/assets.h"
#include "shell/desktop_shell.h"
#include "shell/identity.h"

namespace quorvex {
namespace {

constexpr std::string_view kTitle = "Quorvex 工具箱";

// The session keeps its refresh token in the credential store.
class CredentialTokenStore final : public account::TokenStore {
 public:
  core::Status Clear() override { return store_.Clear(); }
  core::Result<std::string> Load() override { return store_.Load(); }
  core::Status Save(std::string_view token) override { return store_.Save(token); }

 private:
  secret::RefreshTokenStore store_;
};

// Ends the process without running static destructors: worker threads may still be inside a
// call, and the objects they use must not be torn down under them.
[[noreturn]] void End(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

[[noreturn]] void WriteOut(const std::string& message) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
  std::fprintf(stderr, "%s %s\n", stamp, message.c_str());
  End(1);
}

template <class T>
T OrWriteOut(core::Result<T> result, std::string_view pattern = "%v") {
  if (!result) WriteOut(core::Sprintf(pattern, result.error().Text()));
  return std::move(*result);
}

std::string_view FileOf(std::span<const shell::Asset> tree, std::string_view path) {
  for (const shell::Asset& a : tree) {
    if (a.path == path) return a.data;
  }
  return {};
}

int Main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // 1. The update helper comes with the self-update; a helper start never opens a window.
  if (!args.empty() && args[0] == "--quorvex-update-helper") {
    WriteOut("update helper: not available in this build");
  }

  // 2. The embedded user interface.
  const auto tree = shell::EmbeddedTree();
  if (FileOf(tree, "index.html").empty()) WriteOut("embedded user interface: index.html missing");

  // 3. The account session with its refresh token.
  static CredentialTokenStore tokens;
  const account::Endpoints endpoints = account::DefaultEndpoints();
  auto session =
      OrWriteOut(account::NewSession(endpoints.API, endpoints.Web, tokens), "读取登录信息失败：%v");

  // 4. The data directory.
  const auto dataDir = OrWriteOut(appdata::Dir(), "找不到数据目录：%v");

  // The shell exists from here on, so that the services can hold it; its application is made
  // only when it runs.
  static shell::DesktopShell desktop({.appID = shell::ApplicationID(QUORVEX_WEB_ORIGIN),
                                      .title = std::string(kTitle),
                                      .tree = tree,
                                      .icon = FileOf(tree, "mark.png"),
                                      .storage = dataDir});

  // 5. The backup store, Account, the catalog client, the manager and Agents.
  static secret::BackupKeyStore backupKeys;
  auto backups = std::make_shared<backup::Store>(dataDir / "backups", backupKeys);
  static services::Account accountService(*session, desktop);
  catalog::Client gateway;
  gateway.api = account::DefaultEndpoints().API;
  gateway.ua = "Quorvex-Toolkit/" + std::string(account::Version);
  auto manager = std::make_shared<agents::Manager>(backups);
  static services::Agents agentsService(accountService, std::move(gateway), backups, manager,
                                        desktop);

  // 7. Shortcuts.
  static services::Shortcuts shortcuts{std::string(kTitle)};

  static services::Registry registry;
  accountService.Register(registry);
  agentsService.Register(registry);
  shortcuts.Register(registry);

  // 8 to 11. The application with its single-instance lock, the window, the tray, the run. Only
  // the program's name reaches the application: its arguments are ours.
  char* name[] = {argv[0], nullptr};
  const int status = desktop.Run(registry, 1, name);
  if (status != 0) WriteOut(core::Sprintf("desktop shell ended with status %d", status));
  End(0);
}

}  // namespace
}  // namespace quorvex

int main(int argc, char** argv) { quorvex::Main(argc, argv); }
