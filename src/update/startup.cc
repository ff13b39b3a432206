/*
 * Interprets the command line of the first start after an update and sweeps finished work
 * directories beside the executable. ReadStartup accepts only a ready or rollback flag followed by
 * one work directory that validWork accepts for the current executable; anything else gives an
 * ordinary Startup. Ready writes the app.ready marker only after a successful update. It then
 * hands cleanupCompleted to the System's background runner, which calls Pass once, or repeatedly
 * with pauses.
 */
#include "update/startup.h"

#include "core/context.h"
#include "core/path.h"
#include "plan/tree.h"
#include "platform/fs.h"
#include "update/handover.h"

namespace quorvex::update {
namespace {

// One sweep over the executable's folder.
void Pass(const std::filesystem::path& exe) {
  platform::FileSystem& fs = platform::Fs();
  const std::filesystem::path folder = exe.parent_path();
  auto entries = fs.ReadDir(folder);
  if (!entries) return;  // nothing to see is nothing to remove
  for (const platform::DirEntry& entry : *entries) {
    // Skips entries without file information as well as anything that is not a directory.
    if (!entry.info || !entry.info->IsDir()) continue;
    const std::filesystem::path work = folder / core::PathFromUtf8(entry.name);
    if (!detail::validWork(work, exe)) continue;
    auto completed = fs.Lstat(work / core::PathFromUtf8(kCompleted));
    // Lstat is used, so a completed marker that is a link or a folder does not qualify.
    if (!completed || !completed->IsRegular()) continue;
    // A helper still running keeps its copy on Windows; try again on the next pass.
    if (auto helper = fs.Remove(work / core::PathFromUtf8(detail::helperName(exe)));
        !helper && !platform::IsNotFound(helper.error())) {
      continue;
    }
    // A partial tree removal may delete the completed marker too; writing it again keeps the
    // directory eligible for a later sweep.
    if (!plan::RemoveTree(work))
      (void)detail::writeMarker(work / core::PathFromUtf8(kCompleted), "");  // next time
  }
}

}  // namespace

Startup ReadStartup(std::span<const std::string> args, const System& system) {
  Startup startup;
  startup.system_ = system;
  // Needs exactly two arguments, the first being one of the two flags; the helper's own flag, for
  // example, gives an ordinary start.
  if (args.size() != 2 || (args[0] != kReadyFlag && args[0] != kRollbackFlag)) return startup;
  auto exe = detail::currentLocation(system, system.OS());
  if (!exe || !detail::validWork(core::PathFromUtf8(args[1]), *exe)) return startup;
  startup.jobDir_ = args[1];
  startup.rolledBack_ = args[0] == kRollbackFlag;
  return startup;
}

core::Status Startup::Ready(std::string_view version) const {
  if (!jobDir_.empty() && !rolledBack_) {
    if (auto written = detail::writeMarker(
            core::PathFromUtf8(jobDir_) / core::PathFromUtf8(kAppReady), version);
        !written) {
      return written;
    }
  }
  // After an update or a rollback the sweep repeats; an ordinary start sweeps once.
  const bool repeat = !jobDir_.empty();
  // The lambda captures a copy of system_, so the task does not depend on this Startup staying
  // alive.
  system_.Background([system = system_, repeat] { detail::cleanupCompleted(system, repeat); });
  return core::Ok();
}

namespace detail {

void cleanupCompleted(const System& system, bool repeat) {
  auto exe = currentLocation(system, system.OS());
  if (!exe) return;
  // With the default timings, a repeated sweep makes 10 passes with a 500 ms pause after each,
  // about 5 s in all; otherwise it makes one pass with no pause.
  const int passes = repeat ? system.timings.sweepPasses : 1;
  for (int i = 0; i < passes; ++i) {
    Pass(*exe);
    if (repeat) {
      (void)core::Sleep(core::Context::Background(), system.Clock(), system.timings.sweepPause);
    }
  }
}

}  // namespace detail
}  // namespace quorvex::update
