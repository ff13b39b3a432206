/*
 * Tests the Windows folder handles from SystemDirectories against real files in a temporary
 * folder. Each test builds a tree with WriteFileOrDie or Win32 calls and opens a folder. It then
 * checks both what the handle returns and what plain path-based Win32 calls see from outside.
 * Exists and Names are the shared helpers, and the link test skips itself where the system made no
 * symbolic link.
 */
#include "platform/dirhandle.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>

#include "platform/windows/text.h"
#include "testsupport/temp_dir.h"

namespace quorvex::platform {
namespace {

namespace fs = std::filesystem;
using testsupport::WriteFileOrDie;
using windows::SystemPath;

// Goes by path, as any other program would, so it shows what the handle's work left behind; a file
// and a folder both count.
bool Exists(const fs::path& path) {
  return ::GetFileAttributesW(SystemPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Sorted so comparisons do not depend on the order the system lists in; a failed listing is
// recorded as a test failure and gives an empty vector.
std::vector<std::string> Names(Directory& dir) {
  auto entries = dir.List();
  EXPECT_TRUE(entries) << entries.error().Text();
  std::vector<std::string> names;
  if (entries) {
    for (const DirEntry& e : *entries) names.push_back(e.name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WindowsDirectoryTest, AHeldFolderCannotBeRenamedRemovedOrReplaced) {
  testsupport::TempDir dir;
  WriteFileOrDie(dir / "home/config.toml", "model = 1\n");
  const std::wstring home = SystemPath(dir / "home");
  const std::wstring moved = SystemPath(dir / "moved");
  {
    // The handle lives only to the end of this block, so the rename after it can check that the
    // lock ends with the handle.
    auto held = SystemDirectories().Open(dir / "home");
    ASSERT_TRUE(held) << held.error().Text();
    // Open shares reading and writing but not deletion, and both rename and removal of the folder
    // need deletion, so both fail while it is held.
    EXPECT_FALSE(::MoveFileExW(home.c_str(), moved.c_str(), 0)) << "renamed away while held";
    EXPECT_FALSE(::RemoveDirectoryW(home.c_str()));
    // The failed rename must not have left anything at the new name either.
    EXPECT_FALSE(Exists(dir / "moved"));

    // What is below it stays workable, through the handle and by others.
    ASSERT_TRUE((*held)->Rename("config.toml", "config.old"));
    // Checked by path, so the rename made through the handle is visible to others.
    EXPECT_TRUE(Exists(dir / "home/config.old"));
    auto sub = (*held)->OpenDir("missing");
    ASSERT_FALSE(sub);
    // A missing subfolder maps to a not-found error rather than a generic failure.
    EXPECT_TRUE(IsNotFound(sub.error())) << sub.error().Text();
    // Made by path while the parent is held, showing that others can still add entries below it.
    ASSERT_TRUE(::CreateDirectoryW(SystemPath(dir / "home/sub").c_str(), nullptr));
    auto held_sub = (*held)->OpenDir("sub");
    ASSERT_TRUE(held_sub) << held_sub.error().Text();
    // held_sub holds "sub" without sharing deletion, so Rename and Remove, which open it with
    // DELETE access, cannot open it while held_sub lives.
    EXPECT_FALSE((*held)->Rename("sub", "sub2")) << "a held subfolder stays where it is";
    EXPECT_FALSE((*held)->Remove("sub"));
  }
  // held and held_sub were destroyed with the block, so nothing blocks the rename any more.
  EXPECT_TRUE(::MoveFileExW(home.c_str(), moved.c_str(), 0)) << "let go with its handle";
}

TEST(WindowsDirectoryTest, NamesAreOneElementOfTheFolder) {
  testsupport::TempDir dir;
  WriteFileOrDie(dir / "home/a.txt", "a");
  WriteFileOrDie(dir / "outside/secret.txt", "s");
  auto home = SystemDirectories().Open(dir / "home");
  ASSERT_TRUE(home);
  // A name longer than the native call's count of bytes holds (32,767 units), which would wrap
  // around to what "a.txt" takes.
  const std::string tooLong = "a.txt" + std::string(32768, 'x');
  // The string is 32,773 units, 65,546 bytes; cut to 16 bits that count is 10 bytes, five units,
  // exactly "a.txt". The other names fail PlainName: ".", ".." and "" outright, the rest for a
  // slash, backslash or colon (so no stream names and no drive paths).
  for (std::string_view name : {"..", ".", "", "..\\outside", "../outside", "sub\\a.txt",
                                "C:\\Windows", "a.txt:stream", "a.txt::$DATA", tooLong.c_str()}) {
    SCOPED_TRACE(std::string(name.substr(0, 32)));
    EXPECT_FALSE((*home)->OpenDir(name));
    EXPECT_FALSE((*home)->ReadFile(name));
    EXPECT_FALSE((*home)->Lstat(name));
    EXPECT_FALSE((*home)->Remove(name));
    // Each name is also tried as a rename target, so a bad destination is refused too; the checks
    // below confirm "a.txt" stayed in place and nothing outside was touched.
    EXPECT_FALSE((*home)->Rename("a.txt", name));
  }
  EXPECT_TRUE(Exists(dir / "home/a.txt"));
  EXPECT_TRUE(Exists(dir / "outside/secret.txt"));
  // Open opens files as well, then HeldFolderInfo refuses anything that is not a folder with
  // ERROR_DIRECTORY.
  EXPECT_FALSE(SystemDirectories().Open(dir / "home/a.txt")) << "a file is no folder";
  // OpenDir asks for a directory in the native open itself, so a file fails there.
  EXPECT_FALSE((*home)->OpenDir("a.txt"));
  // Device names are file names below a handle, not the console or a printer. Such a file is
  // removed through the handle too: a path to it names the console.
  ASSERT_TRUE((*home)->Rename("a.txt", "CON"));
  // Read before the removal and checked after, so the data is still known once the name is gone;
  // "a" shows the file's own bytes were read, not console input.
  auto con = (*home)->ReadFile("CON");
  EXPECT_TRUE((*home)->Remove("CON"));
  ASSERT_TRUE(con) << con.error().Text();
  EXPECT_EQ(con->data, "a");
}

TEST(WindowsDirectoryTest, ReadsRegularFilesAndSaysWhichFileItRead) {
  testsupport::TempDir dir;
  // 204,804 bytes take four reads of ReadFile's 64 KiB buffer, the last partial, so appending
  // across reads is exercised.
  WriteFileOrDie(dir / "home/config.toml", std::string(200 * 1024, 'x') + "end\n");
  WriteFileOrDie(dir / "home/Name.txt", "case");
  ASSERT_TRUE(::CreateDirectoryW(SystemPath(dir / "home/sub").c_str(), nullptr));
  auto home = SystemDirectories().Open(dir / "home");
  ASSERT_TRUE(home);

  auto read = (*home)->ReadFile("config.toml");
  ASSERT_TRUE(read) << read.error().Text();
  EXPECT_EQ(read->data.size(), 200u * 1024 + 4);
  EXPECT_TRUE(read->data.ends_with("end\n"));
  EXPECT_TRUE(read->info.IsRegular());
  auto stat = (*home)->Lstat("config.toml");
  ASSERT_TRUE(stat);
  // The same identity from the read and from Lstat ties the returned info to the file whose bytes
  // were read; it differs from the folder's own identity.
  EXPECT_EQ(read->info.identity, stat->identity);
  EXPECT_NE(read->info.identity, (*home)->Info()->identity);
  // OpenBelow opens names case-insensitively, so "name.TXT" finds "Name.txt".
  EXPECT_EQ((*home)->ReadFile("name.TXT").value().data, "case") << "names ignore letter case";

  // ReadFile opens the folder without asking for a directory, then CheckRegular refuses it.
  EXPECT_FALSE((*home)->ReadFile("sub")) << "a folder is not read";
  auto missing = (*home)->ReadFile("missing");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(IsNotFound(missing.error())) << missing.error().Text();
}

TEST(WindowsDirectoryTest, RenameNeverReplacesAndRemoveDeletesFilesAndEmptyFolders) {
  testsupport::TempDir dir;
  WriteFileOrDie(dir / "a", "a");
  WriteFileOrDie(dir / "b", "b");
  WriteFileOrDie(dir / "full/x", "x");
  WriteFileOrDie(dir / "read-only", "r");
  ASSERT_TRUE(::SetFileAttributesW(SystemPath(dir / "read-only").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(::CreateDirectoryW(SystemPath(dir / "empty").c_str(), nullptr));
  auto opened = SystemDirectories().Open(dir.path());
  ASSERT_TRUE(opened);
  // Rename never replaces an existing entry, so an existing "b" makes it fail, reported as
  // kExists.
  auto replaced = (*opened)->Rename("a", "b");
  ASSERT_FALSE(replaced);
  EXPECT_EQ(KindOf(replaced.error()), FsErrorKind::kExists) << replaced.error().Text();
  ASSERT_TRUE((*opened)->Rename("a", "c"));
  EXPECT_EQ(testsupport::ReadFileOrDie(dir / "c"), "a");

  // A folder that still has entries cannot be marked for deletion, so the error comes from Delete.
  EXPECT_FALSE((*opened)->Remove("full")) << "a folder with entries stays";
  EXPECT_TRUE((*opened)->Remove("empty"));
  // The POSIX deletion ignores the read-only attribute; where that form is missing, Delete lifts
  // the attribute first.
  EXPECT_TRUE((*opened)->Remove("read-only")) << "as unlinking, whatever the attribute";
  // A file another program has open, sharing deletion, goes too.
  const HANDLE other = ::CreateFileW(SystemPath(dir / "b").c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
  // This handle shares deletion, so Remove can still open "b" for DELETE and mark it.
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  EXPECT_TRUE((*opened)->Remove("b"));
  ::CloseHandle(other);
  EXPECT_FALSE(Exists(dir / "b"));
  // Left are "c", renamed from "a", and "full"; "empty", "read-only" and "b" are gone.
  EXPECT_EQ(Names(**opened), (std::vector<std::string>{"c", "full"}));
  auto gone = (*opened)->Remove("b");
  ASSERT_FALSE(gone);
  // A second removal finds nothing and reports not-found.
  EXPECT_TRUE(IsNotFound(gone.error()));
  EXPECT_TRUE(SystemDirectories().FreeBytes(dir.path()).has_value());
  // The free-space query fails for a folder that does not exist, giving nullopt rather than a
  // number.
  EXPECT_FALSE(SystemDirectories().FreeBytes(dir / "missing/deeper").has_value());
}

TEST(WindowsDirectoryTest, ListsEveryEntryOfALargeFolder) {
  testsupport::TempDir dir;
  std::vector<std::string> want;
  // Each name is 27 units, 54 bytes; with each record's fixed fields, 700 records fill more than
  // List's 64 KiB buffer, so List must ask again for the next batch.
  for (int i = 0; i < 700; ++i) {
    want.push_back("entry-with-a-long-name-" + std::to_string(1000 + i));
    WriteFileOrDie(dir / want.back(), "");
  }
  std::sort(want.begin(), want.end());
  auto opened = SystemDirectories().Open(dir.path());
  ASSERT_TRUE(opened);
  EXPECT_EQ(Names(**opened), want);
  // List starts each call with the restart class, so a second call lists every entry again instead
  // of nothing.
  EXPECT_EQ(Names(**opened), want) << "a second listing starts over";
}

// Symbolic links and junctions are never followed. Making one needs a system that keeps them
// (Windows with the right to make links; Wine 8 makes none).
TEST(WindowsDirectoryTest, LinksAreNeverFollowed) {
  testsupport::TempDir dir;
  WriteFileOrDie(dir / "home/a.txt", "a");
  WriteFileOrDie(dir / "outside/secret.txt", "s");
  // The create calls' results are ignored; one probe of the first link below decides whether the
  // test runs.
  const DWORD unprivileged = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  ::CreateSymbolicLinkW(SystemPath(dir / "home/folder-link").c_str(),
                        SystemPath(dir / "outside").c_str(),
                        SYMBOLIC_LINK_FLAG_DIRECTORY | unprivileged);
  ::CreateSymbolicLinkW(SystemPath(dir / "home/file-link").c_str(),
                        SystemPath(dir / "outside/secret.txt").c_str(), unprivileged);
  ::CreateSymbolicLinkW(SystemPath(dir / "home-link").c_str(), SystemPath(dir / "home").c_str(),
                        SYMBOLIC_LINK_FLAG_DIRECTORY | unprivileged);
  const DWORD made = ::GetFileAttributesW(SystemPath(dir / "home/folder-link").c_str());
  if (made == INVALID_FILE_ATTRIBUTES || !(made & FILE_ATTRIBUTE_REPARSE_POINT)) {
    GTEST_SKIP() << "this system made no symbolic link";
  }
  // Open opens the link itself rather than its target, and HeldFolderInfo refuses any reparse
  // point.
  EXPECT_FALSE(SystemDirectories().Open(dir / "home-link")) << "the folder itself is a link";
  auto home = SystemDirectories().Open(dir / "home");
  ASSERT_TRUE(home);
  // OpenDir and ReadFile also open the link itself, and it is refused as a reparse point rather
  // than followed.
  EXPECT_FALSE((*home)->OpenDir("folder-link"));
  EXPECT_FALSE((*home)->ReadFile("file-link"));
  for (std::string_view name : {"folder-link", "file-link"}) {
    SCOPED_TRACE(std::string(name));
    // Lstat opens the entry itself, so it describes the link, not the folder or file it points to.
    auto link = (*home)->Lstat(name);
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->IsSymlink());
    // Rename and Remove act on the link itself; the check after the loop shows its target
    // survives.
    ASSERT_TRUE((*home)->Rename(name, std::string(name) + "-moved"));
    ASSERT_TRUE((*home)->Remove(std::string(name) + "-moved"));
  }
  EXPECT_TRUE(Exists(dir / "outside/secret.txt")) << "removing a link keeps its target";
}

}  // namespace
}  // namespace quorvex::platform
