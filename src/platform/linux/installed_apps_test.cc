/*
 * Tests the Linux installed-app listing against a machine laid out below a temporary folder. The
 * first test builds one app of each packaging plus loose AppImages, then checks every field and
 * the dpkg version cache; the second checks which entries are skipped and which same-named entry
 * wins; the third checks the default roots built from a fake environment.
 */
#include "platform/installed_apps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "platform/fake/environment.h"
#include "testsupport/linux_apps.h"
#include "testsupport/temp_dir.h"

namespace quorvex::platform {
namespace {

namespace fs = std::filesystem;
using Packaging = InstalledApp::Packaging;
using testsupport::WriteFileOrDie;

// TempRoot is a base listed before LinuxLayout, so the temporary folder exists by the time
// LinuxLayout is built with its path.
struct TempRoot {
  testsupport::TempDir dir;
};

// The machine's folders below a temporary folder.
struct Machine : TempRoot, testsupport::LinuxLayout {
  Machine() : LinuxLayout(dir.path()) {}
  // Finds an app by display name, or returns nullptr; the names in each test differ, so the first
  // match is the only one.
  const InstalledApp* Find(const std::vector<InstalledApp>& apps, std::string_view name) const {
    auto it = std::find_if(apps.begin(), apps.end(), [&](const auto& a) { return a.name == name; });
    return it == apps.end() ? nullptr : &*it;
  }

