// A client's configuration file around its uninstall: seen at the preview, saved to the backup
// store before anything is removed, and deleted afterwards when the user asked for it.
//
// The file is read, saved and deleted only through a handle on its folder: the folder's identity
// and the file's (looked up without following a link) must still be those of the preview, and
// the bytes read are the bytes whose hash is compared, so a file or folder swapped for a link
// after the preview is refused as changed (plan::ErrFileChanged) and nothing outside is touched.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "backup/store.h"
#include "core/error.h"
#include "platform/dirhandle.h"
#include "platform/fs.h"

namespace quorvex::uninstall {

// "uninstall_backup_failed"'s cause: the backup store did not keep the file. By identity.
extern const core::Error ErrConfigBackupFailed;

// A client's configuration file as the uninstall preview saw it.
struct ConfigFile {
  // Cleaned; the only member the user interface sees ("path").
  std::string Path;
  platform::FileIdentity File;
  platform::FileIdentity Parent;
  // The lowercase hexadecimal SHA-256 of its content.
  std::string Hash;
};

// Without "." and ".." elements and without a trailing separator.
std::string CleanPath(std::string_view path);

// The file at the absolute `path` as it is now; none when it is not absolute or cannot be read.
std::optional<ConfigFile> PreviewConfig(platform::Directories& dirs, std::string_view path);

// Saves the previewed file into `store` under the client `id` (reason "uninstall"):
// plan::ErrFileChanged when it cannot be read as previewed, ErrConfigBackupFailed when the store
// fails.
core::Status BackUpConfig(platform::Directories& dirs, backup::Store& store, std::string_view id,
                          const ConfigFile& config);

// Deletes the previewed file; a file or folder that is already gone counts as deleted.
core::Status RemoveConfig(platform::Directories& dirs, const ConfigFile& config);

}  // namespace quorvex::uninstall
