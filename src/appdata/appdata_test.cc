#include "appdata/appdata.h"

#include <gtest/gtest.h>

#include "json/decode.h"
#include "platform/fake/environment.h"
#include "platform/fs.h"
#include "testsupport/temp_dir.h"

namespace quorvex::appdata {
namespace {

using platform::fake::FakeEnvironment;
using platform::fake::FakeFolders;

// A user account whose configuration folder cannot be found.
class NoFolders final : public platform::Folders {
 public:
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
  EXPECT_EQ(Dir(DataSetTo(""), folders).value(),
            std::filesystem::path("/home/ada/.config/Quorvex Toolkit"));
  EXPECT_EQ(Dir(FakeEnvironment(), folders).value(),
            std::filesystem::path("/home/ada/.config/Quorvex Toolkit"));

  auto unknown = Dir(FakeEnvironment(), NoFolders());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Text(), "cannot find the user's configuration folder");
  EXPECT_TRUE(Dir(DataSetTo("/data"), NoFolders()));
}

TEST(LoadJSON, ReadsTheDataDirectorysFile) {
  testsupport::TempDir dir;
  const FakeEnvironment env = DataSetTo((dir / "data").string());
  const FakeFolders folders(dir.path());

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
  EXPECT_EQ(broken.error().Text(), json::Decode("{\"codex\": ").error().Text());

  EXPECT_FALSE(LoadJSON("records.json", FakeEnvironment(), NoFolders()));
}

// The folder says which clients a user connected and with which key: nobody else may look in.
TEST(MakePrivateDir, CreatesTheFolderPrivateAndTightensOneThatIsNot) {
  testsupport::TempDir dir;
  const std::filesystem::path fresh = dir / "a" / "data";
  ASSERT_TRUE(MakePrivateDir(fresh));
  const std::uint32_t kPrivate = platform::KeptMode(0700, platform::FileType::kDirectory);
  EXPECT_EQ(testsupport::ModeOf(fresh), kPrivate);

  const std::filesystem::path old = dir / "old";
  std::filesystem::create_directory(old);
  std::filesystem::permissions(old, std::filesystem::perms(0755));
  ASSERT_TRUE(MakePrivateDir(old));
  EXPECT_EQ(testsupport::ModeOf(old), kPrivate);
}

}  // namespace
}  // namespace quorvex::appdata
