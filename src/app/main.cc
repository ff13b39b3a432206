// The program's entry: wires every long-lived object in a fixed order, registers the services
// with the desktop shell, and hands control to the shell until the user quits from the tray.
// A start-up failure is written out with the local time and ends the process with status 1;
// the program's own start also shows it as a program without a console must (a message box on
// Windows). The update helper never does: it runs unseen, and its failures are its caller's.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "account/config.h"
#include "account/session.h"
#include "app/wiring.h"
#include "appdata/appdata.h"
#include "core/format.h"
#include "platform/arguments.h"
#include "platform/host.h"
#include "secret/secret.h"
#include "shell/assets.h"
#include "shell/desktop_shell.h"
#include "shell/identity.h"
#include "shell/notice_text.h"
#include "update/handover.h"
#include "update/startup.h"

namespace quorvex {
namespace {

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
  std::_Exit(status);
}

void Write(const std::string& message) {
  const std::tm local = platform::LocalTime(std::time(nullptr));
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
  std::fprintf(stderr, "%s %s\n", stamp, message.c_str());
  std::fflush(stderr);
}

[[noreturn]] void WriteOut(const std::string& message) {
  Write(message);
  End(1);
}

// A failure of the program's own start, `reason` in the user's words and `detail` in the
// system's: written out, then shown until the user dismisses it.
[[noreturn]] void Fail(std::string_view reason, std::string_view detail) {
  Write(core::Sprintf("%s：%s", reason, detail));
  shell::DesktopShell::ShowStartFailure(app::kTitle,
                                        shell::StartFailureText(app::kTitle, reason, detail));
  End(1);
}

template <class T>
T OrFail(core::Result<T> result, std::string_view reason) {
  if (!result) Fail(reason, result.error().Text());
  return std::move(*result);
}

std::string_view FileOf(std::span<const shell::Asset> tree, std::string_view path) {
  for (const shell::Asset& a : tree) {
    if (a.path == path) return a.data;
  }
  return {};
}

int Main(int argc, char** argv) {
  const std::vector<std::string> args = platform::ProgramArguments(argc, argv);
  // 1. The update helper: it opens no window, and its result ends the process.
  if (auto helped = update::RunHelper(args)) {
    if (!*helped) WriteOut(helped->error().Text());
    End(0);
  }
  // Before any thread of ours or of GTK starts (the engine's memory scavenger, started while the
  // libraries load, reads no environment).
  shell::DesktopShell::PrepareProcess();

  // 2. The embedded user interface.
  const auto tree = shell::EmbeddedTree();
  if (FileOf(tree, "index.html").empty()) {
    Fail("程序文件不完整", "embedded user interface: index.html missing");
  }

  // 3. The account session with its refresh token.
  static CredentialTokenStore tokens;
  const account::Endpoints endpoints = account::DefaultEndpoints();
  auto session =
      OrFail(account::NewSession(endpoints.API, endpoints.Web, tokens), "读取登录信息失败");

  // 4. The data directory.
  const auto dataDir = OrFail(appdata::Dir(), "找不到数据目录");
  if (auto made = appdata::MakePrivateDir(dataDir, appdata::DataDirExisting()); !made) {
    Fail("无法使用数据目录", made.error().Text());
  }

  // The shell exists from here on, so that the services can hold it; its application is made
  // only when it runs.
  static shell::DesktopShell desktop({.appID = shell::ApplicationID(QUORVEX_WEB_ORIGIN),
                                      .title = std::string(app::kTitle),
                                      .tree = tree,
                                      .icon = FileOf(tree, "mark.png"),
                                      .storage = dataDir,
                                      // Where the local application data is unknown, the data
                                      // directory serves.
                                      .local = appdata::LocalDir().value_or(dataDir)});

  // 5 to 7. The backup store, Account, the catalog client, the manager and Agents, the first
  // start after an update with the update client and Updates, then Shortcuts, registered under
  // their call names.
  static secret::BackupKeyStore backupKeys;
  static app::Services services(*session, dataDir, account::DefaultEndpoints().API, backupKeys,
                                update::ReadStartup(args), desktop);

  // 8 to 11. The application with its single-instance lock, the window, the tray, the run. Only
  // the program's name reaches the application: its arguments are ours.
  char* name[] = {argv[0], nullptr};
  const int status = desktop.Run(services.Registry(), 1, name);
  services.EndChildren();
  // The shell showed what ended it.
  if (status != 0) WriteOut(core::Sprintf("desktop shell ended with status %d", status));
  End(0);
}

}  // namespace
}  // namespace quorvex

int main(int argc, char** argv) { quorvex::Main(argc, argv); }
