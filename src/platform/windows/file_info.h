// What the system says of an open file or folder, shared by the file system and the folder
// handles.
#pragma once

#include <windows.h>

#include <filesystem>

#include "platform/fs.h"

namespace quorvex::platform::windows {

// The file or folder open as `handle` (`path` names it in errors). A symbolic link or junction
// opened itself is a link; other reparse points (cloud files, deduplicated files) are the files
// they stand for.
core::Result<FileInfo> InfoOf(HANDLE handle, const std::filesystem::path& path);

}  // namespace quorvex::platform::windows
