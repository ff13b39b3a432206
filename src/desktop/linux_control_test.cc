// The desktop control on Linux, which has no package identity: Claude desktop is the program of
// the installation the system lists.
#include <gtest/gtest.h>

#include "desktop/control_world_test.h"

namespace quorvex::desktop {
namespace {

using namespace testing;

// Claude desktop as a Linux system lists it: an entry whose program is a link in "usr/bin" to
// the installation's executable.
void InstallLinuxClaude(ControlWorld& w) {
  w.Exe("opt/Claude/claude-desktop");
  std::filesystem::create_directories(w.dir / "usr/bin");
  std::filesystem::create_symlink(w.dir / "opt/Claude/claude-desktop",
                                  w.dir / "usr/bin/claude-desktop");
  w.installed.Add({.entry = w.dir / "claude-desktop.desktop",
                   .name = "Claude",
                   .program = w.dir / "usr/bin/claude-desktop"});
}

// The application is its installation's very program, and a program of the same name elsewhere
// is someone else's.
TEST(VerifiedDesktopProcess, OnLinuxTrustsTheInstalledProgramOnly) {
  ControlWorld w;
  InstallLinuxClaude(w);
  w.table.Start({.pid = 20, .image = w.Path("opt/Claude/claude-desktop")});
  w.table.Start({.pid = 21, .image = w.Path("elsewhere/claude-desktop")});
  w.table.Start({.pid = 22, .parent = 20, .image = w.Path("opt/Claude/claude-desktop")});
  auto found = w.control->DesktopProcesses("claude-desktop");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found,
            (std::vector<DesktopProcess>{{20, 0, w.Path("opt/Claude/claude-desktop"), ""},
                                         {22, 20, w.Path("opt/Claude/claude-desktop"), ""}}));
  EXPECT_EQ(w.control->RestartOptions(core::Context::Background(), "claude-desktop"),
            std::vector<std::string>{"desktop"});
  EXPECT_EQ(w.control->DesktopProcesses("codex").value(), std::vector<DesktopProcess>{});
}

TEST(RestartDesktop, RelaunchesTheProgramTheSystemListsInstalled) {
  ControlWorld w;
  InstallLinuxClaude(w);
  ExpectRestartRelaunches(w, "claude-desktop",
                          Script{.pid = 20, .image = w.Path("opt/Claude/claude-desktop")},
                          w.Path("opt/Claude/claude-desktop"));
}

}  // namespace
}  // namespace quorvex::desktop
