// The clean-up against what only Linux gives the tests: links, folders without permissions,
// bind mounts and find(1).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>

#include "uninstall/cleanup_testbed.h"

namespace quorvex::uninstall {
namespace {

using testing::CleanupTest;
using ::testing::ElementsAre;
using testing::Make;
namespace fs = std::filesystem;

// Replaces the fixture's cache folder with a link that points outside home, so that it must not be
// offered.
TEST_F(CleanupTest, LinksAreNeverOfferedAndAnUnreadableFolderHasNoSize) {
  fs::remove_all(home_ / "cache");
  fs::create_directories(bed / "elsewhere");
  fs::create_directory_symlink(bed / "elsewhere", home_ / "cache");
  fs::create_directories(home_ / "tools/locked");
  // A folder without any permissions cannot be read; the permissions are restored right after the
  // preview so the fixture can delete it.
  fs::permissions(home_ / "tools/locked", fs::perms::none);
  auto offer = bed.U().CleanupPreview(ctx_, Plan());
  fs::permissions(home_ / "tools/locked", fs::perms::owner_all);
  ASSERT_TRUE(offer);
  EXPECT_THAT(Paths(*offer),
              ElementsAre((home_ / "tools").string(), (home_ / "installs").string()));
  // Root ignores folder permissions and could measure it, so the missing size is checked only for
  // other users.
  if (::geteuid() != 0) {
    EXPECT_FALSE(offer->Directories[0].Bytes);
  }
}

// A folder of another file system mounted inside "cache" is never entered: its files survive.
TEST_F(CleanupTest, AMountInsideACacheIsLeftAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "bind mounts need root";
  // A private mount namespace keeps the bind mount from reaching the rest of the system.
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
  // The third offered folder is cache; its 500 bytes exclude the mounted files.
  ASSERT_EQ(offer->Directories.size(), 3u);
  EXPECT_EQ(offer->Directories[2].Bytes, 500) << "the mounted files are not counted";
  fs::remove(Command());
  const CleanupResult result = bed.U().Cleanup(ctx_, *offer, Command().string());
  // The clean-up walks around the mount, so cache cannot be removed and is reported failed, while
  // the mounted data survives.
  EXPECT_THAT(result.Failed, ElementsAre((home_ / "cache").string()));
  EXPECT_EQ(testsupport::ReadFileOrDie(bed / "precious/data"), "keep me");
  ::umount2((home_ / "cache/mounted").c_str(), MNT_DETACH);
}

TEST_F(CleanupTest, SizesAgreeWithFind) {
  // Twenty files of i*37 bytes, 37 * 190 = 7030 bytes in all, on top of the fixture's cache
  // contents.
  for (int i = 0; i < 20; ++i)
    Make(home_ / "cache/deep" / std::to_string(i) / "f", std::string(i * 37, 'z'));
  // find -type f without -L counts only regular files and does not follow this link, and -xdev
  // stays on one file system; DirectoryBytes has to match both rules.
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

}  // namespace
}  // namespace quorvex::uninstall
