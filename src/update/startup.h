// The first start after an update: whether this start is the new version the helper waits for
// ("--quorvex-update-ready <work>") or the old one started again after a failed update
// ("--quorvex-update-rollback <work>"), the confirmation, and the sweep of finished work
// directories beside the executable. Only directories marked "completed" (a regular file) are
// removed, and removal never follows links.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/error.h"
#include "update/system.h"

namespace quorvex::update {

class Startup {
 public:
  Startup() = default;

  // Whether this start follows a failed update.
  bool RolledBack() const { return rolledBack_; }

  // Confirms a new version to the waiting helper (writes "app.ready" holding `version`) and
  // starts the sweep in the background: ten passes after an update or a rollback, else one. Only
  // the write reports an error, and then no sweep starts.
  core::Status Ready(std::string_view version) const;

  // The work directory named on the command line; empty on an ordinary start.
  const std::string& JobDir() const { return jobDir_; }

 private:
  friend Startup ReadStartup(std::span<const std::string> args, const System& system);
  std::string jobDir_;
  bool rolledBack_ = false;
  System system_;
};

// Never fails: arguments it does not accept give an ordinary start.
Startup ReadStartup(std::span<const std::string> args, const System& system = {});

namespace detail {
// Removes the finished work directories beside the running executable: one pass, or the
// configured passes with a pause after each when `repeat` is set.
void cleanupCompleted(const System& system, bool repeat);
}  // namespace detail

}  // namespace quorvex::update
