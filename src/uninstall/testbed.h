// A home folder with the tools and folders an uninstall plan looks at, for the tests.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/clock.h"
#include "platform/fake/environment.h"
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
  explicit Bed(install::Host host = install::Host::kLinux,
               platform::Directories& dirs = platform::SystemDirectories())
      : host_(host),
        tools_(env_, folders_, platform::SystemProcesses(), core::SystemClock(),
               host == install::Host::kWindows ? WindowsConvention()
                                               : platform::SystemProgramConvention()),
        uninstaller_(tools_, folders_, dirs, random_, host) {
    env_.Set("HOME", Home().string());
    SetPath({});
  }

  fs::path Home() const { return dir_ / "home"; }
  fs::path operator/(std::string_view name) const { return dir_ / name; }
  void SetPath(const std::vector<fs::path>& dirs) {
    std::string path;
    for (const fs::path& d : dirs) {
      if (!path.empty()) path += host_ == install::Host::kWindows ? ";" : ":";
      path += d.string();
    }
    env_.Set("PATH", path);
    tools_.Reset();
  }
  Uninstaller& U() { return uninstaller_; }
  platform::fake::FakeEnvironment& Env() { return env_; }

 private:
  testsupport::TempDir dir_;
  install::Host host_;
  platform::fake::FakeEnvironment env_;
  platform::fake::FakeFolders folders_{dir_ / "home"};
  testsupport::FakeRandom random_;
  proc::Tools tools_;
  Uninstaller uninstaller_;
};

}  // namespace quorvex::uninstall::testing
