// Real child processes over a scripted environment: a temporary folder on PATH, where a test
// puts stand-ins for the tools a component runs (node, brew, winget): small shell scripts, or
// copies of the stand-in tool (stub_tool.cc), which run on every system.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/fake/environment.h"
#include "proc/proc.h"
#include "testsupport/fake_clock.h"
#include "testsupport/temp_dir.h"

namespace quorvex::testsupport {

// The stand-in tool, which quorvex_test_stub_tool() puts beside the test program.
inline std::filesystem::path StubTool() {
  return platform::ExecutablePath().value_or("").parent_path() /
         ("quorvex_stub_tool" + platform::SystemProgramConvention().suffixes.front());
}

struct ToolFolder {
  ToolFolder() : folders("/home/user") { env.Set("PATH", dir.path().string()); }

  // An executable script `name` in the folder running `body` under /bin/sh.
  void Script(const std::string& name, const std::string& body) const {
    WriteFileOrDie(dir / name, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(dir / name, std::filesystem::perms::owner_all);
  }

  // A tool `name` in the folder, as this system names programs, doing `steps` (stub_tool.cc)
  // whatever it is called with.
  void Stub(const std::string& name, const std::vector<std::string>& steps) const {
    const auto program = dir / (name + platform::SystemProgramConvention().suffixes.front());
    std::filesystem::copy_file(StubTool(), program,
                               std::filesystem::copy_options::overwrite_existing);
    std::string lines;
    for (const std::string& step : steps) lines += step + "\n";
    WriteFileOrDie(std::filesystem::path(program).replace_extension(".steps"), lines);
  }

  TempDir dir;
  platform::fake::FakeEnvironment env;
  platform::fake::FakeFolders folders;
  FakeClock clock;
  proc::Tools tools{env, folders, platform::SystemProcesses(), clock,
                    platform::SystemProgramConvention()};
};

}  // namespace quorvex::testsupport
