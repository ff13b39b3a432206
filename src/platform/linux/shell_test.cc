/*
 * Tests the Linux desktop shell and software-centre page by putting stub shell scripts on a
 * temporary PATH in place of the real openers and centres. WriteScript makes an executable script
 * and PathOverride sets PATH for a scope and restores it. IntoWhole makes a started program's
 * output appear in a file all at once, because detached starts return before the program runs.
 */
#include "platform/shell.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/apps_page.h"
#include "testsupport/temp_dir.h"

namespace quorvex::platform {
namespace {

void WriteScript(const std::filesystem::path& path, const std::string& body) {
  testsupport::WriteFileOrDie(path, "#!/bin/sh\n" + body);
  // Without the execute bit the shell's PATH search would pass the script over.
  ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
}

class PathOverride {
 public:
  // The old PATH is read at construction and put back in the destructor, so each nested block sees
  // only its own PATH.
  explicit PathOverride(const std::string& value) : old_(std::getenv("PATH")) {
    ::setenv("PATH", value.c_str(), 1);
  }
  ~PathOverride() { ::setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

// The end of a shell command that puts its output in `file` whole: a started program runs on
// while the test waits, and `>` alone lets the test read the file between its making and the
// write. The system's own mv, whatever PATH the test gave.
std::string IntoWhole(const std::filesystem::path& file) {
  return " > '" + file.string() + ".tmp' && command -p mv '" + file.string() + ".tmp' '" +
         file.string() + "'\n";
}

TEST(DesktopShell, StartsAProgramDetached) {
  testsupport::TempDir dir;
  WriteScript(dir / "app", "echo started" + IntoWhole(dir / "marker"));
  ASSERT_TRUE(SystemShell().Execute(core::Context::Background(), (dir / "app").string()));
  EXPECT_EQ(testsupport::WaitForFile(dir / "marker"), "started\n");
}

TEST(DesktopShell, RefusesWhatCannotStart) {
  testsupport::TempDir dir;
  testsupport::WriteFileOrDie(dir / "plain", "not a program");
  auto [ended, cancel] = core::Context::WithCancel(core::Context::Background());
  cancel();
  struct Case {
    const char* name;
    core::Context ctx;
    std::string target;
  };
  // Each case must fail: a plain file and a missing path cannot be started, an embedded NUL is
  // refused, and an already cancelled context stops the call.
  const Case cases[] = {
      {"not executable", core::Context::Background(), (dir / "plain").string()},
      {"missing", core::Context::Background(), (dir / "missing").string()},
      {"nul", core::Context::Background(), std::string("/bin/true\0x", 11)},
      {"context ended", ended, "/bin/true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(SystemShell().Execute(c.ctx, c.target));
  }
}

TEST(DesktopShell, HandsUrisToTheDesktopOpenerAsOneArgument) {
  testsupport::TempDir dir;
  WriteScript(dir / "bin/gio", "printf '%s|' \"$@\" > '" + (dir / "args").string() + "'\n");
  WriteScript(dir / "failing/xdg-open", "exit 4\n");
  {
    // The relative entry is skipped, the stub gio records its arguments joined by bars, and the
    // shell text inside the URI arrives as one argument after open.
    PathOverride path("relative:" + (dir / "bin").string());
    ASSERT_TRUE(
        SystemShell().Execute(core::Context::Background(), "ms-settings:appsfeatures; rm x"));
    EXPECT_EQ(testsupport::ReadFileOrDie(dir / "args"), "open|ms-settings:appsfeatures; rm x|");
  }
  {
    PathOverride path((dir / "failing").string());
    // Only a failing xdg-open is present, so its exit code 4 turns into an error.
    EXPECT_FALSE(SystemShell().Execute(core::Context::Background(), "shell:AppsFolder\\X!App"));
  }
  {
    PathOverride path((dir / "empty").string());
    // An empty folder holds no opener at all.
    EXPECT_FALSE(SystemShell().Execute(core::Context::Background(), "https://127.0.0.1/"));
  }
}

TEST(SoftwareCentrePage, OpensTheInstalledListOfTheFirstCentreFound) {
  testsupport::TempDir dir;
  WriteScript(dir / "bin/plasma-discover", "echo discover \"$@\"" + IntoWhole(dir / "kde"));
  WriteScript(dir / "bin/gnome-software", "echo \"$@\"" + IntoWhole(dir / "gnome"));
  {
    PathOverride path((dir / "bin").string());
    // With both centres present, the first in the shell's list is chosen.
    ASSERT_TRUE(SystemAppsPage().Open(core::Context::Background()));
    EXPECT_EQ(testsupport::WaitForFile(dir / "gnome"), "--mode=installed\n");
  }
  std::filesystem::remove(dir / "bin/gnome-software");
  // After that one is removed, the other centre is started, still passing over a relative entry.
  PathOverride path("relative/bin:" + (dir / "bin").string());
  ASSERT_TRUE(SystemAppsPage().Open(core::Context::Background()));
  EXPECT_EQ(testsupport::WaitForFile(dir / "kde"), "discover --mode Installed\n");
}

TEST(SoftwareCentrePage, WithoutACentreNamesThePackageManager) {
  testsupport::TempDir dir;
  WriteScript(dir / "bin/apt", "exit 0\n");
  {
    PathOverride path((dir / "bin").string());
    // apt is the only package manager on this PATH, so it is the one named.
    EXPECT_EQ(core::ErrorText(SystemAppsPage().Open(core::Context::Background())),
              "没有找到软件中心（GNOME 软件或 KDE Discover），请用软件包管理器 apt 卸载该应用");
  }
  PathOverride path((dir / "empty").string());
  EXPECT_EQ(core::ErrorText(SystemAppsPage().Open(core::Context::Background())),
            "没有找到软件中心（GNOME 软件或 KDE Discover），请用系统的软件包管理器卸载该应用");
}

// What the handler gets stands on its command line, which every local user can read: the shell
// says so, so that no secret is handed over unannounced.
TEST(DesktopShell, TellsThatTheHandlersCommandLineShowsTheTarget) {
  testsupport::TempDir dir;
  // The stub writes its own NUL-separated command line with bars in place of the NULs, showing the
  // target travelled on it.
  WriteScript(dir / "bin/gio", "/usr/bin/tr '\\000' '|' < /proc/$$/cmdline > '" +
                                   (dir / "cmdline").string() + "'\n");
  PathOverride path((dir / "bin").string());
  ASSERT_TRUE(SystemShell().Execute(core::Context::Background(), "cherrystudio://x?data=secret"));
  EXPECT_NE(testsupport::ReadFileOrDie(dir / "cmdline").find("cherrystudio://x?data=secret"),
            std::string::npos);
  EXPECT_TRUE(SystemShell().TargetsVisibleToOtherUsers());
}

}  // namespace
}  // namespace quorvex::platform
