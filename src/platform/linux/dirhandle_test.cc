/*
 * Checks the system folder handles against a temporary tree: names that would leave the folder,
 * links to folders and files, a FIFO and a subfolder. They check that links are never followed,
 * that a rename never replaces, that List sees every entry, and that ReadFile reads only regular
 * files inside the folder.
 */
#include "platform/dirhandle.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testsupport/fifo.h"
#include "testsupport/temp_dir.h"

namespace quorvex::platform {
namespace {

namespace fs = std::filesystem;
using testsupport::WriteFileOrDie;

TEST(DirectoryTest, NamesNeverLeaveTheFolder) {
  testsupport::TempDir dir;
  WriteFileOrDie(dir / "home/a.txt", "a");
  WriteFileOrDie(dir / "outside/secret.txt", "s");
  fs::create_directory_symlink(dir / "outside", dir / "home/link");
  fs::create_directory_symlink(dir / "home", dir / "home-link");

  // Open refuses a path whose last component is a link.
  EXPECT_FALSE(SystemDirectories().Open(dir / "home-link")) << "the folder itself is a link";
  auto home = SystemDirectories().Open(dir / "home");
  ASSERT_TRUE(home);
  // Each breaks PlainName: "..", "." and "" outright, and the two names with a slash because of
  // it.
  for (std::string_view name : {"..", ".", "link/secret.txt", "../outside", ""}) {
    SCOPED_TRACE(std::string(name));
    EXPECT_FALSE((*home)->OpenDir(name));
    EXPECT_FALSE((*home)->Remove(name));
  }
  EXPECT_FALSE((*home)->OpenDir("link")) << "a link to a folder is not entered";
  auto link = (*home)->Lstat("link");
  ASSERT_TRUE(link);
  EXPECT_TRUE(link->IsSymlink());

  // Removing the link must leave the folder it points to and the file inside.
  ASSERT_TRUE((*home)->Remove("link"));
  EXPECT_TRUE(fs::exists(dir / "outside/secret.txt")) << "removing a link keeps its target";
}

TEST(DirectoryTest, RenameNeverReplacesAndListSeesEntries) {
  testsupport::TempDir dir;
  WriteFileOrDie(dir / "a", "a");
  WriteFileOrDie(dir / "b", "b");
  auto opened = SystemDirectories().Open(dir.path());
  ASSERT_TRUE(opened);
  // "b" already exists, so the rename is refused and "a" stays in place for the next rename.
  EXPECT_FALSE((*opened)->Rename("a", "b"));
  ASSERT_TRUE((*opened)->Rename("a", "c"));
  auto entries = (*opened)->List();
  ASSERT_TRUE(entries);
  std::vector<std::string> names;
  for (const DirEntry& e : *entries) names.push_back(e.name);
  // readdir gives no order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"b", "c"}));
  EXPECT_TRUE(SystemDirectories().FreeBytes(dir.path()).has_value());
}

TEST(DirectoryTest, ReadsOnlyRegularFilesInsideTheFolder) {
  testsupport::TempDir dir;
  WriteFileOrDie(dir / "home/config.toml", "model = 1\n");
  WriteFileOrDie(dir / "outside/secret.txt", "s");
  fs::create_symlink(dir / "outside/secret.txt", dir / "home/link");
  fs::create_directory(dir / "home/sub");
  ASSERT_TRUE(testsupport::MakeFifo(dir / "home/fifo"));
  auto home = SystemDirectories().Open(dir / "home");
  ASSERT_TRUE(home);

  auto read = (*home)->ReadFile("config.toml");
  ASSERT_TRUE(read) << read.error().Text();
  EXPECT_EQ(read->data, "model = 1\n");
  auto stat = (*home)->Lstat("config.toml");
  ASSERT_TRUE(stat);
  // Same identity shows that the bytes came from the very file Lstat names.
  EXPECT_EQ(read->info.identity, stat->identity);
  EXPECT_TRUE(read->info.IsRegular());

  // "link" fails through O_NOFOLLOW, "sub" and "fifo" are not regular files, ".." and the slashed
  // name are not plain names, and "missing" is absent.
  for (std::string_view name :
       {"link", "sub", "fifo", "..", "../outside/secret.txt", "missing", ""}) {
    SCOPED_TRACE(std::string(name));
    EXPECT_FALSE((*home)->ReadFile(name));
  }
  for (std::string_view name : {"sub", "fifo"}) {
    auto refused = (*home)->ReadFile(name);
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(KindOf(refused.error()), FsErrorKind::kNotRegular) << name;
  }
  EXPECT_TRUE(IsNotFound((*home)->ReadFile("missing").error()));
}

}  // namespace
}  // namespace quorvex::platform
