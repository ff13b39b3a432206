/*
 * Tests the Linux known-folders lookup that MakeKnownFolders builds, using a temporary home and a
 * fake environment. A table of cases either writes .config/user-dirs.dirs or leaves it out, and
 * may add XDG_DATA_HOME, then compares Desktop and Programs with the expected paths. In every case
 * CommonPrograms is /usr/share/applications and the other shared folders are empty. Separate tests
 * cover a FIFO in the user-dirs file's place and a relative HOME.
 */
#include "platform/known_folders.h"

#include <gtest/gtest.h>

#include "platform/fake/environment.h"
#include "testsupport/fifo.h"
#include "testsupport/temp_dir.h"

namespace quorvex::platform {
namespace {

TEST(XdgKnownFolders, FollowsTheUserDirsFileAndTheDataHome) {
  testsupport::TempDir home;
  struct Case {
    const char* name;
    const char* userDirs;  // nullptr: no file
    std::map<std::string, std::string> extraEnv;
    std::filesystem::path wantDesktop;
    std::filesystem::path wantPrograms;
  };
  // The last case shows that relative values, both in the user-dirs file and in XDG_DATA_HOME, are
  // ignored in favour of the defaults under HOME.
  const Case cases[] = {
      {"defaults", nullptr, {}, home / "Desktop", home / ".local/share/applications"},
      {"home relative",
       "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n",
       {},
       home / "Schreibtisch",
       home / ".local/share/applications"},
      {"absolute",
       "XDG_DESKTOP_DIR=\"/srv/desk\"\n",
       {{"XDG_DATA_HOME", "/data"}},
       "/srv/desk",
       "/data/applications"},
      {"relative value is no folder",
       "XDG_DESKTOP_DIR=\"desk\"\n",
       {{"XDG_DATA_HOME", "relative"}},
       home / "Desktop",
       home / ".local/share/applications"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one home, so the previous case's user-dirs file is removed first; otherwise
    // a case with no file would read the earlier one.
    std::filesystem::remove_all(home / ".config");
    if (c.userDirs) testsupport::WriteFileOrDie(home / ".config/user-dirs.dirs", c.userDirs);
    fake::FakeEnvironment env(c.extraEnv);
    env.Set("HOME", home.path().string());
    auto folders = MakeKnownFolders(env);
    EXPECT_EQ(folders->Desktop(), c.wantDesktop);
    EXPECT_EQ(folders->Programs(), c.wantPrograms);
    EXPECT_EQ(folders->CommonPrograms(), "/usr/share/applications");
    EXPECT_EQ(folders->PublicDesktop(), "");
    EXPECT_EQ(folders->ProgramFiles(), "");
    EXPECT_EQ(folders->ProgramFilesX86(), "");
  }
}

// A FIFO where the user-dirs file belongs is never opened for reading, which would wait for a
// writer for ever: the desktop is the default one.
TEST(XdgKnownFolders, AFifoForTheUserDirsFileIsNotWaitedOn) {
  testsupport::TempDir home;
  std::filesystem::create_directories(home / ".config");
  ASSERT_TRUE(testsupport::MakeFifo(home / ".config/user-dirs.dirs"));
  fake::FakeEnvironment env;
  env.Set("HOME", home.path().string());
  EXPECT_EQ(MakeKnownFolders(env)->Desktop(), home / "Desktop");
}

TEST(XdgKnownFolders, AnUnknownHomeNamesNoUserFolder) {
  fake::FakeEnvironment env;
  // A relative HOME yields empty Desktop and Programs rather than relative paths.
  env.Set("HOME", "relative/home");
  auto folders = MakeKnownFolders(env);
  EXPECT_EQ(folders->Desktop(), "");
  EXPECT_EQ(folders->Programs(), "");
}

}  // namespace
}  // namespace quorvex::platform
