// The desktop control over the fakes of the desktop tests, with a fake process table and tool
// runs of its own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/path.h"
#include "desktop/control.h"
#include "desktop/world_test.h"
#include "platform/fake/process.h"
#include "platform/fake/process_table.h"

namespace quorvex::desktop::testing {

using Script = platform::fake::FakeProcessTable::Script;

inline constexpr const char* kChatGPTPackage = "OpenAI.Codex_1.2.3.0_x64__2p2nqsd0c76g0";
inline constexpr const char* kCodexAppId = "OpenAI.Codex_2p2nqsd0c76g0!App";

struct ControlWorld : World {
  ControlWorld() {
    toolEnv.Set("PATH", Path("bin"));
    toolFolders = std::make_unique<platform::fake::FakeFolders>(dir.path());
    tools = std::make_unique<proc::Tools>(toolEnv, *toolFolders, runs, clock,
                                          platform::SystemProgramConvention());
    control = std::make_unique<DesktopControl>(f, table, *tools, [this] { return codexHome; });
  }
  // The codex tool as this system names and marks a program.
  std::filesystem::path InstallCodexTool() {
    const auto tool =
        dir / "bin" /
        core::PathFromUtf8("codex" + platform::SystemProgramConvention().suffixes.front());
    testsupport::WriteFileOrDie(tool, "#!/bin/sh\n");
    std::filesystem::permissions(tool, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    return tool;
  }
  // A packaged ChatGPT main process.
  Script ChatGPT(std::uint32_t pid, std::uint32_t parent = 1) const {
    return {.pid = pid, .parent = parent, .image = "/pkg/app/ChatGPT.exe", .appId = kCodexAppId};
  }

  platform::fake::FakeProcessTable table{clock};
  platform::fake::FakeEnvironment toolEnv;
  std::unique_ptr<platform::fake::FakeFolders> toolFolders;
  platform::fake::FakeProcesses runs;
  std::unique_ptr<proc::Tools> tools;
  std::string codexHome = Path("codex-home");
  std::unique_ptr<DesktopControl> control;
};

// Restarts `client` whose process `running` (pid 20) closes 2 s after being asked, and expects
// the shell to be asked for `wantTarget` and the relaunched process (pid 30) to be what runs.
inline void ExpectRestartRelaunches(ControlWorld& w, const char* client, Script running,
                                    const std::string& wantTarget) {
  using namespace std::chrono_literals;
  w.table.Start(running);
  w.shell.OnExecute([&](std::string_view) {
    running.pid = 30;
    running.closesAfter = 1s;
    w.table.Start(running);
  });
  w.table.Exit(20);
  running.closesAfter = 2s;
  w.table.Start(running);

  auto restarted = w.control->Restart(core::Context::Background(), client, "desktop");
  ASSERT_TRUE(restarted) << restarted.error().Text();
  EXPECT_EQ(w.table.CloseRequests(), std::vector<std::uint32_t>{20});
  EXPECT_EQ(w.shell.Targets(), std::vector<std::string>{wantTarget});
  EXPECT_EQ(w.table.Running(), std::vector<std::uint32_t>{30});
}

}  // namespace quorvex::desktop::testing