  // A member initializer runs after both bases are built, so Roots() sees the laid-out folders.
  InstalledAppRoots roots = Roots();
};

TEST(InstalledApps, ListsEveryPackagingFromItsOwnFolders) {
  Machine m;
  const fs::path deb = m.Program("opt/Cherry Studio/cherrystudio");
  // The translated Name[zh_CN] must not replace Name, and the quoted Exec path with its space must
  // come out as one program.
  const fs::path debEntry =
      m.Entry("usr/share/applications/cherrystudio.desktop",
              "Name=Cherry Studio\nName[zh_CN]=樱桃\nStartupWMClass=CherryStudio\n"
              "Exec=\"" +
                  deb.string() + "\" %U");
  const fs::path bare = m.Program("usr/bin/workbuddy");
  // The env settings are skipped and the bare name is found in the program folders.
  m.Entry("usr/share/applications/workbuddy.desktop",
          "Name=WorkBuddy\nExec=env A=1 B=2 workbuddy %U");
  // The entry launches this AppImage, so it is listed once, as "Cline" with the version from its
  // file name, and not again by the AppImage scan.
  const fs::path image = m.Program("home/Applications/Cline-2.1.0-x86_64.AppImage");
  m.Entry("home/.local/share/applications/appimagekit-cline.desktop",
          "Name=Cline\nExec=" + image.string() + " --no-sandbox %U");
  const fs::path launcher = m.Program("home/.local/share/flatpak/exports/bin/com.example.App");
  m.Entry("home/.local/share/flatpak/exports/share/applications/com.example.App.desktop",
          "Name=Example\nX-Flatpak=com.example.App\n"
          "Exec=/usr/bin/flatpak run --branch=stable com.example.App");
  // Only the first release, 3.2.1, is expected.
  WriteFileOrDie(m.dir /
                     "home/.local/share/flatpak/app/com.example.App/current/active/files/"
                     "share/metainfo/com.example.App.metainfo.xml",
                 "<component><releases><release version=\"3.2.1\" date=\"2026-10-01\"/>"
                 "<release version=\"3.2.0\"/></releases></component>");
  const fs::path snap = m.Program("snap/bin/example-snap");
  // The Exec setting holds "=" and "/" but does not start with "/", so it is skipped; the program
  // expected is the command in the snap root's bin.
  m.Entry("var/lib/snapd/desktop/applications/example-snap_example-snap.desktop",
          "Name=Example Snap\nX-SnapInstanceName=example-snap\n"
          "Exec=env BAMF_DESKTOP_FILE_HINT=/x.desktop /snap/bin/example-snap %U");
  WriteFileOrDie(m.dir / "snap/example-snap/current/meta/snap.yaml",
                 "name: example-snap\nversion: '0.9.4'\n");
  const fs::path onDesktop = m.Program("home/tools/deepseek");
  m.Entry("home/Desktop/deepseek.desktop", "Name=DeepSeek Harness\nExec=" + onDesktop.string());
  const fs::path loose = m.Program("home/Downloads/Cherry-Studio-1.4.2-x86_64.AppImage");
  // "v2.0.1" after "_" counts as a version; the next file's "x86_64" has no dotted run, so its
  // version is "".
  m.Program("opt/tool_v2.0.1_amd64.AppImage");
  m.Program("opt/x86_64-only.AppImage");
  // Records cherrystudio, version 1.4.2-1, as the owner of the entry file in the layout's dpkg
  // database.
  m.Dpkg("cherrystudio", "1.4.2-1", debEntry);

  const auto list = MakeInstalledApps(m.roots, SystemProcesses());
  const auto apps = list->List();
  struct Case {
    std::string name;
    Packaging packaging;
    fs::path program;
    std::string version, wmClass, packageId;
    fs::path configHome;
  } cases[] = {
      {"Cherry Studio", Packaging::kEntry, deb, "", "CherryStudio"},
      {"WorkBuddy", Packaging::kEntry, bare, ""},
      {"Cline", Packaging::kAppImage, image, "2.1.0"},
      {"Example", Packaging::kFlatpak, launcher, "3.2.1", "", "com.example.App",
       m.dir / "home/.var/app/com.example.App/config"},
      {"Example Snap", Packaging::kSnap, snap, "0.9.4", "", "example-snap",
       m.dir / "home/snap/example-snap/current/.config"},
      {"DeepSeek Harness", Packaging::kEntry, onDesktop, ""},
      {"Cherry-Studio-1.4.2-x86_64.AppImage", Packaging::kAppImage, loose, "1.4.2"},
      {"tool_v2.0.1_amd64.AppImage", Packaging::kAppImage, m.dir / "opt/tool_v2.0.1_amd64.AppImage",
       "2.0.1"},
      {"x86_64-only.AppImage", Packaging::kAppImage, m.dir / "opt/x86_64-only.AppImage", ""},
  };
  // The count is checked apart from the per-name lookups, so an extra or doubly listed app fails
  // the test.
  EXPECT_EQ(apps.size(), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const InstalledApp* app = m.Find(apps, c.name);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->packaging, c.packaging);
    EXPECT_EQ(app->program, c.program);
    EXPECT_EQ(app->version, c.version);
    EXPECT_EQ(app->wmClass, c.wmClass);
    EXPECT_EQ(app->packageId, c.packageId);
    EXPECT_EQ(app->configHome, c.configHome);
  }
  // The package manager knows the ".deb", and nothing of a launcher the user made.
  EXPECT_EQ(list->PackageVersion(*m.Find(apps, "Cherry Studio")), "1.4.2-1");
  EXPECT_EQ(list->PackageVersion(*m.Find(apps, "DeepSeek Harness")), "");
  // An upgrade changes dpkg's database, and with it the answer.
  m.Dpkg("cherrystudio", "1.5.0-1", debEntry);
  // The status file's time is pushed 2 seconds on, so the cache certainly sees a new time and asks
  // again instead of returning 1.4.2-1.
  fs::last_write_time(m.dir / "var/lib/dpkg/status",
                      fs::last_write_time(m.dir / "var/lib/dpkg/status") + std::chrono::seconds(2));
  EXPECT_EQ(list->PackageVersion(*m.Find(apps, "Cherry Studio")), "1.5.0-1");
}

TEST(InstalledApps, SkipsWhatIsNoApplicationAndLetsTheFirstIdWin) {
  Machine m;
  const fs::path mine = m.Program("home/bin/cline");
  m.Entry("home/.local/share/applications/cline.desktop",
          "Name=Cline (mine)\nExec=" + mine.string());
  // Loses to the home entry of the same file name, which is read earlier.
  m.Entry("usr/share/applications/cline.desktop", "Name=Cline\nExec=/opt/cline/cline");
  m.Entry("usr/share/applications/hidden.desktop", "Name=Hidden\nHidden=true\nExec=/bin/true");
  // Type=Link is not an application.
  WriteFileOrDie(m.dir / "usr/share/applications/link.desktop",
                 "[Desktop Entry]\nType=Link\nName=Link\nURL=https://example.org\n");
  // A file without the ".desktop" extension is ignored whatever it holds.
  WriteFileOrDie(m.dir / "usr/share/applications/notes.txt", "[Desktop Entry]\nType=Application\n");
  m.Entry("usr/share/applications/gone.desktop", "Name=Gone\nExec=/opt/gone/gone %U");
  // A directory with an AppImage name is not a regular file and is skipped.
  fs::create_directories(m.dir / "home/Applications/Folder.AppImage");

  const auto apps = MakeInstalledApps(m.roots, SystemProcesses())->List();
  // The order follows the entry folders, home applications before "/usr/share", and within a
  // folder the file names.
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_EQ(apps[0].name, "Cline (mine)");
  EXPECT_EQ(apps[0].program, mine);
  // An entry whose program is missing is still listed, without a program.
  EXPECT_EQ(apps[1].name, "Gone");
  EXPECT_EQ(apps[1].program, fs::path());
}

TEST(InstalledApps, TheSystemRootsFollowTheUsersFolders) {
  fake::FakeEnvironment env;
  env.Set("HOME", "/home/u");
  // The relative part is dropped, and the Flatpak exports named here keep this earlier place in
  // the list.
  env.Set("XDG_DATA_DIRS", "/usr/share:relative:/var/lib/flatpak/exports/share");
  fake::FakeFolders folders("/home/u");
  const InstalledAppRoots roots = SystemInstalledAppRoots(env, folders);
  EXPECT_EQ(roots.entryFolders,
            (std::vector<fs::path>{"/home/u/.local/share/applications", "/usr/share/applications",
                                   "/var/lib/flatpak/exports/share/applications",
                                   "/home/u/.local/share/flatpak/exports/share/applications",
                                   "/var/lib/snapd/desktop/applications", "/home/u/Desktop"}));
  // AppImage folders below home come in a fixed order, then "/opt".
  EXPECT_EQ(roots.appImageFolders,
            (std::vector<fs::path>{"/home/u/Applications", "/home/u/.local/bin",
                                   "/home/u/Downloads", "/opt"}));
  EXPECT_EQ(roots.flatpakRoots,
            (std::vector<fs::path>{"/home/u/.local/share/flatpak", "/var/lib/flatpak"}));
}

}  // namespace
}  // namespace quorvex::platform
