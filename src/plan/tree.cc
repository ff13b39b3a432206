/*
 * Deletes a folder tree depth first through platform::Fs(); Lstat is used so links are removed as
 * entries, never followed, and the first failure is kept while every remaining entry is still
 * tried.
 */
#include "plan/tree.h"

#include "core/path.h"
#include "platform/fs.h"

namespace quorvex::plan {
namespace {

// Keeps `first` once it has failed, so the error returned is the earliest one.
core::Status Keep(core::Status first, core::Status next) { return first ? next : first; }

}  // namespace

core::Status RemoveTree(const std::filesystem::path& folder) {
  auto info = platform::Fs().Lstat(folder);
  if (!info) {
    if (platform::IsNotFound(info.error())) return core::Ok();
    return std::unexpected(info.error());
  }
  // Anything but a real folder, links included, is removed as a single entry.
  if (!info->IsDir()) return platform::Fs().Remove(folder);
  auto entries = platform::Fs().ReadDir(folder);
  if (!entries) return std::unexpected(entries.error());
  core::Status result;
  for (const platform::DirEntry& entry : *entries) {
    result = Keep(std::move(result), RemoveTree(folder / core::PathFromUtf8(entry.name)));
  }
  auto removed = platform::Fs().Remove(folder);
  // An entry that vanished in the meantime counts as removed.
  if (!removed && platform::IsNotFound(removed.error())) removed = core::Ok();
  return Keep(std::move(result), std::move(removed));
}

}  // namespace quorvex::plan
