// Desktop discovery over Linux layouts: real ".desktop" entries, AppImages, Flatpak and Snap
// builds and a dpkg database in a temporary machine, listed by the system's own listing and
// matched to each client by its own names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "desktop/installations.h"
#include "desktop/launch.h"
#include "desktop/linux_world_test.h"

namespace quorvex::desktop {
namespace {

namespace fs = std::filesystem;
using testing::LinuxMachine;
using testsupport::WriteFileOrDie;

// What discovery answers for a client: its descriptions' results.
std::vector<DesktopInstallation> Found(const Facilities& f, std::string_view client) {
  // Selects the discovery call for each client. WorkBuddy and CodeBuddy search several
  // descriptions, so their results hold one slot per description, and an empty slot is an edition
  // that was not found.
  if (client == "workbuddy") return DesktopInstallations(f, WorkBuddyDesktopSpecs());
  if (client == "codebuddy") return DesktopInstallations(f, CodeBuddyDesktopSpecs());
  // A single description is searched through a one-element span that points at a local copy.
  if (client == "cherry-studio") {
    const DesktopSpec spec = CherryStudioDesktopSpec();
    return DesktopInstallations(f, std::span(&spec, 1));
  }
  if (client == "cline") {
    const DesktopSpec spec = ClineDesktopSpec();
    return DesktopInstallations(f, std::span(&spec, 1));
  }
  // Claude is reported as one installation built from its version and its launch target, so a
  // missing Claude gives {"", ""}.
  if (client == "claude-desktop")
    return {{ClaudeDesktopVersion(f), DesktopLaunchTarget(f, client)}};
  // Any other client name is treated as DeepSeek.
  return {DeepSeekDesktopInstallation(f)};
}

// Each layout creates files in a fresh machine and returns the installations discovery should
// report, compared as a whole vector.
TEST(LinuxDesktopDiscovery, EachClientInEachPackaging) {
  struct Case {
    std::string name;
    std::string client;
    // Lays the machine out; the results it should give.
    std::function<std::vector<DesktopInstallation>(LinuxMachine&)> layout;
  } cases[] = {
      {"cherry studio .deb under /opt, version from dpkg", "cherry-studio",
       [](LinuxMachine& m) -> std::vector<DesktopInstallation> {
         // The dpkg record tied to the entry supplies "1.4.2". The path is the program named by
         // the quoted Exec, without the quotes and the trailing "%U".
         const std::string exe = m.Program("opt/Cherry Studio/cherrystudio");
         const fs::path entry = m.Entry("usr/share/applications/cherrystudio.desktop",
                                        "Name=Cherry Studio\nExec=\"" + exe + "\" %U");
         m.Dpkg("cherrystudio", "1.4.2", entry);
         return {{"1.4.2", exe}};
       }},
      {"cherry studio AppImage by its file name", "cherry-studio",
       [](LinuxMachine& m) -> std::vector<DesktopInstallation> {
         // With no entry at all, the AppImage is found by its file name, and "1.4.2" is taken from
         // that name.
         return {{"1.4.2", m.Program("home/Downloads/Cherry-Studio-1.4.2-x86_64.AppImage")}};
       }},
      {"cline AppImage started by an entry", "cline",
       [](LinuxMachine& m) -> std::vector<DesktopInstallation> {
         // The entry's Exec points at the AppImage, and "2.1.0" comes from the image's file name.
         const std::string image = m.Program("home/Applications/cline-app-2.1.0.AppImage");
         m.Entry("home/.local/share/applications/appimagekit_cline.desktop",
                 "Name=Cline\nExec=" + image + " %U");
         return {{"2.1.0", image}};
       }},
      {"cline .deb under /usr/lib unknown to dpkg", "cline",
       [](LinuxMachine& m) -> std::vector<DesktopInstallation> {
         // A second program of the same name lies in usr/bin. The entry's Exec decides which one
         // is reported, and without a dpkg record the version is "?".
         const std::string exe = m.Program("usr/lib/cline/cline-app");
         m.Program("usr/bin/cline-app");
         m.Entry("usr/share/applications/cline.desktop", "Name=Cline Desktop\nExec=" + exe);
         return {{"?", exe}};
       }},
      {"workbuddy launcher on the desktop", "workbuddy",
       [](LinuxMachine& m) -> std::vector<DesktopInstallation> {
         const std::string exe = m.Program("home/tools/WorkBuddy/workbuddy");
         m.Entry("home/Desktop/WorkBuddy.desktop", "Name=WorkBuddy\nExec=" + exe);
         // The first WorkBuddy description matches this launcher, and the second, the AI edition,
         // stays empty.
         return {{"?", exe}, {}};
       }},
      {"workbuddy ai AppImage goes to its own edition", "workbuddy",
       [](LinuxMachine& m) -> std::vector<DesktopInstallation> {
         // The "WorkBuddy-AI" file name lands in the second description's slot only.
         return {{}, {"1.2.0", m.Program("home/Applications/WorkBuddy-AI-1.2.0.AppImage")}};
       }},
      {"codebuddy cn flatpak", "codebuddy",
       [](LinuxMachine& m) -> std::vector<DesktopInstallation> {
         // For a Flatpak build, the path is the exported launcher, not the "flatpak run" command.
         // The version is the metainfo release, and the third field is the app's config folder
         // under home's ".var/app".
         const std::string launcher =
             m.Program("var/lib/flatpak/exports/bin/org.example.CodeBuddyCN");
         m.Entry("var/lib/flatpak/exports/share/applications/org.example.CodeBuddyCN.desktop",
                 "Name=CodeBuddy CN\nX-Flatpak=org.example.CodeBuddyCN\n"
                 "Exec=/usr/bin/flatpak run org.example.CodeBuddyCN");
         WriteFileOrDie(m.dir /
                            "var/lib/flatpak/app/org.example.CodeBuddyCN/current/active/files/"
                            "share/metainfo/org.example.CodeBuddyCN.metainfo.xml",
                        "<releases><release version=\"3.2.1\"/></releases>");
         return {
             {},
             {"3.2.1", launcher, (m.home / ".var/app/org.example.CodeBuddyCN/config").string()}};
       }},
      {"codebuddy by its window class", "codebuddy",
       [](LinuxMachine& m) -> std::vector<DesktopInstallation> {
         // The entry's name and program do not match CodeBuddy, but its StartupWMClass does.
         const std::string exe = m.Program("opt/cb/code");
         m.Entry("usr/share/applications/cb.desktop",
                 "Name=Code Buddy IDE\nStartupWMClass=CodeBuddy\nExec=" + exe);
         return {{"?", exe}, {}};
       }},
      {"claude snap", "claude-desktop",
       [](LinuxMachine& m) -> std::vector<DesktopInstallation> {
         // For a Snap build, the Exec wraps "/snap/bin/claude-desktop" in env, and the command is
         // reported under the machine's folder. The version comes from the snap's snap.yaml.
         const std::string command = m.Program("snap/bin/claude-desktop");
         m.Entry("var/lib/snapd/desktop/applications/claude-desktop_claude-desktop.desktop",
                 "Name=Claude\nX-SnapInstanceName=claude-desktop\n"
                 "Exec=env BAMF_DESKTOP_FILE_HINT=/x.desktop /snap/bin/claude-desktop %U");
         WriteFileOrDie(m.dir / "snap/claude-desktop/current/meta/snap.yaml", "version: 0.14.1\n");
         return {{"0.14.1", command}};
       }},
      {"claude code's command is not claude desktop", "claude-desktop",
       [](LinuxMachine& m) -> std::vector<DesktopInstallation> {
         m.Entry("home/.local/share/applications/claude-code.desktop",
                 "Name=Claude Code\nExec=" + m.Program("usr/bin/claude"));
         // An entry named Claude Code, whose program is "claude", must not be taken for Claude
         // desktop, so both fields stay "".
         return {{"", ""}};
       }},
      {"deepseek harness by its program name", "deepseek-desktop",
       [](LinuxMachine& m) -> std::vector<DesktopInstallation> {
         // Only the program name "deepseek-harness" ties this entry to DeepSeek.
         const std::string exe = m.Program("opt/DeepSeek/deepseek-harness");
         m.Entry("usr/share/applications/ds.desktop", "Name=DeepSeek\nExec=" + exe);
         return {{"?", exe}};
       }},
      {"an entry whose program is gone gives a version only", "cherry-studio",
       [](LinuxMachine& m) -> std::vector<DesktopInstallation> {
         m.Entry("usr/share/applications/cherry.desktop", "Name=Cherry Studio\nExec=/opt/gone %U");
         // An entry whose Exec file is missing still counts as installed, with version "?" and no
         // path.
         return {{"?", ""}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinuxMachine m;
    const auto want = c.layout(m);
    EXPECT_EQ(Found(m.linux, c.client), want);
  }
}

}  // namespace
}  // namespace quorvex::desktop
