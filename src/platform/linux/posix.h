// What the Linux implementations of the file facilities share: file information from a stat
// and errors from errno in the file system's form.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string_view>

#include "platform/fs.h"

namespace quorvex::platform::posix {

FsErrorKind KindFor(const std::filesystem::path& path, int code);
core::Error ErrnoError(std::string_view op, const std::filesystem::path& path, int code);
FileInfo InfoOf(const struct stat& st);

// Opens `name` (relative to the folder `dirFd`, or AT_FDCWD) as a regular file with `flags`,
// returning its descriptor. The open never blocks: a FIFO or a device in a file's place is
// refused with kNotRegular, as is a folder, before a byte is read or written; `path` names it in
// errors. `stat`, when given, receives what the descriptor's file is.
core::Result<int> OpenRegular(int dirFd, const char* name, const std::filesystem::path& path,
                              int flags, mode_t mode, struct stat* stat = nullptr);

}  // namespace quorvex::platform::posix
