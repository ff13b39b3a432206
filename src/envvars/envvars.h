// Environment variables of the signed-in user that override what the toolkit writes into a
// client's files (API keys, base addresses, configuration folders). They are listed for the
// client they would override, with secrets masked, and removed on request; the values are backed
// up, encrypted, before anything is removed, and the backup puts them back.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/store.h"
#include "core/error.h"
#include "json/value.h"
#include "plan/diff.h"
#include "platform/environment.h"
#include "platform/registry.h"

namespace quorvex::envvars {

// One variable as the user is shown it.
struct Var {
  std::string Name;
  // The raw value; never sent to the user interface.
  std::string Value;
  // The value as shown: secrets masked down to their last four characters.
  std::string Masked;
  // Where the variable is stored: "HKCU\Environment", or the file that assigns it.
  std::string Where;
  // The 1-based line within `Where` that assigns it; 0 for the registry.
  int Line = 0;
  // The assignment as its file has it, byte for byte (its lines with the line end that closes
  // them), so that a restore puts back the user's own line; empty for the registry. Never sent
  // to the user interface.
  std::string Text;
  // Whether the registry keeps the value as an expandable string; unknown for a file, and for a
  // backup made before this was kept (then a value that refers to other variables is taken as
  // one).
  std::optional<bool> Expands;
  bool operator==(const Var&) const = default;
};

// "name", "value" (the masked value), "where", "line".
json::Value ToJSON(const Var& var);

// Where the user's variables are kept, read and changed one variable at a time.
class UserEnvironment {
 public:
  virtual ~UserEnvironment() = default;
  // Every string-valued variable in the order the store lists them, `Masked` empty; empty when
  // the store cannot be read.
  virtual std::vector<Var> List() const = 0;
  // Removes the variable from where it was listed. One that is no longer there is not an error;
  // one listed from a place this store does not own is left alone.
  virtual core::Status Delete(const Var& var) = 0;
  // Puts the variable back where it was listed, replacing a value of that name there.
  virtual core::Status Set(const Var& var) = 0;
  // What Set writes for the variable: a file's assignment (the variable's own Text while that
  // still assigns its value, else one made from its name and value), "NAME=value" for the
  // registry.
  virtual std::string Written(const Var& var) const = 0;
  // Tells running programs that the environment changed; failures are not reported.
  virtual void Announce() = 0;
};

// HKCU\Environment in `registry`; `announce` tells running programs of a change.
std::unique_ptr<UserEnvironment> RegistryEnvironment(const platform::Registry& registry,
                                                     std::function<void()> announce);
// The assignments of the "*.conf" files of `dir` (the systemd user environment), files in the
// order of their names. Removal deletes the assignment's line and keeps every other byte.
std::unique_ptr<UserEnvironment> DirectoryEnvironment(std::filesystem::path dir);
// This system's store of the user's variables.
std::unique_ptr<UserEnvironment> SystemEnvironment(const platform::Folders& folders);

// The reason of the backup entries that removals save.
inline constexpr std::string_view kBackupReason = "env";
// The key under which a backup entry keeps the removed variables.
inline constexpr std::string_view kBackupPath = "toolkit:environment";

class Variables {
 public:
  Variables(UserEnvironment& store, backup::Store& backups) : store_(store), backups_(backups) {}

  // The variables whose names begin with one of the client's prefixes, masked.
  std::vector<Var> Conflicts(std::string_view clientID) const;
  // Saves one backup entry of the client with the variables' names and raw values, then removes
  // them; nothing is removed when the backup fails. Stops at the first failure to remove, with
  // the removals made so far kept; announces the change only after all succeeded.
  core::Status Remove(std::string_view clientID, const std::vector<Var>& vars);
  // Puts back the variables that the client's backup entry `entryID` holds.
  core::Status Restore(std::string_view clientID, std::string_view entryID);
  // Puts the variables back where they were listed and announces the change; stops at the
  // first failure.
  core::Status Put(const std::vector<Var>& vars);
  // One variable of a restore as its preview shows it, without the line end that closes it and
  // secret values masked.
  struct Restored {
    const Var* saved;
    // What stands where the variable goes now; empty when nothing does.
    std::string now;
    // What the restore writes there.
    std::string written;
    // The restore writes what stands there already.
    bool unchanged = false;
  };
  // What a restore of `saved` (as Saved gives them) writes, variable by variable.
  std::vector<Restored> Preview(const std::vector<Var>& saved) const;

 private:
  UserEnvironment& store_;
  backup::Store& backups_;
};

// The variables a removal saved in a backup entry, with raw values and masked; nothing when the
// entry holds none.
core::Result<std::optional<std::vector<Var>>> Saved(const backup::Entry& entry);

// What a restore's preview shows of one place the variables live.
struct PlacePreview {
  std::string Where;
  std::vector<plan::Line> Lines;
};
// One preview per place, in the order the variables name them: for each variable, what stands
// there now (when the restore changes it) going and what the restore writes coming, a value
// continued over several lines on as many.
std::vector<PlacePreview> PreviewByPlace(const std::vector<Variables::Restored>& restored);

namespace detail {
// The value as shown for a variable of that name.
std::string Mask(std::string_view name, std::string_view value);
}  // namespace detail

}  // namespace quorvex::envvars
