#include "platform/shortcut.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <vector>

#include "platform/windows/text.h"
#include "testsupport/temp_dir.h"

namespace quorvex::platform {
namespace {

using ::testing::ElementsAre;

// An empty file at `path`, made with the system's wide name.
void Touch(const std::filesystem::path& path) {
  HANDLE file = ::CreateFileW(windows::SystemPath(path).c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << windows::PathText(path);
  ::CloseHandle(file);
}

std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(windows::Utf8(entry.path().filename().native()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

core::Result<ShortcutLink> ReadLink(const std::filesystem::path& shortcut) {
  core::Result<ShortcutLink> read = std::unexpected(core::Error("not read"));
  core::Status done = SystemShortcutShells().With([&](ShortcutShell& shell) -> core::Status {
    read = shell.Read(shortcut);
    return core::Ok();
  });
  EXPECT_TRUE(done) << done.error().Text();
  return read;
}

core::Status SaveLink(const std::filesystem::path& shortcut, const ShortcutLink& link) {
  return SystemShortcutShells().With(
      [&](ShortcutShell& shell) { return shell.Save(shortcut, link); });
}

// The shell's link object as the system provides it (Wine's in the tests), with names and texts
// outside ASCII as a Chinese user's desktop has them.
TEST(WindowsShortcutTest, SavedLinksReadBackWithTheirTextsAndReplaceTheOldFile) {
  testsupport::TempDir dir;
  const std::string folder = windows::PathText(dir / "\xe5\xb7\xa5\xe5\x85\xb7");  // 工具
  ASSERT_TRUE(::CreateDirectoryW(windows::Wide(folder).c_str(), nullptr));
  const std::string target = folder + "\\\xe5\xae\xa2\xe6\x88\xb7\xe7\xab\xaf.exe";  // 客户端
  Touch(windows::ProgramPath(windows::Wide(target)));
  const auto shortcut = dir / "\xe5\xbf\xab\xe6\x8d\xb7\xe6\x96\xb9\xe5\xbc\x8f.lnk";  // 快捷方式

  const ShortcutLink link{target, "--name \"\xe5\xbc\xa0\xe4\xb8\x89\" -x", folder,
                          "Quorvex \xe5\xb7\xa5\xe5\x85\xb7\xe7\xae\xb1"};
  ASSERT_TRUE(SaveLink(shortcut, link));
  auto read = ReadLink(shortcut);
  ASSERT_TRUE(read) << read.error().Text();
  EXPECT_EQ(read->target, link.target);
  EXPECT_EQ(read->arguments, link.arguments);
  EXPECT_EQ(read->workingDirectory, link.workingDirectory);
  EXPECT_EQ(read->description, link.description);

  // A save writes a new link: what the new one leaves unset is unset, and no temporary file
  // stays beside it.
  ASSERT_TRUE(SaveLink(shortcut, ShortcutLink{.target = target}));
  read = ReadLink(shortcut);
  ASSERT_TRUE(read) << read.error().Text();
  EXPECT_EQ(read->target, target);
  EXPECT_EQ(read->arguments, "");
  EXPECT_EQ(read->workingDirectory, "");
  EXPECT_EQ(read->description, "");
  EXPECT_THAT(Names(dir.path()),
              ElementsAre("\xe5\xb7\xa5\xe5\x85\xb7",
                          "\xe5\xbf\xab\xe6\x8d\xb7\xe6\x96\xb9\xe5\xbc\x8f.lnk"));
}

// Another spelling of a target (doubled separators, ".", forward separators) in a folder named
// outside ASCII reads back as that target in the system's spelling, whether the file is there or
// not: Wine's link object makes no item list from such a spelling and keeps the target in the
// ANSI code page alone.
TEST(WindowsShortcutTest, ATargetOfAnotherSpellingReadsBackWhole) {
  testsupport::TempDir dir;
  const std::string user = windows::PathText(dir.path()) + "\\\xe5\xbc\xa0\xe4\xb8\x89";  // 张三
  ASSERT_TRUE(::CreateDirectoryW(windows::Wide(user).c_str(), nullptr));
  Touch(windows::ProgramPath(windows::Wide(user + "\\there.exe")));
  struct Case {
    std::string spelling, target;
  };
  const Case cases[] = {
      {user + "\\\\.\\there.exe", user + "\\there.exe"},
      {user + "\\opt\\\\app\\.\\gone.exe", user + "\\opt\\app\\gone.exe"},
      {user + "/opt//app/./gone.exe", user + "\\opt\\app\\gone.exe"},
      {windows::PathText(dir.path()) + "\\opt\\\\app\\.\\gone",
       windows::PathText(dir.path()) + "\\opt\\app\\gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spelling);
    ASSERT_TRUE(SaveLink(dir / "a.lnk", ShortcutLink{.target = c.spelling}));
    auto read = ReadLink(dir / "a.lnk");
    ASSERT_TRUE(read) << read.error().Text();
    EXPECT_EQ(read->target, c.target);
  }
}

TEST(WindowsShortcutTest, ALinkWithoutTargetReadsAsEmptyAndOtherFilesFail) {
  testsupport::TempDir dir;
  ASSERT_TRUE(SaveLink(dir / "empty.lnk", ShortcutLink{.description = "nothing"}));
  auto read = ReadLink(dir / "empty.lnk");
  ASSERT_TRUE(read) << read.error().Text();
  EXPECT_EQ(read->target, "");
  EXPECT_EQ(read->description, "nothing");

  testsupport::WriteFileOrDie(dir / "text.lnk", "not a link");
  EXPECT_FALSE(ReadLink(dir / "text.lnk"));
  EXPECT_FALSE(ReadLink(dir / "missing.lnk"));
  // A save into a folder that is not there fails and leaves nothing.
  EXPECT_FALSE(SaveLink(dir / "missing" / "a.lnk", ShortcutLink{.target = "C:\\a.exe"}));
}

TEST(WindowsShortcutTest, EveryCallHasItsOwnApartment) {
  // A thread that uses COM in the other mode cannot lend it; the call says so.
  ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  EXPECT_FALSE(SystemShortcutShells().With([](ShortcutShell&) { return core::Ok(); }));
  ::CoUninitialize();
  // The apartment ends with the call: the thread is free again afterwards.
  ASSERT_TRUE(SystemShortcutShells().With([](ShortcutShell&) { return core::Ok(); }));
  ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  ::CoUninitialize();
}

}  // namespace
}  // namespace quorvex::platform
