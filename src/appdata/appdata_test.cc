/*
 * Tests the data directory lookup and the private-folder rules, using fake environments and
 * folders along with real temporary directories. DataSetTo sets the variable, and NoFolders stands
 * for an account whose folders cannot be found. The MakePrivateDir cases build a real folder,
 * sometimes behind a directory link, then check the result and the modes left behind.
 */
#include "appdata/appdata.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "json/decode.h"
#include "platform/fake/environment.h"
#include "platform/fs.h"
#include "testsupport/fifo.h"
#include "testsupport/temp_dir.h"

namespace quorvex::appdata {
namespace {

using platform::fake::FakeEnvironment;
using platform::fake::FakeFolders;

// A user account whose configuration folder cannot be found.
class NoFolders final : public platform::Folders {
 public:
  // Empty paths make the lookup report the folder as unknown; only Temp returns a path.
  std::filesystem::path Home() const override { return {}; }
  std::filesystem::path RoamingConfig() const override { return {}; }
  std::filesystem::path LocalData() const override { return {}; }
  std::filesystem::path Temp() const override { return "/tmp"; }
};

FakeEnvironment DataSetTo(std::string value) {
  FakeEnvironment env;
  env.Set("QUORVEX_TOOLKIT_DATA", std::move(value));
  return env;
}

TEST(Dir, PrefersTheVariableThenTheConfigurationFolder) {
  const FakeFolders folders("/home/ada");
  EXPECT_EQ(Dir(DataSetTo("rel/data/"), folders).value(), std::filesystem::path("rel/data/"))
      << "taken unchanged";
  // An empty variable falls back to the configuration folder, just as an unset one does.
  EXPECT_EQ(Dir(DataSetTo(""), folders).value(),
            std::filesystem::path("/home/ada/.config/Quorvex Toolkit"));
  EXPECT_EQ(Dir(FakeEnvironment(), folders).value(),
            std::filesystem::path("/home/ada/.config/Quorvex Toolkit"));

  auto unknown = Dir(FakeEnvironment(), NoFolders());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Text(), "cannot find the user's configuration folder");
  // With the variable set, no folder lookup is needed, so even NoFolders succeeds.
  EXPECT_TRUE(Dir(DataSetTo("/data"), NoFolders()));
}

TEST(LocalDir, IsTheDataDirectoryTheVariableNamesElseOneInTheLocalApplicationData) {
  const FakeFolders folders("/home/ada");
  EXPECT_EQ(LocalDir(DataSetTo("rel/data/"), folders).value(), std::filesystem::path("rel/data/"));
  EXPECT_EQ(LocalDir(FakeEnvironment(), folders).value(), folders.LocalData() / "Quorvex Toolkit");
  // LocalDir builds on LocalData, not RoamingConfig, so without the variable the two folders
  // differ.
  EXPECT_NE(LocalDir(FakeEnvironment(), folders).value(), Dir(FakeEnvironment(), folders).value())
      << "not the roaming data directory";
  auto unknown = LocalDir(FakeEnvironment(), NoFolders());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Text(), "cannot find the user's local application data folder");
}

TEST(LoadJSON, ReadsTheDataDirectorysFile) {
  testsupport::TempDir dir;
  const FakeEnvironment env = DataSetTo((dir / "data").string());
  const FakeFolders folders(dir.path());

  // Neither data/ nor records.json exists yet, and the result is an empty optional rather than an
  // error.
  auto missing = LoadJSON("records.json", env, folders);
  ASSERT_TRUE(missing) << missing.error().Text();
  EXPECT_EQ(*missing, std::nullopt) << "a missing file, even in a missing folder, is no error";

  testsupport::WriteFileOrDie(dir / "data/records.json", R"({"codex": {"model": "m"}})");
  auto loaded = LoadJSON("records.json", env, folders);
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->Find("codex")->StringOr("model"), "m");

  testsupport::WriteFileOrDie(dir / "data/broken.json", "{\"codex\": ");
  auto broken = LoadJSON("broken.json", env, folders);
  ASSERT_FALSE(broken);
  // The decoder's own error comes back unchanged, so it is compared with what Decode gives for the
  // same text.
  EXPECT_EQ(broken.error().Text(), json::Decode("{\"codex\": ").error().Text());

  // With no variable and no folders, Dir fails first and LoadJSON passes that failure on.
  EXPECT_FALSE(LoadJSON("records.json", FakeEnvironment(), NoFolders()));

  // A FIFO in the file's place is refused at once rather than waited on.
  if (testsupport::MakeFifo(dir / "data/fifo.json")) {
    auto fifo = LoadJSON("fifo.json", env, folders);
    ASSERT_FALSE(fifo);
    EXPECT_EQ(platform::KindOf(fifo.error()), platform::FsErrorKind::kNotRegular);
  }
}

