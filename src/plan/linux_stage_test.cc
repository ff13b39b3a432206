#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "plan/stage.h"
#include "platform/fake/fs.h"
#include "platform/fs.h"
#include "testsupport/temp_dir.h"

namespace quorvex::plan {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::WriteFileOrDie;

// Run as root, the start sees the stale scratch folders of every user in the shared temporary
// folder: it removes only its own user's.
TEST(LinuxRemoveStaleScratchFolders, LeavesAnotherUsersFolders) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a folder that another user owns";
  TempDir temp;
  platform::fake::FaultyFileSystem system;
  system.SetTempDir(temp.path());
  platform::ScopedFileSystem scope(system);
  const core::TimePoint old = core::SystemClock().Now() - std::chrono::hours(7);
  const auto make = [&](const fs::path& folder, uid_t owner) {
    WriteFileOrDie(folder / "0" / "config.toml", "api_key = \"sk-secret\"\n");
    EXPECT_EQ(::chown(folder.c_str(), owner, owner), 0);
    EXPECT_TRUE(platform::Fs().Chmod(folder, 0700));
    EXPECT_TRUE(platform::Fs().SetTimes(folder, old, old));
    return folder;
  };
  const fs::path mine = make(temp / "quorvex-plan-0123456789abcdef", ::geteuid());
  const fs::path theirs = make(temp / "quorvex-plan-fedcba9876543210", 4242);

  plan::RemoveStaleScratchFolders();
  EXPECT_FALSE(fs::exists(mine));
  EXPECT_TRUE(fs::exists(theirs / "0" / "config.toml"));
}

}  // namespace
}  // namespace quorvex::plan
