#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include "crypto/sha256.h"
#include "json/encode.h"
#include "uninstall/testbed.h"

namespace quorvex::uninstall {
namespace {

using testing::Bed;
using ::testing::ElementsAre;
using testing::Make;
namespace fs = std::filesystem;

// Free space as the test says it is.
class ScriptedSpace final : public platform::Directories {
 public:
  std::vector<std::optional<std::uint64_t>> answers;
  core::Result<std::unique_ptr<platform::Directory>> Open(const fs::path& path) override {
    return platform::SystemDirectories().Open(path);
  }
  std::optional<std::uint64_t> FreeBytes(const fs::path&) override {
    if (answers.empty()) return std::nullopt;
    auto answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
};

// The default Hermes home with one installation, its caches and the command.
class CleanupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Make(Command(), "hermes");
    fs::create_directories(home_ / "hermes-agent");
    const std::string key = crypto::Sha256Hex((home_ / "hermes-agent").string());
    Make(home_ / "installs" / key / "facts.json", "{}", false);
    Make(home_ / "tools/uv/uv", std::string(1000, 'u'));
    Make(home_ / "tools/uv/lib/x", std::string(24, 'x'));
    Make(home_ / "cache/pip/wheel", std::string(500, 'w'));
  }
  fs::path Command() const { return home_ / "bin/hermes"; }
  Removal Plan() {
    return bed.U().Plan("hermes", Command().string(), (home_ / "config.yaml").string());
  }
  std::vector<std::string> Paths(const HermesCleanup& c) {
    std::vector<std::string> out;
    for (const CleanupDirectory& d : c.Directories) out.push_back(d.Path);
    return out;
  }

