// What the Agents service's tests stand on: the service over the real machine, with a home, a
// Codex home and a tool search path of the test's own (set in this test process's environment,
// so that detection, the installer and the history see only the test's folders), a backup store
// over keys in memory, the shell in memory, and calls through the registry's own decoding.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/session_test_support.h"
#include "agents/manager.h"
#include "backup/store.h"
#include "core/path.h"
#include "platform/host.h"
#include "platform/process.h"
#include "proc/proc.h"
#include "services/account.h"
#include "services/agents.h"
#include "services/fake_shell.h"
#include "services/registry.h"
#include "testsupport/process_env.h"
#include "testsupport/temp_dir.h"

namespace quorvex::services::testing {

// Sets an environment variable of this test process for the life of the object.
using ScopedEnv = testsupport::ScopedProcessEnv;

// The folder of a program on the test process's own PATH; empty when it is not there.
inline std::filesystem::path ToolFolder(std::string_view name) {
  namespace fs = std::filesystem;
  const char* path = std::getenv("PATH");
  std::string list = path ? path : "";
  const char separator = platform::SystemProgramConvention().listSeparator;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(separator, start), list.size());
    const fs::path dir = core::PathFromUtf8(list.substr(start, end - start));
    start = end + 1;
    std::error_code ec;
    const fs::file_status found = fs::status(dir / core::PathFromUtf8(name), ec);
    constexpr fs::perms kRun =
        fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    if (dir.is_absolute() && fs::is_regular_file(found) &&
        (found.permissions() & kRun) != fs::perms::none) {
      return dir;
    }
  }
  return {};
}

// Installs a package of our own making globally into `prefix` with the real npm, from a tarball
// packed here (nothing is fetched): `bin` is its command, a Node.js script that prints
// "<bin> <version>" for "--version".
inline void InstallLocalPackage(const std::filesystem::path& npm, const std::filesystem::path& work,
                                const std::filesystem::path& prefix, const std::string& name,
                                const std::string& version, const std::string& bin) {
  const auto source = work / core::PathFromUtf8("package-" + bin);
  testsupport::WriteFileOrDie(source / "package.json", "{\"name\":\"" + name + "\",\"version\":\"" +
                                                           version + "\",\"bin\":{\"" + bin +
                                                           "\":\"cli.js\"}}");
  testsupport::WriteFileOrDie(source / "cli.js",
                              "#!/usr/bin/env node\nconsole.log('" + bin + " " + version + "')\n");
  auto run = [&](std::vector<std::string> args) {
    proc::Cmd cmd = proc::CurrentTools().Command(core::Context::Background(), npm.string(), args);
    cmd.dir = work;
    return cmd.RunCombined();
  };
  const proc::Outcome packed = run({"pack", "--pack-destination", work.string(), source.string()});
  ASSERT_TRUE(packed.status) << packed.out;
  std::string tarball;
  for (const auto& entry : std::filesystem::directory_iterator(work)) {
    if (entry.path().extension() == ".tgz") tarball = entry.path().string();
  }
  const proc::Outcome installed = run({"install", "-g", "--prefix", prefix.string(), "--offline",
                                       "--no-audit", "--no-fund", tarball});
  ASSERT_TRUE(installed.status) << installed.out;
  std::filesystem::remove(core::PathFromUtf8(tarball));
}

// Backup keys in memory that can be made unreadable, so that no entry can be saved.
class Keys final : public backup::KeyStore {
 public:
  core::Result<std::optional<std::string>> Load() override {
    if (broken) return std::unexpected(core::Error("keyring locked"));
    return key;
  }
  core::Status Save(std::string_view k) override {
    if (broken) return std::unexpected(core::Error("keyring locked"));
    key = std::string(k);
    return core::Ok();
  }
  std::optional<std::string> key;
  bool broken = false;
};

class AgentsBed {
 public:
  // The tool search path starts empty.
  // The home and the two data folders are named by the variables this system reads them from.
  AgentsBed()
      : home_(Windows() ? "USERPROFILE" : "HOME", core::Utf8(dir / "home")),
        config_(Windows() ? "APPDATA" : "XDG_CONFIG_HOME", core::Utf8(dir / "home/.config")),
        data_(Windows() ? "LOCALAPPDATA" : "XDG_DATA_HOME", core::Utf8(dir / "home/.local/share")),
        codexHome_("CODEX_HOME", core::Utf8(dir / "home/.codex")),
        npmCache_("npm_config_cache", core::Utf8(dir / "npm-cache")),
        notifier_("npm_config_update_notifier", "false") {
    path_.emplace("PATH", "");
    std::filesystem::create_directories(dir / "home/.codex");
    proc::Reset();
    auto made = account::NewSession("http://127.0.0.1:9", "http://127.0.0.1:9", tokens);
    EXPECT_TRUE(made);
    session = std::move(*made);
    backups = std::make_shared<backup::Store>(dir / "backups", keys);
    account = std::make_unique<Account>(*session, shell);
    catalog::Client gateway;
    gateway.api = "http://127.0.0.1:9";
    agents = std::make_unique<Agents>(*account, gateway, backups,
                                      std::make_shared<agents::Manager>(backups), shell);
    agents->Register(registry);
  }
  ~AgentsBed() { proc::Reset(); }

  // The tool search folders, in order.
  void SetPath(const std::vector<std::filesystem::path>& path) {
    const std::string separator(1, platform::SystemProgramConvention().listSeparator);
    std::string joined;
    for (const auto& p : path) joined += (joined.empty() ? "" : separator) + core::Utf8(p);
    // The first value is put back before the new one is set, so the bed's end restores ours.
    path_.reset();
    path_.emplace("PATH", joined);
    proc::Reset();
  }

  core::Result<std::string> Call(std::string_view method, std::string_view args = "[]",
                                 const core::Context& ctx = core::Context::Background()) {
    return registry.Call(ctx, CallName("Agents", method), args);
  }
  // The answer's text, or "error: " and the error's.
  std::string Text(std::string_view method, std::string_view args = "[]",
                   const core::Context& ctx = core::Context::Background()) {
    auto r = Call(method, args, ctx);
    return r ? *r : "error: " + r.error().Text();
  }
  // The data of the events of that name, in order.
  std::vector<std::string> Events(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& e : shell.Events()) {
      if (e.name == name) out.push_back(e.data);
    }
    return out;
  }

  testsupport::TempDir dir;

 private:
  static bool Windows() { return platform::ThisSystem() == platform::System::kWindows; }

  ScopedEnv home_, config_, data_, codexHome_, npmCache_, notifier_;
  std::optional<ScopedEnv> path_;

 public:
  account::testing::MemoryTokenStore tokens;
  std::unique_ptr<account::Session> session;
  Keys keys;
  std::shared_ptr<backup::Store> backups;
  FakeShell shell;
  std::unique_ptr<Account> account;
  std::unique_ptr<Agents> agents;
  Registry registry;
};

}  // namespace quorvex::services::testing