// The folder says which clients a user connected and with which key: nobody else may look in.
TEST(MakePrivateDir, CreatesTheFolderPrivateAndTightensOneThatIsNot) {
  testsupport::TempDir dir;
  const std::filesystem::path fresh = dir / "a" / "data";
  ASSERT_TRUE(MakePrivateDir(fresh));
  // The expected mode is what this system keeps for 0700, so the test holds wherever folder modes
  // are kept differently.
  const std::uint32_t kPrivate = platform::KeptMode(0700, platform::FileType::kDirectory);
  EXPECT_EQ(testsupport::ModeOf(fresh), kPrivate);

  const std::filesystem::path old = dir / "old";
  std::filesystem::create_directory(old);
  std::filesystem::permissions(old, std::filesystem::perms(0755));
  // A 0755 folder under the default kTighten loses its group and other bits and ends at 0700.
  ASSERT_TRUE(MakePrivateDir(old));
  EXPECT_EQ(testsupport::ModeOf(old), kPrivate);
}

// A folder the program did not make may be shared with others or reached through a link: it is
// used as it is when private, and otherwise refused with nothing changed; only a folder of the
// program's own is tightened.
TEST(MakePrivateDir, TightensOnlyAFolderOfItsOwn) {
  namespace fs = std::filesystem;
  // Where 0755 and 0700 are kept alike, open and private folders cannot be told apart, so none of
  // these cases could fail or pass for a real reason.
  if (platform::KeptMode(0755, platform::FileType::kDirectory) ==
      platform::KeptMode(0700, platform::FileType::kDirectory)) {
    GTEST_SKIP() << "this system keeps no folder modes";
  }
  EXPECT_EQ(DataDirExisting(FakeEnvironment()), Existing::kTighten);
  EXPECT_EQ(DataDirExisting(DataSetTo("")), Existing::kTighten);
  EXPECT_EQ(DataDirExisting(DataSetTo("/srv/data")), Existing::kKeep);

  struct Case {
    const char* name;
    Existing existing;
    std::optional<fs::perms> folder;  // the real folder's mode; nothing: none is made
    bool link;                        // the data directory is a link to that folder
    bool ok;
    std::optional<fs::perms> after;  // the real folder's mode afterwards
  };
  // 01777 is the shared, sticky mode of a common temporary folder; it is not private, because its
  // group and other bits are set.
  const fs::perms kShared = fs::perms(01777);
  // In "created by us" no folder exists, so even kKeep creates one at 0700, since no existing
  // folder of the user's is touched.
  const Case cases[] = {
      {"created by us", Existing::kKeep, std::nullopt, false, true, fs::perms(0700)},
      {"the default one, left open by an earlier version", Existing::kTighten, fs::perms(0755),
       false, true, fs::perms(0700)},
      {"given and private", Existing::kKeep, fs::perms(0700), false, true, fs::perms(0700)},
      {"given and shared (1777)", Existing::kKeep, kShared, false, false, kShared},
      {"given through a link to a shared folder", Existing::kKeep, fs::perms(0755), true, false,
       fs::perms(0755)},
      {"given through a link to a private folder", Existing::kKeep, fs::perms(0700), true, true,
       fs::perms(0700)},
      {"the default one, a link to a shared folder", Existing::kTighten, fs::perms(0755), true,
       false, fs::perms(0755)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    const fs::path real = dir / "real";
    const fs::path data = c.link ? dir / "data" : real;
    if (c.folder) {
      fs::create_directory(real);
      fs::permissions(real, *c.folder);
    }
    // The link points at the real folder, so MakePrivateDir sees a link through Lstat and the
    // folder's mode through Stat.
    if (c.link) fs::create_directory_symlink(real, data);
    auto made = MakePrivateDir(data, c.existing);
    EXPECT_EQ(bool(made), c.ok) << (made ? "" : made.error().Text());
    if (!made) {
      // Both forms of the refusal message carry this phrase, whether the folder was named by the
      // variable or reached through a link.
      EXPECT_THAT(made.error().Text(), ::testing::HasSubstr("其他用户也能访问"));
    }
    // The real folder's mode is checked after every case, which shows that a refusal changed
    // nothing; without a link, real and data are the same path.
    EXPECT_EQ(fs::status(real).permissions(), c.after);
    // The link stays in place and is never replaced by a folder.
    EXPECT_EQ(fs::is_symlink(data), c.link);
  }
}

}  // namespace
}  // namespace quorvex::appdata
