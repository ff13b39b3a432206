// What the clients' command-line tools answered to "--version", remembered by the identity of
// their executables in the data directory, so that a listing whose tools have not changed
// answers at once, and knows the versions also on a machine so busy that a version run would
// pass its time limit. A tool is run again only when its file changed: another path, size,
// modification time, volume or file number (an install or upgrade replaces the file). The file
// is written atomically; one that cannot be read or decoded counts as empty, never as a failure.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "platform/fs.h"

namespace quorvex::agents {

// The memory's file in the data directory.
inline constexpr std::string_view kVersionMemoryFile = "tool-versions.json";

class VersionMemory {
 public:
  // Kept in `file` (its folder is made when missing); read on first use.
  VersionMemory(platform::FileSystem& fs, std::filesystem::path file);

  // The remembered output of `executable`'s version run while the file is the one it came from;
  // else `run`'s, remembered when it succeeded. `run` is called without any lock held, so runs
  // for several tools go on side by side.
  core::Result<std::string> Output(const std::string& executable,
                                   const std::function<core::Result<std::string>()>& run);

 private:
  struct Entry {
    std::string stamp;
    std::string output;
  };

  // The executable's identity as one text; none when it cannot be looked at.
  std::optional<std::string> Stamp(const std::string& executable) const;
  void LoadOnce();
  // Writes the memory; a failure only costs the next start its shortcut.
  void Save();

  platform::FileSystem& fs_;
  const std::filesystem::path file_;
  std::mutex mu_;
  bool loaded_ = false;
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace quorvex::agents
