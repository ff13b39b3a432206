/*
 * Starts every file's sync in one pass, then waits on each in a second pass, keeping only the
 * first failing status.
 */
#include "steady/together.h"

namespace quorvex::steady {

core::Status SyncTogether(std::span<platform::File* const> files) {
  for (platform::File* file : files) file->StartSync();
  core::Status result;
  for (platform::File* file : files) {
    if (auto synced = file->Sync(); !synced && result) result = synced;
  }
  return result;
}

}  // namespace quorvex::steady
