// Real child processes over a scripted environment: a temporary folder on PATH, where a test
// puts stand-ins for the tools a component runs (node, brew, winget): copies of the stand-in tool
// (stub_tool.cc), which run on every system.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/path.h"
#include "platform/desktop.h"
#include "platform/fake/environment.h"
#include "proc/proc.h"
#include "testsupport/fake_clock.h"
#include "testsupport/temp_dir.h"

namespace quorvex::testsupport {

// The stand-in tool, which quorvex_test_stub_tool() puts beside the test program.
inline std::filesystem::path StubTool() {
  return platform::ExecutablePath().value_or("").parent_path() /
         core::PathFromUtf8("quorvex_stub_tool" +
                            platform::SystemProgramConvention().suffixes.front());
}

// A tool `name` in `folder` (made when missing), as this system names programs, doing `steps`
// (stub_tool.cc) whatever it is called with; the program's path.
inline std::filesystem::path PutStub(const std::filesystem::path& folder, const std::string& name,
                                     const std::vector<std::string>& steps) {
  const auto program =
      folder / core::PathFromUtf8(name + platform::SystemProgramConvention().suffixes.front());
  std::string lines;
  for (const std::string& step : steps) lines += step + "\n";
  WriteFileOrDie(std::filesystem::path(program).replace_extension(".steps"), lines);
  std::filesystem::copy_file(StubTool(), program,
                             std::filesystem::copy_options::overwrite_existing);
  return program;
}

struct ToolFolder {
  ToolFolder() : folders("/home/user") { env.Set("PATH", dir.path().string()); }

  // A tool `name` in the folder, as this system names programs, doing `steps` (stub_tool.cc)
  // whatever it is called with; its path.
  std::filesystem::path Stub(const std::string& name, const std::vector<std::string>& steps) const {
    return PutStub(dir.path(), name, steps);
  }

  TempDir dir;
  platform::fake::FakeEnvironment env;
  platform::fake::FakeFolders folders;
  FakeClock clock;
  proc::Tools tools{env, folders, platform::SystemProcesses(), clock,
                    platform::SystemProgramConvention()};
};

}  // namespace quorvex::testsupport
