/*
 * Drives the Hermes cache clean-up on a real default home built by CleanupTest: the preview comes
 * first, its offer is handed to Cleanup, and the freed size is the difference of the two scripted
 * FreeBytes answers.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/path.h"
#include "json/encode.h"
#include "uninstall/cleanup_testbed.h"

namespace quorvex::uninstall {
namespace {

using testing::Bed;
using testing::CleanupTest;
using ::testing::ElementsAre;
using testing::Exe;
using testing::Make;
using testing::Text;
namespace fs = std::filesystem;

TEST_F(CleanupTest, OffersTheCachesWithTheirSizesAndDeletesThemAfterTheUninstall) {
  const Removal r = Plan();
  ASSERT_EQ(r.CleanupHome, Text(home_));
  auto offer = bed.U().CleanupPreview(ctx_, r);
  ASSERT_TRUE(offer);
  EXPECT_THAT(Paths(*offer),
              ElementsAre(Text(home_ / "tools"), Text(home_ / "installs"), Text(home_ / "cache")));
  // tools holds 1000 + 24 bytes, installs only the two-byte facts.json, and cache 500.
  EXPECT_EQ(offer->Directories[0].Bytes, 1024);
  EXPECT_EQ(offer->Directories[1].Bytes, 2);
  EXPECT_EQ(offer->Directories[2].Bytes, 500);

  // Cleanup acts only once the command is gone; scripted free space of 1000 before and 5000 after
  // gives 4000 freed.
  fs::remove(Command());
  space_.answers = {1000, 5000};
  const CleanupResult result = bed.U().Cleanup(ctx_, *offer, Text(Command()));
  EXPECT_TRUE(result.Failed.empty());
  EXPECT_EQ(result.FreedBytes, 4000u);
  EXPECT_FALSE(fs::exists(home_ / "tools"));
  EXPECT_FALSE(fs::exists(home_ / "cache"));
  // Only the offered cache folders are deleted; hermes-agent is not among them.
  EXPECT_TRUE(fs::exists(home_ / "hermes-agent"));
  auto text = json::Encode(ToJSON(result));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({"freedBytes":4000})");
}

TEST_F(CleanupTest, NoOfferWhenTheHomeServesMore) {
  // A second folder under installs, and later a missing facts.json, each fail the preview's strict
  // check.
  fs::create_directories(home_ / "installs/other");
  EXPECT_FALSE(bed.U().CleanupPreview(ctx_, Plan())) << "two installations";
  fs::remove_all(home_ / "installs/other");
  fs::remove(home_ / "installs" / core::PathFromUtf8(Key()) / "facts.json");
  EXPECT_FALSE(bed.U().CleanupPreview(ctx_, Plan())) << "no facts.json";
}

TEST_F(CleanupTest, NoOfferWhenTheHomeIsALink) {
  Removal linked = Plan();
  // The plan keeps the old path, which now resolves elsewhere, so the resolved home no longer
  // matches it.
  fs::rename(home_, bed / "real-hermes");
  fs::create_directory_symlink(bed / "real-hermes", home_);
  EXPECT_FALSE(bed.U().CleanupPreview(ctx_, linked));
}

TEST_F(CleanupTest, NothingIsDeletedWhileTheCommandIsStillThere) {
  auto offer = bed.U().CleanupPreview(ctx_, Plan());
  ASSERT_TRUE(offer);
  space_.answers = {1000, 5000};
  // With the command still present nothing may act: every offered folder is reported failed and
  // FreeBytes is never asked.
  const CleanupResult result = bed.U().Cleanup(ctx_, *offer, Text(Command()));
  EXPECT_EQ(result.Failed.size(), 3u);
  EXPECT_FALSE(result.FreedBytes);
  EXPECT_TRUE(fs::exists(home_ / "tools/uv/uv"));
}

TEST_F(CleanupTest, FoldersGoneOrReplacedSinceThePreview) {
  auto offer = bed.U().CleanupPreview(ctx_, Plan());
  ASSERT_TRUE(offer);
  fs::remove(Command());
  // A vanished cache counts as done, not failed; the new tools folder has another identity and is
  // left alone, while the unchanged installs is removed.
  fs::remove_all(home_ / "cache");
  fs::rename(home_ / "tools", bed / "old-tools");
  fs::create_directories(home_ / "tools/new");
  space_.answers = {5000, 4000};
  const CleanupResult result = bed.U().Cleanup(ctx_, *offer, Text(Command()));
  EXPECT_THAT(result.Failed, ElementsAre(Text(home_ / "tools")));
  EXPECT_EQ(result.FreedBytes, 0u) << "less free space is a freed size of 0";
  EXPECT_TRUE(fs::exists(home_ / "tools/new"));
  EXPECT_FALSE(fs::exists(home_ / "installs"));
}

// Hermes's own default: ~/.hermes on Linux, "hermes" in the local application data on Windows.
TEST(CleanupHomeTest, TheSystemsDefaultHermesHome) {
  Bed bed;
  const fs::path expected =
      Exe().empty() ? bed.Home() / ".hermes" : bed.Home() / ".local/share" / "hermes";
  EXPECT_EQ(bed.U().DefaultHermesCleanupHome(), core::Utf8(expected));
}

}  // namespace
}  // namespace quorvex::uninstall
