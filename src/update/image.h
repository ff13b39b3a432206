// Whether a downloaded file is a program this machine can run: a PE image for Windows (an
// executable, not a DLL, for the build's machine), an ELF image for Linux (64-bit little-endian,
// an executable or a position-independent executable with an interpreter, for the build's
// machine; a plain shared object does not run by itself).
#pragma once

#include <filesystem>
#include <string_view>

#include "core/error.h"

namespace quorvex::update::detail {

// The leading bytes of the file that the checks read; headers beyond them count as missing.
inline constexpr std::size_t kImageHeadLimit = 64 * 1024;

// Nothing when `head` (the file's first bytes) is a runnable image for `os` and `arch`; else the
// platform's message: not an image, not runnable, another machine.
core::Status checkImage(std::string_view os, std::string_view arch, std::string_view head);

// Reads the head of the file and checks it.
core::Status checkImageFile(std::string_view os, std::string_view arch,
                            const std::filesystem::path& path);

}  // namespace quorvex::update::detail
