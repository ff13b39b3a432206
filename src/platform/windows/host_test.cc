/*
 * Checks the host queries against the real system and the app-data rules against fake folders.
 * Desktop applications keep their data in the local app-data folder, the default hermes home sits
 * under it, and a fake home that is relative gives an empty default home instead of a path.
 */
#include "platform/host.h"

#include <gtest/gtest.h>

#include "platform/app_data.h"
#include "platform/fake/environment.h"

namespace quorvex::platform {
namespace {

TEST(WindowsHostTest, TheComputerHasAName) { EXPECT_FALSE(HostName().empty()); }

TEST(WindowsHostTest, TellsItsSystemFolderAndTheWindowsVersionThatRuns) {
  EXPECT_TRUE(std::filesystem::exists(SystemFolder() / "cmd.exe")) << SystemFolder();
  const auto version = RunningWindowsVersion();
  ASSERT_TRUE(version);
  // A major version below 6 would mean a system older than Vista.
  EXPECT_GE(version->major, 6u) << "Windows Vista or later";
  EXPECT_GT(version->build, 0u);
}

TEST(WindowsAppDataTest, DesktopApplicationsKeepTheirFoldersInTheLocalAppData) {
  fake::FakeFolders folders("C:\\Users\\u");
  EXPECT_EQ(DesktopAppData(folders), folders.LocalData());
  EXPECT_EQ(DesktopAppDataUnder("C:\\Users\\u"),
            std::filesystem::path("C:\\Users\\u") / "AppData" / "Local");
  EXPECT_EQ(HermesDefaultHome(folders), folders.LocalData() / "hermes");
  EXPECT_TRUE(HermesDefaultHome(fake::FakeFolders("relative")).empty());
}

}  // namespace
}  // namespace quorvex::platform
