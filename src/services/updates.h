// The Updates service: the program's version and update state, the check of the download area,
// the install of the release that check found, and the confirmation of the first start after
// an update. It adds to the self-update only the remembered release, the services' operation
// lock and the quitting of the application.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/context.h"
#include "core/error.h"
#include "services/lifecycle.h"
#include "services/registry.h"
#include "services/shell.h"
#include "update/client.h"
#include "update/startup.h"

namespace quorvex::update {
// A release as the user interface sees it: "version", "notes", "size". Declared beside the
// record so that the registry's encoders find it.
core::Status EncodeTo(std::string& out, const Release& release);
}  // namespace quorvex::update

namespace quorvex::services {

struct UpdateStatus {
  std::string Version;
  bool Enabled = false;
  bool RolledBack = false;
};
core::Status EncodeTo(std::string& out, const UpdateStatus& status);

class Updates {
 public:
  // `lifecycle` is the Agents service's operation lock.
  Updates(update::Client client, update::Startup startup, OperationLock& lifecycle, Shell& shell);
  ~Updates();

  UpdateStatus Status();
  // Confirms this start once per process; every call answers with that one result.
  core::Status Ready();
  // Checks the download area and remembers what it found, none included.
  core::Result<std::optional<update::Release>> Check(const core::Context& ctx);
  // Installs the remembered release of this version: hands over to the helper and quits. Returns
  // only when that fails or the helper ended before this process.
  core::Status Install(const core::Context& ctx, std::string version);

  // Offers the four methods under "Updates".
  void Register(Registry& registry);

 private:
  const update::Client client_;
  const update::Startup startup_;
  OperationLock& lifecycle_;
  Shell& shell_;

  std::mutex mu_;
  std::optional<update::Release> release_;

  std::once_flag ready_;
  core::Status readyErr_;

  std::jthread quit_;
};

}  // namespace quorvex::services
