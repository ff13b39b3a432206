/*
 * Tests the Shortcuts service against the real file system and the system's shortcut shell, inside
 * a temporary folder with its own desktop and executable path. Each test builds the service
 * through Service(), which points desktop and executable at the fixture's paths. Each test then
 * checks both the result and what is left on the desktop: the launcher alone, byte for byte
 * unchanged when it was there before. RacingShells wraps the system shells to plant a foreign
 * shortcut during the save, reproducing a file that appears between the service's first look and
 * its move.
 */
#include "services/shortcuts.h"

#include <gtest/gtest.h>

#include <optional>

#include "core/path.h"
#include "platform/desktop.h"
#include "platform/handover.h"
#include "platform/shortcut.h"
#include "services/errors.h"
#include "testsupport/temp_dir.h"

namespace quorvex::services {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileOrDie;
using testsupport::WriteFileOrDie;

// The non-ASCII name checks that the UTF-8 name survives into both the file name and the
// shortcut's description.
constexpr std::string_view kName = "Quorvex 工具箱";

// Letter-case handling and the check of the raw desktop-entry text differ by platform, so some
// expectations branch on this.
bool OnWindows() { return platform::ThisBuild().os == "windows"; }

// Writes a shortcut of another program's making through the system's own shell object.
void SaveLink(const fs::path& path, const platform::ShortcutLink& link) {
  auto saved = platform::SystemShortcutShells().With(
      [&](platform::ShortcutShell& shell) { return shell.Save(path, link); });
  ASSERT_TRUE(saved) << saved.error().Text();
}

core::Result<platform::ShortcutLink> ReadLink(const fs::path& path) {
  // Starts as an error, so a With that never runs its callback still yields a failure.
  core::Result<platform::ShortcutLink> link = std::unexpected(core::Error("not read"));
  auto read = platform::SystemShortcutShells().With([&](platform::ShortcutShell& shell) {
    link = shell.Read(path);
    return core::Ok();
  });
  if (!read) return std::unexpected(read.error());
  return link;
}

// The system's shortcut shells, except that a save also lets "another program" put its own
// shortcut at the final path, between the service's first look and its move.
class RacingShells final : public platform::ShortcutShells {
 public:
  RacingShells(fs::path target, platform::ShortcutLink foreign)
      : target_(std::move(target)), foreign_(std::move(foreign)) {}
  // Runs the caller's function on the system's shell, wrapped so that each Save first writes the
  // foreign link at the target.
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
      // The foreign save comes first, so it lands after the service's Lstat found nothing and
      // before its move, which then meets an existing destination.
      if (auto foreign = real_.Save(owner_.target_, owner_.foreign_); !foreign) return foreign;
      return real_.Save(p, link);
    }

   private:
    platform::ShortcutShell& real_;
    RacingShells& owner_;
  };
  fs::path target_;
  platform::ShortcutLink foreign_;
};

class ShortcutsTest : public ::testing::Test {
 protected:
  // A null shells pointer lets the constructor fall back to the system's shells; fs and random
  // always fall back that way.
  Shortcuts Service(platform::ShortcutShells* shells = nullptr) {
    return Shortcuts(std::string(kName),
                     {.desktop = [this]() -> core::Result<fs::path> { return desktop; },
                      .executable = [this]() -> core::Result<fs::path> { return exe; },
                      .shells = shells});
  }
  // Only the shortcut is left on the desktop: no temporary folder.
  void ExpectOnlyLauncher() {
    std::vector<fs::path> names;
    // Hidden entries are listed too, so a leftover staging folder would fail this comparison.
    for (const auto& e : fs::directory_iterator(desktop)) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<fs::path>{launcher.filename()});
  }
  // Another program's shortcut, started without arguments.
  platform::ShortcutLink Other(const fs::path& target, std::string arguments = "") const {
    return {.target = core::Utf8(target), .arguments = std::move(arguments)};
  }

  testsupport::TempDir dir;
  fs::path desktop = dir / "Desktop";
  fs::path exe = dir / "opt/quorvex/quorvex-toolkit";
  fs::path launcher =
      desktop / core::PathFromUtf8(std::string(kName) + std::string(platform::ShortcutExtension()));
};

TEST_F(ShortcutsTest, WritesOneLauncherThatStartsTheProgram) {
  fs::create_directories(desktop);
  ASSERT_TRUE(Service().CreateDesktopShortcut());
  ExpectOnlyLauncher();
  auto link = ReadLink(launcher);
  ASSERT_TRUE(link) << link.error().Text();
  EXPECT_TRUE(platform::SamePath(core::PathFromUtf8(link->target), exe)) << link->target;
  EXPECT_EQ(link->arguments, "");
  EXPECT_TRUE(platform::SamePath(core::PathFromUtf8(link->workingDirectory), exe.parent_path()))
      << link->workingDirectory;
  EXPECT_EQ(link->description, kName);
  if (!OnWindows()) {
    const std::string text = ReadFileOrDie(launcher);
    // Off Windows the shortcut is a desktop-entry text file, so its quoted Exec line and its Name
    // line are checked in the raw text.
    EXPECT_NE(text.find("Exec=\"" + exe.string() + "\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Name=" + std::string(kName) + "\n"), std::string::npos) << text;
  }

  // The shortcut reads back as this program without arguments, so a second call succeeds and
  // leaves it as it is.
  const std::string bytes = ReadFileOrDie(launcher);
  // A second service finds the first one's shortcut, judges it to be this program's and leaves its
  // bytes as they were.
  ASSERT_TRUE(Service().CreateDesktopShortcut());
  EXPECT_EQ(ReadFileOrDie(launcher), bytes);
}

