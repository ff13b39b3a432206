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

// Whether `handle` is open on a regular file: a file on a disk, neither a folder nor a named pipe,
// a console or another device, whose reads may wait for a writer that never comes. Anything
// else is refused with kNotRegular, naming `path`.
core::Status CheckRegular(HANDLE handle, const std::filesystem::path& path);

// Whether `path` names a folder. The system refuses to open one as a file with "access denied",
// which alone would pass for a file another program holds.
bool IsFolder(const std::filesystem::path& path);

}  // namespace quorvex::platform::windows
