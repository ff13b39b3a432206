// A user folder with a Chinese name, as on many users' machines ("C:\Users\张三"): the program's
// UTF-8 texts must name that folder at every step, where the system is given a path and where a
// path is shown or stored as text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "backup/store.h"
#include "core/path.h"
#include "edit/file.h"
#include "json/encode.h"
#include "plan/apply.h"
#include "plan/stage.h"
#include "plan/tree.h"
#include "platform/fake/credentials.h"
#include "platform/fs.h"
#include "secret/secret.h"
#include "testsupport/temp_dir.h"

namespace quorvex::backup {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(UnicodePathsTest, AChineseFolderIsWrittenBackedUpAndShownByItsName) {
  testsupport::TempDir dir;
  platform::FileSystem& system = platform::SystemFileSystem();
  const fs::path folder = dir.path() / core::PathFromUtf8("张三");
  const fs::path file = folder / core::PathFromUtf8("配置.json");
  ASSERT_TRUE(system.MkdirAll(folder, 0700));
  ASSERT_TRUE(edit::WriteAtomic(file, "{\"a\":1}\n"));
  EXPECT_THAT(system.ReadDirNames(dir.path()).value(), ElementsAre("张三"));
  EXPECT_THAT(system.ReadDirNames(folder).value(), ElementsAre("配置.json"));

  // An edit staged on a scratch copy names the user's file in its change.
  auto changes = plan::Stage(
      [&](const plan::Redirect& redirect) {
        return edit::WriteAtomic(redirect(file), "{\"a\":2}\n");
      },
      {});
  ASSERT_TRUE(changes) << changes.error().Text();
  ASSERT_EQ(changes->size(), 1u);
  EXPECT_EQ(changes->front().Path, core::Utf8(plan::Clean(file)));
  EXPECT_THAT(changes->front().Path, HasSubstr("张三"));

  // The backup store, itself in a folder of a Chinese name, keeps the old content under that
  // text, and the confirmed plan writes the file the user has.
  platform::fake::FakeCredentials credentials;
  secret::BackupKeyStore keys(credentials);
  Store store(dir.path() / core::PathFromUtf8("备份"), keys);
  std::string saved;
  const plan::Plan confirmed{.Agent = "codex", .Changes = *changes};
  ASSERT_TRUE(plan::Apply(confirmed, [&](const plan::Plan& p) -> core::Status {
    const plan::Change& change = p.Changes.front();
    auto entry = store.Save(p.Agent, "import",
                            {{.Path = change.Path, .Existed = true, .Data = *change.Old}});
    if (!entry) return std::unexpected(entry.error());
    saved = entry->ID;
    return core::Ok();
  }));
  EXPECT_EQ(system.ReadFile(file).value(), "{\"a\":2}\n");
  auto loaded = store.Load("codex", saved);
  ASSERT_TRUE(loaded) << loaded.error().Text();
  ASSERT_EQ(loaded->Files.size(), 1u);
  EXPECT_EQ(loaded->Files.front().Data, "{\"a\":1}\n");
  ASSERT_TRUE(edit::WriteAtomic(core::PathFromUtf8(loaded->Files.front().Path),
                                loaded->Files.front().Data));
  EXPECT_EQ(system.ReadFile(file).value(), "{\"a\":1}\n");

  // Shown to the page and in messages as the same UTF-8 text.
  EXPECT_EQ(json::Encode(json::Value(core::Utf8(file.filename()))).value(), "\"配置.json\"");
  auto missing = system.ReadFile(folder / core::PathFromUtf8("缺失.json"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(platform::IsNotFound(missing.error()));
  EXPECT_THAT(missing.error().Text(), HasSubstr("张三"));
  EXPECT_THAT(missing.error().Text(), HasSubstr("缺失.json"));
}

// A project deep enough that its path passes 260 characters, the classic limit on Windows.
TEST(UnicodePathsTest, AFileBeyondTheClassicPathLimitIsReplacedWhole) {
  testsupport::TempDir dir;
  fs::path folder = dir.path() / core::PathFromUtf8("项目");
  while (core::Utf8(folder).size() < 300) folder /= core::PathFromUtf8(std::string(50, 'd'));
  const fs::path file = folder / core::PathFromUtf8("设置.json");
  ASSERT_TRUE(platform::SystemFileSystem().MkdirAll(folder, 0700));
  ASSERT_TRUE(edit::WriteAtomic(file, "old"));
  ASSERT_TRUE(edit::WriteAtomic(file, "new"));
  EXPECT_EQ(platform::SystemFileSystem().ReadFile(file).value(), "new");
  EXPECT_THAT(platform::SystemFileSystem().ReadDirNames(folder).value(), ElementsAre("设置.json"));
  ASSERT_TRUE(plan::RemoveTree(dir.path() / core::PathFromUtf8("项目")));
}

}  // namespace
}  // namespace quorvex::backup
