// Launch and uninstall on Linux, over the system's own listing of installed applications.
#include <gtest/gtest.h>

#include "desktop/launch.h"
#include "desktop/linux_world_test.h"

namespace quorvex::desktop {
namespace {

// On Linux the software centre removes what a package installed; an AppImage is a file of its
// own, and without a software centre a Flatpak or Snap build is removed by its own command.
TEST(OpenDesktopUninstall, SaysHowALinuxBuildIsRemoved) {
  struct Case {
    std::string name;
    std::function<void(testing::LinuxMachine&)> layout;
    bool centre;
    std::string want;
    int opened;
  } cases[] = {
      {"appimage",
       [](testing::LinuxMachine& m) { m.Program("home/Applications/Cline-2.1.0.AppImage"); }, true,
       "该应用是 AppImage 文件 "
       "{dir}/home/Applications/"
       "Cline-2.1.0.AppImage，没有经过软件中心安装：退出应用后删除这个文件即可卸载",
       0},
      {"package with a centre",
       [](testing::LinuxMachine& m) {
         m.Entry("usr/share/applications/cline.desktop",
                 "Name=Cline\nExec=" + m.Program("opt/cline/cline"));
       },
       true, "", 1},
      {"flatpak without a centre",
       [](testing::LinuxMachine& m) {
         m.Program("var/lib/flatpak/exports/bin/org.example.Cline");
         m.Entry("var/lib/flatpak/exports/share/applications/org.example.Cline.desktop",
                 "Name=Cline\nX-Flatpak=org.example.Cline\nExec=flatpak run org.example.Cline");
       },
       false, "没有找到软件中心，请在终端运行 flatpak uninstall org.example.Cline 卸载该应用", 0},
      {"snap without a centre",
       [](testing::LinuxMachine& m) {
         m.Program("snap/bin/cline");
         m.Entry("var/lib/snapd/desktop/applications/cline_cline.desktop",
                 "Name=Cline\nX-SnapInstanceName=cline\nExec=/snap/bin/cline");
       },
       false, "没有找到软件中心，请在终端运行 sudo snap remove cline 卸载该应用", 0},
      {"package without a centre",
       [](testing::LinuxMachine& m) {
         m.Entry("usr/share/applications/cline.desktop",
                 "Name=Cline\nExec=" + m.Program("opt/cline/cline"));
       },
       false, "no centre", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LinuxMachine m;
    c.layout(m);
    if (!c.centre) m.appsPage.Fail(core::Error("no centre"));
    std::string want = c.want;
    if (auto at = want.find("{dir}"); at != std::string::npos)
      want.replace(at, 5, m.dir.path().string());
    EXPECT_EQ(
        core::ErrorText(OpenDesktopUninstall(m.linux, core::Context::Background(), "cline", "")),
        want);
    EXPECT_EQ(m.appsPage.Opened(), c.opened);
  }
}

}  // namespace
}  // namespace quorvex::desktop
