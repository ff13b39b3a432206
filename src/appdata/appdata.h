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

// The folder for what the program keeps on this computer only and no roaming profile should
// carry (the web view's profile and caches): kFolderName in the user's local application data,
// or the data directory itself when the variable names one. Fails only when the user's local
// application data folder cannot be found.
core::Result<std::filesystem::path> LocalDir(
    const platform::Environment& env = platform::SystemEnvironment(),
    const platform::Folders& folders = platform::SystemFolders());

// What MakePrivateDir may do to a folder that is already there.
enum class Existing {
  // The program's own (its default data directory, a folder of its own inside the data
  // directory): a real folder that earlier versions left open to others loses its group and
  // other access.
  kTighten,
  // The user's (a data directory that the variable names): it may be shared with others (a
  // 1777 folder) or reached through a link, so it is never changed, and used only when nobody
  // else may enter it already.
  kKeep,
};

// How the data directory that Dir finds is treated when it exists: kKeep when the variable
// names it, kTighten for the default one.
Existing DataDirExisting(const platform::Environment& env = platform::SystemEnvironment());

// Makes `dir` a private folder of the user: a missing one is created with permission bits
// 0700 (with its parents), and one that exists is treated as `existing` says; a folder open to
// others that may not be tightened is refused with an error that says so, and nothing is
// changed. Which clients a user connected, and with which key, is nobody else's business.
core::Status MakePrivateDir(const std::filesystem::path& dir,
                            Existing existing = Existing::kTighten);

// The data directory's file `name` decoded as JSON; nothing (and no error) when the file does
// not exist. Errors of Dir, of reading and of decoding are returned unchanged.
core::Result<std::optional<json::Value>> LoadJSON(
    std::string_view name, const platform::Environment& env = platform::SystemEnvironment(),
    const platform::Folders& folders = platform::SystemFolders());

}  // namespace quorvex::appdata
