#include "platform/host.h"

#include <gtest/gtest.h>

#include "platform/app_data.h"
#include "platform/fake/environment.h"

namespace quorvex::platform {
namespace {

TEST(WindowsHostTest, TheComputerHasAName) { EXPECT_FALSE(HostName().empty()); }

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
