#include "proc/shortcut.h"

#include <gtest/gtest.h>

#include "platform/fake/shortcut.h"

namespace quorvex::proc {
namespace {

TEST(ShortcutTest, ReadsTargetsThroughTheLentShell) {
  platform::fake::FakeShortcutShells shells;
  shells.Add("/desk/Codex.lnk", {.target = "/apps/codex.exe", .arguments = "--quiet"});
  shells.Add("/desk/Empty.lnk", {});
  ScopedShortcutShells scoped(shells);

  platform::ShortcutLink codex;
  platform::ShortcutLink empty;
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
  EXPECT_EQ(st.error().Text(), "open shortcut /desk/Missing.lnk: not found");
  EXPECT_EQ(codex.target, "/apps/codex.exe");
  EXPECT_EQ(codex.arguments, "--quiet");
  EXPECT_EQ(empty.target, "");
}

TEST(ShortcutTest, ReturnsTheSetUpErrorWithoutCallingTheFunction) {
  platform::fake::FakeShortcutShells shells;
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

TEST(ShortcutTest, IsNotSupportedOnThisPlatform) {
  auto st = WithShortcutShell([](platform::ShortcutShell&) { return core::Ok(); });
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().Is(platform::ErrShortcutsNotSupported));
}

}  // namespace
}  // namespace quorvex::proc
