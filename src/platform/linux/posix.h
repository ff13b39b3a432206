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

}  // namespace quorvex::platform::posix
