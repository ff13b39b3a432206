/*
 * Encodes the two records the user interface receives and implements the Updates service on top of
 * the update client and startup. Check stores its result under mu_, and Install compares against
 * that stored copy, so Install proceeds only for the version the latest successful check returned.
 * Install holds the operation lock it shares with the Agents service, prepares the handover within
 * ten minutes, then quits the shell on a separate thread and waits for the helper.
 */
#include "services/updates.h"

#include <chrono>
#include <utility>

#include "services/codec.h"
#include "update/handover.h"

namespace quorvex::update {

core::Status EncodeTo(std::string& out, const Release& r) {
  return services::ObjectWriter(out)
      .Member("version", r.version)
      .Member("notes", r.notes)
      .Member("size", r.size)
      .Close();
}

}  // namespace quorvex::update

namespace quorvex::services {
namespace {

using namespace std::chrono_literals;

// Bounds only Prepare; the caller's cancellation still applies through the derived context.
constexpr core::Duration kPrepareLimit = 10min;

core::Error Fail(std::string_view text) { return core::Error(std::string(text)); }

}  // namespace

core::Status EncodeTo(std::string& out, const UpdateStatus& s) {
  return ObjectWriter(out)
      .Member("version", s.Version)
      .Member("enabled", s.Enabled)
      .Member("rolledBack", s.RolledBack)
      .Close();
}

Updates::Updates(update::Client client, update::Startup startup, OperationLock& lifecycle,
                 Shell& shell)
    : client_(std::move(client)),
      startup_(std::move(startup)),
      lifecycle_(lifecycle),
      shell_(shell) {}

Updates::~Updates() = default;

UpdateStatus Updates::Status() {
  return {.Version = client_.Version,
          .Enabled = client_.Enabled(),
          .RolledBack = startup_.RolledBack()};
}

core::Status Updates::Ready() {
  // call_once makes concurrent first calls wait for the single confirmation, and every later call
  // returns the stored result.
  std::call_once(ready_, [&] { readyErr_ = startup_.Ready(client_.Version); });
  return readyErr_;
}

core::Result<std::optional<update::Release>> Updates::Check(const core::Context& ctx) {
  auto found = client_.Check(ctx);
  // A failed check leaves the remembered release as it was; a successful one replaces it, an empty
  // result included.
  if (!found) return found;
  std::lock_guard lock(mu_);
  release_ = *found;
  return found;
}

core::Status Updates::Install(const core::Context& ctx, std::string version) {
  if (!shell_.Exists()) return std::unexpected(Fail("工具箱窗口尚未就绪。"));
  // Refused while another operation holds the lifecycle lock; this hold lasts until Install
  // returns.
  auto hold = lifecycle_.TryLock(Operation::kUpdateInstall);
  if (!hold) return std::unexpected(hold.error());
  std::optional<update::Release> release;
  {
    std::lock_guard lock(mu_);
    release = release_;
  }
  if (!release || release->version != version) {
    return std::unexpected(Fail("更新信息已变化，请重新检查。"));
  }

  auto [limited, cancel] = core::Context::WithTimeout(ctx, client_.system.Clock(), kPrepareLimit);
  auto handoff = client_.Prepare(limited, *release);
  // Cancels right after Prepare, so the ten-minute limit does not cover the wait on the helper
  // below.
  cancel();
  if (!handoff) return std::unexpected(handoff.error());

  // The end of this process closes the helper's input; that is the helper's signal to start.
  quit_ = std::jthread([this] { shell_.Quit(); });
  (void)handoff->Wait();  // whatever the helper says, it ended before we did
  // Reaching this line means the helper ended before this process did, which is reported as a
  // failed restart.
  return std::unexpected(Fail("更新进程未能完成重启，请重新打开工具箱后再试。"));
}

void Updates::Register(Registry& r) {
  constexpr std::string_view s = "Updates";
  r.Bind(s, "Status", *this, &Updates::Status);
  r.Bind(s, "Ready", *this, &Updates::Ready);
  r.Bind(s, "Check", *this, &Updates::Check);
  r.Bind(s, "Install", *this, &Updates::Install);
}

}  // namespace quorvex::services
