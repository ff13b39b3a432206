#include "services/shortcuts.h"

#include <gtest/gtest.h>

#include "platform/desktop.h"
#include "services/errors.h"
#include "testsupport/temp_dir.h"

namespace quorvex::services {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileOrDie;
using testsupport::WriteFileOrDie;

constexpr std::string_view kName = "Quorvex 工具箱";

std::string Launcher(std::string_view exec) {
  return "[Desktop Entry]\nType=Application\nName=x\nExec=" + std::string(exec) + "\n";
}

// The system's launcher shells, except that a save also lets "another program" put its own
// launcher at the final path, between the service's first look and its move.
class RacingShells final : public platform::ShortcutShells {
 public:
  RacingShells(fs::path target, std::string content)
      : target_(std::move(target)), content_(std::move(content)) {}
  core::Status With(const std::function<core::Status(platform::ShortcutShell&)>& fn) override {
    return platform::SystemShortcutShells().With([&](platform::ShortcutShell& real) {
      Shell shell(real, *this);
      return fn(shell);
    });
  }

 private:
  class Shell final : public platform::ShortcutShell {
   public:
    Shell(platform::ShortcutShell& real, RacingShells& owner) : real_(real), owner_(owner) {}
    core::Result<platform::ShortcutLink> Read(const fs::path& p) override { return real_.Read(p); }
    core::Status Save(const fs::path& p, const platform::ShortcutLink& link) override {
      WriteFileOrDie(owner_.target_, owner_.content_);
      return real_.Save(p, link);
    }

   private:
    platform::ShortcutShell& real_;
    RacingShells& owner_;
  };
  fs::path target_;
  std::string content_;
};

class ShortcutsTest : public ::testing::Test {
 protected:
  Shortcuts Service(platform::ShortcutShells* shells = nullptr) {
    return Shortcuts(std::string(kName),
                     {.desktop = [this]() -> core::Result<fs::path> { return desktop; },
                      .executable = [this]() -> core::Result<fs::path> { return exe; },
                      .shells = shells});
  }
  // Only the launcher is left on the desktop: no temporary folder.
  void ExpectOnlyLauncher() {
    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(desktop)) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<fs::path>{launcher.filename()});
  }

  testsupport::TempDir dir;
  fs::path desktop = dir / "Desktop";
  fs::path exe = dir / "opt/quorvex/quorvex-toolkit";
  fs::path launcher = desktop / (std::string(kName) + ".desktop");
};

TEST_F(ShortcutsTest, WritesOneLauncherThatStartsTheProgram) {
  fs::create_directories(desktop);
  ASSERT_TRUE(Service().CreateDesktopShortcut());
  ExpectOnlyLauncher();
  const std::string text = ReadFileOrDie(launcher);
  EXPECT_NE(text.find("Exec=\"" + exe.string() + "\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Path=" + exe.parent_path().string() + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Name=" + std::string(kName) + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Comment=" + std::string(kName) + "\n"), std::string::npos) << text;

  // The launcher reads back as this program without arguments, so a second call succeeds.
  ASSERT_TRUE(Service().CreateDesktopShortcut());
  EXPECT_EQ(ReadFileOrDie(launcher), text);
}

TEST_F(ShortcutsTest, ExistingFilesOfThatName) {
  struct Case {
    std::string name;
    std::string content;  // written as the launcher; empty for the special kinds below
    bool ok;
  };
  const std::string spelled = "\"" + (dir / "opt//quorvex/./quorvex-toolkit").string() + "\"";
  const std::vector<Case> cases = {
      {"same program, other spelling", Launcher(spelled), true},
      {"same program unquoted", Launcher(exe.string()), true},
      {"same program with arguments", Launcher(exe.string() + " --hidden"), false},
      {"another program", Launcher("/usr/bin/other"), false},
      {"other letter case is another file here",
       Launcher(dir.path().string() + "/opt/Quorvex/quorvex-toolkit"), false},
      {"not a launcher", "hello\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(desktop);
    WriteFileOrDie(launcher, c.content);
    auto got = Service().CreateDesktopShortcut();
    if (c.ok) {
      EXPECT_TRUE(got) << got.error().Text();
    } else {
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().Is(ErrDesktopShortcutExists));
    }
    EXPECT_EQ(ReadFileOrDie(launcher), c.content);
    ExpectOnlyLauncher();
  }
}

TEST_F(ShortcutsTest, FolderOrLinkOfThatName) {
  fs::create_directories(launcher);
  auto folder = Service().CreateDesktopShortcut();
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().Text(), "desktop_shortcut_exists");
  fs::remove(launcher);

  // A link to a launcher of this very program is still not a launcher of ours.
  WriteFileOrDie(dir / "real.desktop", Launcher(exe.string()));
  fs::create_symlink(dir / "real.desktop", launcher);
  auto link = Service().CreateDesktopShortcut();
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().Text(), "desktop_shortcut_exists");
  EXPECT_TRUE(fs::is_symlink(launcher));
}

TEST_F(ShortcutsTest, LauncherWrittenBetweenLookAndMoveIsCheckedNotReplaced) {
  fs::create_directories(desktop);
  RacingShells foreign(launcher, Launcher("/usr/bin/other"));
  auto got = Service(&foreign).CreateDesktopShortcut();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "desktop_shortcut_exists");
  EXPECT_EQ(ReadFileOrDie(launcher), Launcher("/usr/bin/other"));
  ExpectOnlyLauncher();

  fs::remove(launcher);
  RacingShells ours(launcher, Launcher(exe.string()));
  EXPECT_TRUE(Service(&ours).CreateDesktopShortcut());
  EXPECT_EQ(ReadFileOrDie(launcher), Launcher(exe.string()));
  ExpectOnlyLauncher();
}

TEST_F(ShortcutsTest, ErrorsPassUnchanged) {
  auto noDesktop = Shortcuts(std::string(kName), {.desktop = []() -> core::Result<fs::path> {
                               return std::unexpected(core::Error("no desktop"));
                             }})
                       .CreateDesktopShortcut();
  EXPECT_EQ(core::ErrorText(noDesktop), "no desktop");
  // The desktop folder does not exist: the temporary folder is made, the move fails with it gone.
  auto missing = Service().CreateDesktopShortcut();
  EXPECT_TRUE(missing) << missing.error().Text();
}

}  // namespace
}  // namespace quorvex::services
