// A home folder with the tools and folders an uninstall plan looks at, for the tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/path.h"
#include "platform/fake/environment.h"
#include "platform/fs.h"
#include "platform/host.h"
#include "platform/process.h"
#include "testsupport/fake_random.h"
#include "testsupport/temp_dir.h"
#include "uninstall/uninstall.h"

namespace quorvex::uninstall::testing {

namespace fs = std::filesystem;

inline platform::ProgramConvention WindowsConvention() {
  return {.listSeparator = ';',
          .quotedListEntries = true,
          .suffixes = {".exe", ".cmd", ".bat"},
          .needsExecutePermission = false};
}

// The launcher suffix of this system's programs: ".exe" on Windows.
inline std::string Exe() {
  return platform::ThisSystem() == platform::System::kWindows ? ".exe" : "";
}

// A path as the planner reports it: the system's own separators (the tests join "a/b" names).
inline std::string Text(fs::path path) { return core::Utf8(path.make_preferred()); }

// Files are made with their folders; executables get their execute bits.
inline void Make(const fs::path& path, const std::string& content = "x", bool exec = true) {
  testsupport::WriteFileOrDie(path, content);
  if (exec) fs::permissions(path, fs::perms::owner_all | fs::perms::group_read);
}

inline void Link(const fs::path& target, const fs::path& link) {
  fs::create_directories(link.parent_path());
  fs::create_symlink(target, link);
}

class Bed {
 public:
  // `homeName` (UTF-8) names the home folder inside the bed.
  explicit Bed(install::Host host = install::SystemHost(),
               platform::Directories& dirs = platform::SystemDirectories(),
               std::string_view homeName = "home")
      : host_(host),
        folders_(root_ / core::PathFromUtf8(homeName)),
        tools_(env_, folders_, platform::SystemProcesses(), core::SystemClock(),
               host == install::Host::kWindows ? WindowsConvention()
                                               : platform::SystemProgramConvention()),
        uninstaller_(tools_, folders_, dirs, random_, host) {
    env_.Set("HOME", core::Utf8(Home()));
    SetPath({});
  }

  fs::path Home() const { return folders_.Home(); }
  fs::path operator/(std::string_view name) const { return root_ / core::PathFromUtf8(name); }
  void SetPath(const std::vector<fs::path>& dirs) {
    std::string path;
    for (const fs::path& d : dirs) {
      if (!path.empty()) path += host_ == install::Host::kWindows ? ";" : ":";
      path += core::Utf8(d);
    }
    env_.Set("PATH", path);
    tools_.Reset();
  }
  Uninstaller& U() { return uninstaller_; }
  platform::fake::FakeEnvironment& Env() { return env_; }

 private:
  testsupport::TempDir dir_;
  // The folder as the system resolves it, which is how the planner reports paths.
  fs::path root_ = platform::Fs().ResolveLinks(dir_.path()).value_or(dir_.path());
  install::Host host_;
  platform::fake::FakeEnvironment env_;
  platform::fake::FakeFolders folders_;
  testsupport::FakeRandom random_;
  proc::Tools tools_;
  Uninstaller uninstaller_;
};

}  // namespace quorvex::uninstall::testing
