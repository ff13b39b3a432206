// The long-lived services the user interface calls, made in start-up order over the account
// session and the data directory, and registered under their call names. The program and the
// test host both wire them here, so the page meets the same services in either.
#pragma once

#include <filesystem>
#include <latch>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "account/session.h"
#include "backup/key_store.h"
#include "backup/store.h"
#include "platform/filelock.h"
#include "services/account.h"
#include "services/agents.h"
#include "services/registry.h"
#include "services/shell.h"
#include "services/shortcuts.h"
#include "services/updates.h"
#include "update/startup.h"

namespace quorvex::app {

// The application's title: window, tray, shortcut.
inline constexpr std::string_view kTitle = "Quorvex 工具箱";

// The lock file in the data directory that the process owning the directory holds for its life.
inline constexpr std::string_view kOwnerLockFile = "instance.lock";

class Services {
 public:
  // `apiOrigin` is the relay's API origin for the model gateway; `startup` what this start
  // learnt of an update just installed. Everything passed in by reference must outlive this
  // object.
  Services(account::Session& session, const std::filesystem::path& dataDir,
           const std::string& apiOrigin, backup::KeyStore& backupKeys, update::Startup startup,
           services::Shell& shell);
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  // Every call waits for the start's own work (Agents::Start), which runs in the background
  // from construction on, so the window is never held up by it. That work repairs the data
  // directory's files (an apply cut short is rolled back, leftovers swept), so only a process
  // that owns the directory does it: a second start, which only hands over to the running
  // program and ends, must never roll back an apply the running one is in the middle of.
  const services::Registry& Registry() const { return registry_; }

  // Ends the child processes the services run in the background (the clients' version runs),
  // which would outlive a process that quits without tearing its objects down; the program and
  // the test host call it before they end.
  void EndChildren();

 private:
  std::shared_ptr<backup::Store> backups_;
  services::Account account_;
  services::Agents agents_;
  services::Updates updates_;
  services::Shortcuts shortcuts_;
  // The services' methods as they registered them, and the same behind the start's work.
  services::Registry own_;
  services::Registry registry_;
  std::latch started_{1};
  // The data directory's lock, held from the start's work on when this process could take it.
  std::unique_ptr<platform::LockFile> owner_;
  // Last, so that it has ended before anything it uses goes.
  std::jthread start_;
};

}  // namespace quorvex::app
