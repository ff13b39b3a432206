// The program's data directory (backups, records, ownership files) and its JSON reader.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error.h"
#include "json/value.h"
#include "platform/environment.h"

namespace quorvex::appdata {

// When set and not empty, the data directory, taken as it is.
inline constexpr std::string_view kDataVariable = "QUORVEX_TOOLKIT_DATA";
// The data directory's name inside the user's roaming configuration folder.
inline constexpr std::string_view kFolderName = "Quorvex Toolkit";

// The data directory; it is not created here (the first write into it does that). Fails only
// when the user's configuration folder cannot be found.
core::Result<std::filesystem::path> Dir(
    const platform::Environment& env = platform::SystemEnvironment(),
    const platform::Folders& folders = platform::SystemFolders());

// Makes `dir` (the data directory, or a folder of the program's own inside it) a private folder
// of the user: created with permission bits 0700, and an existing one, as earlier versions made
// it, loses its group and other access. Which clients a user connected, and with which key, is
// nobody else's business.
core::Status MakePrivateDir(const std::filesystem::path& dir);

// The data directory's file `name` decoded as JSON; nothing (and no error) when the file does
// not exist. Errors of Dir, of reading and of decoding are returned unchanged.
core::Result<std::optional<json::Value>> LoadJSON(
    std::string_view name, const platform::Environment& env = platform::SystemEnvironment(),
    const platform::Folders& folders = platform::SystemFolders());

}  // namespace quorvex::appdata