TEST_F(ShortcutsTest, ExistingFilesOfThatName) {
  struct Case {
    std::string name;
    std::optional<platform::ShortcutLink> link;  // else `text` is written as the file
    std::string text;
    bool ok;
  };
  // Each case starts from a fresh desktop. Every case, passing or not, must leave the file's bytes
  // untouched and no staging folder behind.
  std::vector<Case> cases = {
      {"same program, other spelling", Other(dir / "opt//quorvex/./quorvex-toolkit"), "", true},
      {"same program with arguments", Other(exe, "--hidden"), "", false},
      {"another program", Other(dir / "opt/other/other"), "", false},
      // Windows names files without letter case, Linux with it.
      {"other letter case", Other(dir / "opt/Quorvex/quorvex-toolkit"), "", OnWindows()},
      {"not a shortcut", std::nullopt, "hello\n", false},
  };
  if (!OnWindows()) {
    // A hand-written entry whose Exec path is unquoted still reads back as this program and is
    // accepted.
    cases.push_back({"same program unquoted", std::nullopt,
                     "[Desktop Entry]\nType=Application\nName=x\nExec=" + exe.string() + "\n",
                     true});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(desktop);
    fs::create_directories(desktop);
    if (c.link) {
      SaveLink(launcher, *c.link);
    } else {
      WriteFileOrDie(launcher, c.text);
    }
    const std::string bytes = ReadFileOrDie(launcher);
    auto got = Service().CreateDesktopShortcut();
    if (c.ok) {
      EXPECT_TRUE(got) << got.error().Text();
    } else {
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().Is(ErrDesktopShortcutExists));
    }
    EXPECT_EQ(ReadFileOrDie(launcher), bytes);
    ExpectOnlyLauncher();
  }
}

TEST_F(ShortcutsTest, FolderOfThatName) {
  // Creates a folder at the shortcut's own path, so Lstat finds a non-regular entry and the folder
  // is left in place.
  fs::create_directories(launcher);
  auto folder = Service().CreateDesktopShortcut();
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().Text(), "desktop_shortcut_exists");
  EXPECT_TRUE(fs::is_directory(launcher));
}

// A link to a shortcut of this very program is still not a shortcut of ours.
TEST_F(ShortcutsTest, LinkOfThatName) {
  fs::create_directories(desktop);
  const fs::path real =
      dir.path() / core::PathFromUtf8("real" + std::string(platform::ShortcutExtension()));
  SaveLink(real, Other(exe));
  // The symlink leads to a valid shortcut to this program, yet Lstat sees the link itself, so it
  // is refused and left in place.
  fs::create_symlink(real, launcher);
  auto link = Service().CreateDesktopShortcut();
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().Text(), "desktop_shortcut_exists");
  EXPECT_TRUE(fs::is_symlink(launcher));
}

TEST_F(ShortcutsTest, LauncherWrittenBetweenLookAndMoveIsCheckedNotReplaced) {
  fs::create_directories(desktop);
  // First round: the planted shortcut targets another program, so the move is refused and the
  // check fails. The planted file stays, and the staged copy is cleaned away.
  RacingShells foreign(launcher, Other(dir / "opt/other/other"));
  auto got = Service(&foreign).CreateDesktopShortcut();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "desktop_shortcut_exists");
  auto kept = ReadLink(launcher);
  ASSERT_TRUE(kept) << kept.error().Text();
  EXPECT_TRUE(platform::SamePath(core::PathFromUtf8(kept->target), dir / "opt/other/other"));
  ExpectOnlyLauncher();

  fs::remove(launcher);
  // Second round: the planted shortcut targets this program, so the check passes. Its empty
  // description shows that the planted file was kept, not the service's.
  RacingShells ours(launcher, Other(exe));
  EXPECT_TRUE(Service(&ours).CreateDesktopShortcut());
  auto theirs = ReadLink(launcher);
  ASSERT_TRUE(theirs) << theirs.error().Text();
  EXPECT_TRUE(platform::SamePath(core::PathFromUtf8(theirs->target), exe));
  EXPECT_EQ(theirs->description, "") << "the other program's, not replaced by ours";
  ExpectOnlyLauncher();
}

TEST_F(ShortcutsTest, ErrorsPassUnchanged) {
  // A failed desktop lookup is returned as it is, before anything on disk is touched.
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
