/*
 * Checks the Windows desktop functions against the real system: where the executable and the
 * desktop are, how paths are compared, and moving a file without replacing another. The helpers
 * create and probe files through SystemPath, so names with non-ASCII characters reach the system
 * in UTF-16.
 */
#include "platform/desktop.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

#include "core/path.h"
#include "platform/windows/text.h"
#include "testsupport/temp_dir.h"

namespace quorvex::platform {
namespace {

using windows::ProgramPath;
using windows::SystemPath;

void WriteWide(const std::filesystem::path& path, const char* content) {
  // CREATE_NEW fails if the file already exists, so each call must name a new file. A failed
  // ASSERT here leaves only this helper, not the test.
  HANDLE file = ::CreateFileW(SystemPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << windows::PathText(path);
  DWORD written = 0;
  ASSERT_TRUE(
      ::WriteFile(file, content, static_cast<DWORD>(std::strlen(content)), &written, nullptr));
  ::CloseHandle(file);
}

bool Exists(const std::filesystem::path& path) {
  return ::GetFileAttributesW(SystemPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(WindowsDesktopTest, TheProgramAndTheDesktopAreWhereTheSystemSays) {
  auto exe = ExecutablePath();
  ASSERT_TRUE(exe) << exe.error().Text();
  EXPECT_TRUE(exe->is_absolute());
  // The running program is the test binary itself, so its own name is expected.
  EXPECT_EQ(exe->filename(), "platform_desktop_test.exe");
  auto desktop = DesktopFolder();
  ASSERT_TRUE(desktop) << desktop.error().Text();
  EXPECT_TRUE(desktop->is_absolute());
  EXPECT_EQ(ShortcutExtension(), ".lnk");
}

TEST(WindowsDesktopTest, SamePathIgnoresLetterCaseAndRedundantSpelling) {
  struct Case {
    const char* name;
    std::filesystem::path a, b;
    bool same;
  };
  // Each case is checked in both orders below, since the comparison must give the same answer
  // either way round.
  const Case cases[] = {
      {"letter case", "C:\\Program Files\\App\\app.exe", "c:\\program files\\APP\\App.EXE", true},
      {"separators and dots", "C:\\Apps\\app.exe", "C:/Apps//tools\\..\\.\\app.exe", true},
      {"final separator", "C:\\Apps\\", "C:\\apps", true},
      {"non-ASCII letter case", core::PathFromUtf8("C:\\\xc3\xa4pps\\app.exe"),
       ProgramPath(L"C:\\\u00c4PPS\\app.exe"), true},
      {"other file", "C:\\Apps\\app.exe", "C:\\Apps\\app2.exe", false},
      {"other drive", "C:\\Apps\\app.exe", "D:\\Apps\\app.exe", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SamePath(c.a, c.b), c.same);
    EXPECT_EQ(SamePath(c.b, c.a), c.same);
  }
}

TEST(WindowsDesktopTest, MoveNoReplaceNeverReplacesAFile) {
  testsupport::TempDir dir;
  const auto from = dir / "\xe5\xbf\xab\xe6\x8d\xb7.tmp";  // 快捷
  const auto to = dir / "Quorvex \xe5\xb7\xa5\xe5\x85\xb7\xe7\xae\xb1.lnk";
  WriteWide(from, "new");
  WriteWide(to, "old");
  // The target already exists, so the move is refused with ErrDestinationExists. The source stays
  // in place and the target keeps its old content.
  auto refused = MoveNoReplace(from, to);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(ErrDestinationExists));
  EXPECT_TRUE(Exists(from));
  EXPECT_EQ(testsupport::ReadFileOrDie(ProgramPath(SystemPath(to))), "old");

  // With the target deleted, the same move succeeds, the source disappears and its content
  // arrives.
  ASSERT_TRUE(::DeleteFileW(SystemPath(to).c_str()));
  ASSERT_TRUE(MoveNoReplace(from, to));
  EXPECT_FALSE(Exists(from));
  EXPECT_EQ(testsupport::ReadFileOrDie(ProgramPath(SystemPath(to))), "new");

  // A missing source fails with some other error, so ErrDestinationExists means only an existing
  // target.
  auto missing = MoveNoReplace(dir / "missing", dir / "other");
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().Is(ErrDestinationExists));
}

}  // namespace
}  // namespace quorvex::platform
