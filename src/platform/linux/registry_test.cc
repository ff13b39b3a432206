/*
 * Checks that opening a registry key on Linux fails with ErrRegistryNotFound, even for a path that
 * names a common key.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

namespace quorvex::platform {
namespace {

TEST(SystemRegistry, FindsNoKeyOnThisSystem) {
  auto key = SystemRegistry().Open(
      RegistryRoot::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
      RegistryView::Bits64, RegistryAccess::QueryValues);
  ASSERT_FALSE(key);
  EXPECT_TRUE(key.error().Is(ErrRegistryNotFound));
}

}  // namespace
}  // namespace quorvex::platform
