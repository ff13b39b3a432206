/*
 * Checks the preview, backup and removal of a client configuration file on the real file system,
 * with a backup store kept in the same temporary folder and keys held in memory. Each test
 * previews the file first and passes that record to BackUpConfig and RemoveConfig.
 */
#include "uninstall/config_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "backup/memory_keys.h"
#include "backup/store.h"
#include "core/path.h"
#include "plan/plan.h"
#include "testsupport/temp_dir.h"

namespace quorvex::uninstall {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileOrDie;
using testsupport::WriteFileOrDie;

class ConfigFileTest : public ::testing::Test {
 protected:
  ConfigFileTest() { WriteFileOrDie(config, "token = \"sk-1\"\n"); }

  // EXPECT rather than ASSERT, so a failed preview is reported and an empty record is returned for
  // the rest of the test.
  ConfigFile Previewed() {
    auto previewed = PreviewConfig(platform::SystemDirectories(), core::Utf8(config));
    EXPECT_TRUE(previewed.has_value());
    return previewed.value_or(ConfigFile{});
  }

  testsupport::TempDir dir;
  const fs::path config = dir.path() / "client" / "config.toml";
  backup::MemoryKeys keys;
  backup::Store store{dir.path() / "backups", keys};
};

TEST_F(ConfigFileTest, TheFileSeenAtThePreviewIsSavedAndThenDeleted) {
  const ConfigFile previewed = Previewed();
  EXPECT_EQ(previewed.Path, core::Utf8(config));
  EXPECT_EQ(previewed.Hash, plan::Hash("token = \"sk-1\"\n"));
  ASSERT_TRUE(BackUpConfig(platform::SystemDirectories(), store, "codex", previewed));
  auto entries = store.List("codex");
  ASSERT_TRUE(entries && entries->size() == 1);
  EXPECT_EQ(entries->front().Reason, "uninstall");
  auto saved = store.Load("codex", entries->front().ID);
  ASSERT_TRUE(saved && saved->Files.size() == 1);
  EXPECT_EQ(saved->Files[0].Data, "token = \"sk-1\"\n");
  EXPECT_TRUE(RemoveConfig(platform::SystemDirectories(), previewed));
  EXPECT_FALSE(fs::exists(config));
  // The second call finds no entry, and that not-found lookup counts as success.
  EXPECT_TRUE(RemoveConfig(platform::SystemDirectories(), previewed)) << "gone counts as deleted";
}

TEST_F(ConfigFileTest, OnlyAnAbsolutePathToAReadableFileIsOffered) {
  EXPECT_FALSE(PreviewConfig(platform::SystemDirectories(), "client/config.toml"));
  EXPECT_FALSE(PreviewConfig(platform::SystemDirectories(), ""));
  EXPECT_FALSE(PreviewConfig(platform::SystemDirectories(), core::Utf8(dir.path() / "none.toml")));
  auto dotted = PreviewConfig(platform::SystemDirectories(),
                              core::Utf8(dir.path() / "client/./../client/config.toml"));
  ASSERT_TRUE(dotted);
  EXPECT_EQ(dotted->Path, core::Utf8(config));
}

TEST_F(ConfigFileTest, AFileChangedSinceThePreviewIsNeitherSavedNorDeleted) {
  const fs::path outside = dir.path() / "outside.toml";
  WriteFileOrDie(outside, "token = \"sk-1\"\n");
  struct Case {
    const char* name;
    std::function<bool()> change;  // false: the change cannot be made here
  };
  // Each case defeats a different check: a rewrite changes the hash, a copy renamed over the file
  // keeps the content but not the identity, and a link is not a regular file on lookup.
  const std::vector<Case> cases = {
      {"rewritten",
       [&] {
         WriteFileOrDie(config, "token = \"sk-2\"\n");
         return true;
       }},
      {"replaced by a copy",
       [&] {
         // Made beside the file while it is there, so that it cannot take the file's identity.
         WriteFileOrDie(dir.path() / "client/copy.toml", "token = \"sk-1\"\n");
         fs::rename(dir.path() / "client/copy.toml", config);
         return true;
       }},
      {"swapped for a link",
       [&] {
         fs::remove(config);
         std::error_code err;
         // Creating a link can fail where it is not permitted; that case is then skipped.
         fs::create_symlink(outside, config, err);
         return !err;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh file and preview; fs::remove deletes a link left by the
    // previous case, not its target.
    fs::remove(config);
    WriteFileOrDie(config, "token = \"sk-1\"\n");
    const ConfigFile previewed = Previewed();
    if (!c.change()) continue;
    auto saved = BackUpConfig(platform::SystemDirectories(), store, "codex", previewed);
    EXPECT_TRUE(!saved && saved.error().Is(plan::ErrFileChanged));
    auto removed = RemoveConfig(platform::SystemDirectories(), previewed);
    EXPECT_TRUE(!removed && removed.error().Is(plan::ErrFileChanged));
    // symlink_status makes a swapped-in link count as present, and the outside file's unchanged
    // content shows the link's target was not touched.
    EXPECT_TRUE(fs::exists(fs::symlink_status(config)));
    EXPECT_EQ(ReadFileOrDie(outside), "token = \"sk-1\"\n");
  }
  // No case may have left an entry in the store.
  auto entries = store.List("codex");
  EXPECT_TRUE(!entries || entries->empty());
}

TEST_F(ConfigFileTest, AStoreThatCannotSaveIsTheBackupsFailure) {
  WriteFileOrDie(dir.path() / "not-a-folder", "");
  // A regular file as the store's root is expected to make Save fail, which BackUpConfig reports
  // as its own error while the file stays.
  backup::Store broken{dir.path() / "not-a-folder", keys};
  auto saved = BackUpConfig(platform::SystemDirectories(), broken, "codex", Previewed());
  EXPECT_TRUE(!saved && saved.error().Is(ErrConfigBackupFailed));
  EXPECT_TRUE(fs::exists(config));
}

}  // namespace
}  // namespace quorvex::uninstall
