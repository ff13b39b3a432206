/*
 * Tests reading shortcut targets through a lent shell. A fake set of shells covers reading,
 * missing files and set-up failure. With no override, the system's shell object is used: on Linux
 * it reads and writes desktop launcher files, and those tests check quoting and round trips.
 */
#include "proc/shortcut.h"

#include <gtest/gtest.h>

#include "platform/fake/shortcut.h"
#include "testsupport/temp_dir.h"

namespace quorvex::proc {
namespace {

TEST(ShortcutTest, ReadsTargetsThroughTheLentShell) {
  platform::fake::FakeShortcutShells shells;
  // The empty shortcut leaves every field unset, and those read back as "".
  shells.Add("/desk/Codex.lnk", {.target = "/apps/codex.exe", .arguments = "--quiet"});
  shells.Add("/desk/Empty.lnk", {});
  ScopedShortcutShells scoped(shells);

  platform::ShortcutLink codex;
  platform::ShortcutLink empty;
  // The callback stops at its first failing read. The two found links are copied out before the
  // missing one is read, so their values can be checked after the failure.
  auto st = WithShortcutShell([&](platform::ShortcutShell& shell) -> core::Status {
    auto a = ShortcutTarget(shell, "/desk/Codex.lnk");
    if (!a) return std::unexpected(a.error());
    auto b = ShortcutTarget(shell, "/desk/Empty.lnk");
    if (!b) return std::unexpected(b.error());
    codex = *a;
    empty = *b;
    auto missing = ShortcutTarget(shell, "/desk/Missing.lnk");
    if (!missing) return std::unexpected(missing.error());
    return core::Ok();
  });
  ASSERT_FALSE(st.has_value());
  // The missing shortcut's error is what WithShortcutShell returns, even though earlier reads in
  // the same call succeeded.
  EXPECT_EQ(st.error().Text(), "open shortcut /desk/Missing.lnk: not found");
  EXPECT_EQ(codex.target, "/apps/codex.exe");
  EXPECT_EQ(codex.arguments, "--quiet");
  EXPECT_EQ(empty.target, "");
}

TEST(ShortcutTest, ReturnsTheSetUpErrorWithoutCallingTheFunction) {
  platform::fake::FakeShortcutShells shells;
  // When the shell object cannot be set up, that error is returned unchanged and the callback
  // never runs.
  shells.FailSetUp(core::Error("CoInitializeEx: 0x80010106"));
  ScopedShortcutShells scoped(shells);
  bool called = false;
  auto st = WithShortcutShell([&](platform::ShortcutShell&) {
    called = true;
    return core::Ok();
  });
  EXPECT_EQ(core::ErrorText(st), "CoInitializeEx: 0x80010106");
  EXPECT_FALSE(called);
}

// On Linux the system's shortcut files are desktop launchers: what is saved reads back, and the
// Exec line's quoting rules hold for launchers written by others.
TEST(ShortcutTest, SystemShellReadsAndWritesDesktopLaunchers) {
  // No ScopedShortcutShells here, so the system's shell objects are used.
  testsupport::TempDir dir;
  struct Case {
    std::string name, exec;
    platform::ShortcutLink want;
  };
  const std::vector<Case> cases = {
      {"plain", "/usr/bin/tool", {.target = "/usr/bin/tool"}},
      {"arguments", "/usr/bin/tool --a  b", {.target = "/usr/bin/tool", .arguments = "--a b"}},
      // The value is unescaped first ("\\" to "\"), then the quoting rules apply.
      {"quoted with spaces and escapes",
       R"("/opt/my \\"tool\\"/run" %%x)",
       {.target = "/opt/my \"tool\"/run", .arguments = "%x"}},
      {"value escape of a space separates words",
       R"(/opt/a\sb)",
       {.target = "/opt/a", .arguments = "b"}},
      {"quoted value escape", R"("/opt/a\sb")", {.target = "/opt/a b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the Exec line of the Desktop Entry group counts; the Exec under the action group must
    // not be read.
    testsupport::WriteFileOrDie(dir / "x.desktop",
                                "# comment\n[Desktop Entry]\nType=Application\nExec=" + c.exec +
                                    "\n[Desktop Action other]\nExec=/usr/bin/other\n");
    platform::ShortcutLink got;
    auto st = WithShortcutShell([&](platform::ShortcutShell& shell) -> core::Status {
      auto link = ShortcutTarget(shell, dir / "x.desktop");
      if (!link) return std::unexpected(link.error());
      got = *link;
      return core::Ok();
    });
    ASSERT_TRUE(st) << st.error().Text();
    EXPECT_EQ(got.target, c.want.target);
    EXPECT_EQ(got.arguments, c.want.arguments);
  }

  // The target holds "$", backticks and "%" to check that saving quotes them so they read back
  // unchanged. Arguments are left unset.
  const platform::ShortcutLink saved{.target = "/opt/odd $name`x`/100%/run",
                                     .workingDirectory = "/opt/odd",
                                     .description = "Quorvex 工具箱"};
  platform::ShortcutLink back;
  auto st = WithShortcutShell([&](platform::ShortcutShell& shell) -> core::Status {
    if (auto ok = shell.Save(dir / "saved.desktop", saved); !ok) return ok;
    auto link = ShortcutTarget(shell, dir / "saved.desktop");
    if (!link) return std::unexpected(link.error());
    back = *link;
    // A missing launcher file fails the call after the save and the first read have succeeded, so
    // back is still set.
    auto missing = ShortcutTarget(shell, dir / "missing.desktop");
    if (!missing) return std::unexpected(missing.error());
    return core::Ok();
  });
  ASSERT_FALSE(st);
  EXPECT_EQ(back.target, saved.target);
  EXPECT_EQ(back.arguments, "");
  EXPECT_EQ(back.workingDirectory, saved.workingDirectory);
  EXPECT_EQ(back.description, saved.description);
}

}  // namespace
}  // namespace quorvex::proc
