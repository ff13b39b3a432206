// Uninstalling a client's command-line tool: planned first as a `Removal` (the commands to run,
// the launcher files to delete, or the reason it cannot be removed from here), shown to the
// user, planned again on confirmation and carried out only when both plans are the same.
//
// Carrying out proves first that every file the plan looked at is exactly as it was, then runs
// the commands in order, then removes the launcher files in two phases: each is renamed to a
// staging name in its own folder, and only when all are renamed are the staged names deleted; a
// failure before the last rename puts every renamed file back. Renames and checks go through
// the folder that was recorded at planning time, opened once, so an entry swapped in between
// is never acted on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/context.h"
#include "core/error.h"
#include "core/random.h"
#include "install/plans.h"
#include "install/runner.h"
#include "json/value.h"
#include "platform/dirhandle.h"
#include "platform/environment.h"
#include "platform/fs.h"
#include "proc/proc.h"

namespace quorvex::uninstall {

// "安装位置或内容已变更，请重新预览卸载": a stamped file is no longer as planned. By identity.
extern const core::Error ErrInstallChanged;

// The observed state of one entry, taken without following a link at its last element.
struct FileStamp {
  std::string Path;
  // All links resolved; empty for a dangling link.
  std::string Real;
  // The entry's folder, all links resolved, and that folder's identity.
  std::string Parent;
  platform::FileIdentity ParentIdentity;
  platform::FileType Type = platform::FileType::kOther;
  std::int64_t Size = 0;
  std::uint32_t Mode = 0;
  core::TimePoint Modified;
  bool operator==(const FileStamp&) const = default;
};

struct Removal {
  // The command path that detection found, as given.
  std::string Path;
  // Run in order, all of them.
  std::vector<install::Step> Steps;
  // Launcher files removed after the steps.
  std::vector<std::string> Files;
  // Set when this installation is not removed here: what the user should do instead.
  std::string Reason;
  // Not shown to the user: `Path` resolved, the entries the removal relies on, and the Hermes
  // home whose caches may be cleaned afterwards.
  std::string Real;
  std::vector<FileStamp> Checks;
  std::string CleanupHome;
  // Every field equal, the internal ones included.
  bool operator==(const Removal&) const = default;
};

// "path", and "steps", "files", "reason" when not empty.
json::Value ToJSON(const Removal& removal);

// The folders offered for deletion after a Hermes uninstall.
struct CleanupDirectory {
  std::string Path;
  // Total size of the regular files below; nothing when it could not be measured.
  std::optional<std::int64_t> Bytes;
  platform::FileIdentity Info;
  bool operator==(const CleanupDirectory&) const = default;
};

struct HermesCleanup {
  // "tools", "installs", "cache", those that exist as real folders.
  std::vector<CleanupDirectory> Directories;
  // Not shown: the resolved home, its identity, and this installation's folder under
  // "installs".
  std::string Home;
  platform::FileIdentity HomeInfo;
  std::string InstallKey;
  bool operator==(const HermesCleanup&) const = default;
};

struct CleanupResult {
  std::optional<std::uint64_t> FreedBytes;
  std::vector<std::string> Failed;
  bool operator==(const CleanupResult&) const = default;
};

json::Value ToJSON(const CleanupDirectory& dir);
// "directories" (null when empty).
json::Value ToJSON(const HermesCleanup& cleanup);
// "freedBytes" when measured, "failed" when not empty.
json::Value ToJSON(const CleanupResult& result);

// What the user previewed before confirming an uninstall, and the options they confirmed.
struct Confirmation {
  const Removal& previewed;
  bool cleanupOffered = false;
  // The configuration file offered for deletion (its cleaned path); none when none was offered.
  std::optional<std::string> previewedConfig;
  bool cleanup = false;
  bool deleteConfig = false;
};

// Whether the options ask only for what the preview offered.
bool AsksOnlyWhatWasOffered(const Confirmation& confirmed);

// The removal to carry out: `now`, planned again from what detection finds now (with its
// configuration file at `configNow`), when it is the previewed one. ErrInstallChanged when it
// is not, or the configuration file to delete is another one now; the plan's reason as the
// error when it removes nothing here.
core::Result<Removal> StillAsPreviewed(const Confirmation& confirmed, Removal now,
                                       std::string_view configNow);

class Uninstaller {
 public:
  // `host` chooses the installation layouts: Windows' (".exe" launchers, ".cmd" shims, npm's
  // prefix folder holding node_modules) or Linux's (npm's "bin" and "lib/node_modules").
  Uninstaller(proc::Tools& tools, const platform::Folders& folders,
              platform::Directories& directories, core::Random& random,
              install::Host host = install::SystemHost());

  // Never fails: what cannot be handled ends up in `Reason`.
  Removal Plan(std::string_view clientID, std::string_view command,
               std::string_view configPath) const;
  // Carries the removal out, reporting each step's start and end through `emit`.
  core::Status Uninstall(const core::Context& ctx, const Removal& removal,
                         const install::EventSink& emit) const;

  // Deletes the launcher files that a removal cut short (by a crash between its renames and its
  // deletions) left under their staging names in the native launchers' folders of the home.
  // The next removal of a client does the same in the folders of its launchers. Never fails.
  void SweepStaged() const;

  // The Hermes caches offered for deletion with a removal that has a clean-up home.
  std::optional<HermesCleanup> CleanupPreview(const core::Context& ctx,
                                              const Removal& removal) const;
  // Deletes the previewed folders once the command is gone and the home is still the same.
  CleanupResult Cleanup(const core::Context& ctx, const HermesCleanup& cleanup,
                        std::string_view command) const;

  // The Hermes home whose caches may be cleaned: Hermes's own default folder
  // (platform::HermesDefaultHome).
  std::string DefaultHermesCleanupHome() const;

  // Path comparisons: byte equality, and on Windows also the same name as the system compares
  // names (without regard to letter case).
  bool SamePath(std::string_view a, std::string_view b) const;

 private:
  struct Planning;
  core::Status RemoveNative(const core::Context& ctx, const Removal& removal) const;

  proc::Tools& tools_;
  const platform::Folders& folders_;
  platform::Directories& directories_;
  core::Random& random_;
  const install::Host host_;
};

namespace detail {
// `p` lies strictly inside `dir`, lexically.
bool InDir(const std::filesystem::path& dir, const std::filesystem::path& p);
std::optional<FileStamp> Stamp(const std::filesystem::path& path);
install::Step RemovalStep(std::string label, std::string program, std::vector<std::string> args);
bool VersionName(std::string_view name);
bool GrokDownloadName(std::string_view name);
bool IdenticalFile(const std::filesystem::path& a, const std::filesystem::path& b);
// The total size of the regular files below `home`'s folder `name`, links and other file
// systems left out; nothing when any part cannot be read or the context ends.
std::optional<std::int64_t> DirectoryBytes(const core::Context& ctx, platform::Directory& home,
                                           std::string_view name);
}  // namespace detail

}  // namespace quorvex::uninstall
