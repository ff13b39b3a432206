// Real child processes over a scripted environment: a temporary folder on PATH, where a test
// puts small shell scripts that stand in for the tools a component runs (node, brew, winget).
#pragma once

#include <filesystem>
#include <string>

#include "platform/fake/environment.h"
#include "proc/proc.h"
#include "testsupport/fake_clock.h"
#include "testsupport/temp_dir.h"

namespace quorvex::testsupport {

struct ToolFolder {
  ToolFolder() : folders("/home/user") { env.Set("PATH", dir.path().string()); }

  // An executable script `name` in the folder running `body` under /bin/sh.
  void Script(const std::string& name, const std::string& body) const {
    WriteFileOrDie(dir / name, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(dir / name, std::filesystem::perms::owner_all);
  }

  TempDir dir;
  platform::fake::FakeEnvironment env;
  platform::fake::FakeFolders folders;
  FakeClock clock;
  proc::Tools tools{env, folders, platform::SystemProcesses(), clock,
                    platform::SystemProgramConvention()};
};

}  // namespace quorvex::testsupport