  ScriptedSpace space_;
  Bed bed{install::Host::kLinux, space_};
  fs::path home_ = bed.Home() / ".hermes";
  core::Context ctx_ = core::Context::Background();
};

TEST_F(CleanupTest, OffersTheCachesWithTheirSizesAndDeletesThemAfterTheUninstall) {
  const Removal r = Plan();
  ASSERT_EQ(r.CleanupHome, home_.string());
  auto offer = bed.U().CleanupPreview(ctx_, r);
  ASSERT_TRUE(offer);
  EXPECT_THAT(Paths(*offer), ElementsAre((home_ / "tools").string(), (home_ / "installs").string(),
                                         (home_ / "cache").string()));
  EXPECT_EQ(offer->Directories[0].Bytes, 1024);
  EXPECT_EQ(offer->Directories[1].Bytes, 2);
  EXPECT_EQ(offer->Directories[2].Bytes, 500);

  fs::remove(Command());
  space_.answers = {1000, 5000};
  const CleanupResult result = bed.U().Cleanup(ctx_, *offer, Command().string());
  EXPECT_TRUE(result.Failed.empty());
  EXPECT_EQ(result.FreedBytes, 4000u);
  EXPECT_FALSE(fs::exists(home_ / "tools"));
  EXPECT_FALSE(fs::exists(home_ / "cache"));
  EXPECT_TRUE(fs::exists(home_ / "hermes-agent"));
  auto text = json::Encode(ToJSON(result));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({"freedBytes":4000})");
}

TEST_F(CleanupTest, NoOfferWhenTheHomeServesMoreOrIsALink) {
  fs::create_directories(home_ / "installs/other");
  EXPECT_FALSE(bed.U().CleanupPreview(ctx_, Plan())) << "two installations";
  fs::remove_all(home_ / "installs/other");
  const std::string key = crypto::Sha256Hex((home_ / "hermes-agent").string());
  fs::remove(home_ / "installs" / key / "facts.json");
  EXPECT_FALSE(bed.U().CleanupPreview(ctx_, Plan())) << "no facts.json";

  Removal linked = Plan();
  fs::rename(home_, bed / "real-hermes");
  fs::create_directory_symlink(bed / "real-hermes", home_);
  EXPECT_FALSE(bed.U().CleanupPreview(ctx_, linked));
}

TEST_F(CleanupTest, LinksAreNeverOfferedAndAnUnreadableFolderHasNoSize) {
  fs::remove_all(home_ / "cache");
  fs::create_directories(bed / "elsewhere");
  fs::create_directory_symlink(bed / "elsewhere", home_ / "cache");
  fs::create_directories(home_ / "tools/locked");
  fs::permissions(home_ / "tools/locked", fs::perms::none);
  auto offer = bed.U().CleanupPreview(ctx_, Plan());
  fs::permissions(home_ / "tools/locked", fs::perms::owner_all);
  ASSERT_TRUE(offer);
  EXPECT_THAT(Paths(*offer),
              ElementsAre((home_ / "tools").string(), (home_ / "installs").string()));
  if (::geteuid() != 0) {
    EXPECT_FALSE(offer->Directories[0].Bytes);
  }
}

TEST_F(CleanupTest, NothingIsDeletedWhileTheCommandIsStillThere) {
  auto offer = bed.U().CleanupPreview(ctx_, Plan());
  ASSERT_TRUE(offer);
  space_.answers = {1000, 5000};
  const CleanupResult result = bed.U().Cleanup(ctx_, *offer, Command().string());
  EXPECT_EQ(result.Failed.size(), 3u);
  EXPECT_FALSE(result.FreedBytes);
  EXPECT_TRUE(fs::exists(home_ / "tools/uv/uv"));
}

TEST_F(CleanupTest, FoldersGoneOrReplacedSinceThePreview) {
  auto offer = bed.U().CleanupPreview(ctx_, Plan());
  ASSERT_TRUE(offer);
  fs::remove(Command());
  fs::remove_all(home_ / "cache");
  fs::rename(home_ / "tools", bed / "old-tools");
  fs::create_directories(home_ / "tools/new");
  space_.answers = {5000, 4000};
  const CleanupResult result = bed.U().Cleanup(ctx_, *offer, Command().string());
  EXPECT_THAT(result.Failed, ElementsAre((home_ / "tools").string()));
  EXPECT_EQ(result.FreedBytes, 0u) << "less free space is a freed size of 0";
  EXPECT_TRUE(fs::exists(home_ / "tools/new"));
  EXPECT_FALSE(fs::exists(home_ / "installs"));
}

// A folder of another file system mounted inside "cache" is never entered: its files survive.
TEST_F(CleanupTest, AMountInsideACacheIsLeftAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "bind mounts need root";
  if (::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    GTEST_SKIP() << "no private mount namespace here";
  }
  Make(bed / "precious/data", "keep me");
  fs::create_directories(home_ / "cache/mounted");
  ASSERT_EQ(::mount((bed / "precious").c_str(), (home_ / "cache/mounted").c_str(), nullptr, MS_BIND,
                    nullptr),
            0);
  auto offer = bed.U().CleanupPreview(ctx_, Plan());
  ASSERT_TRUE(offer);
  ASSERT_EQ(offer->Directories.size(), 3u);
  EXPECT_EQ(offer->Directories[2].Bytes, 500) << "the mounted files are not counted";
  fs::remove(Command());
  const CleanupResult result = bed.U().Cleanup(ctx_, *offer, Command().string());
  EXPECT_THAT(result.Failed, ElementsAre((home_ / "cache").string()));
  EXPECT_EQ(testsupport::ReadFileOrDie(bed / "precious/data"), "keep me");
  ::umount2((home_ / "cache/mounted").c_str(), MNT_DETACH);
}

TEST_F(CleanupTest, SizesAgreeWithFind) {
  for (int i = 0; i < 20; ++i)
    Make(home_ / "cache/deep" / std::to_string(i) / "f", std::string(i * 37, 'z'));
  fs::create_directory_symlink(home_ / "tools", home_ / "cache/link-to-tools");
  FILE* pipe = ::popen(("find '" + (home_ / "cache").string() +
                        "' -xdev -type f -printf '%s\\n' | awk '{s+=$1} END {print s}'")
                           .c_str(),
                       "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[64] = {};
  ASSERT_NE(std::fgets(buffer, sizeof buffer, pipe), nullptr);
  ::pclose(pipe);
  auto home = platform::SystemDirectories().Open(home_);
  ASSERT_TRUE(home);
  EXPECT_EQ(detail::DirectoryBytes(ctx_, **home, "cache"), std::stoll(buffer));
}

TEST(CleanupHomeTest, OnlyAnAbsoluteLocalDataFolderQualifies) {
  Bed bed;
  EXPECT_EQ(bed.U().DefaultHermesCleanupHome(), (bed.Home() / ".hermes").string());
}

}  // namespace
}  // namespace quorvex::uninstall
