/*
 * Tests check that FakeRegistry matches names ignoring case, keeps views and roots apart, lists
 * subkeys in order ignoring case, deletes values and fails opens and deletes as scripted.
 */
#include "platform/fake/registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvex::platform::fake {
namespace {

using ::testing::ElementsAre;
constexpr auto kUser = RegistryRoot::CurrentUser;
constexpr auto k64 = RegistryView::Bits64;
constexpr auto kRead = RegistryAccess::QueryValues;
const std::string kUninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

TEST(FakeRegistry, NamesIgnoreCaseAndViewsAreApart) {
  FakeRegistry reg;
  reg.SetValue(kUser, k64, kUninstall + "\\Zed", "DisplayName", RegistryValue::String("Zed"));
  reg.SetValue(kUser, k64, kUninstall + "\\alpha", "DisplayVersion", RegistryValue::DWord(3));

  // Every segment is spelled differently from how it was written, yet the key opens.
  auto key =
      reg.Open(kUser, "software\\MICROSOFT\\windows\\CurrentVersion\\uninstall\\zed", k64, kRead);
  ASSERT_TRUE(key);
  EXPECT_EQ((*key)->StringValue("displayname").value(), "Zed");
  // The test expects a string value read as an integer to report ErrRegistryType rather than
  // not-found.
  EXPECT_TRUE((*key)->IntegerValue("DisplayName").error().Is(ErrRegistryType));
  EXPECT_TRUE((*key)->StringValue("Missing").error().Is(ErrRegistryNotFound));

  auto parent = reg.Open(kUser, kUninstall, k64, RegistryAccess::EnumerateSubKeys);
  ASSERT_TRUE(parent);
  // "alpha" comes before "Zed" because the order ignores case; plain byte order would put "Zed"
  // first.
  EXPECT_THAT((*parent)->SubKeyNames().value(), ElementsAre("alpha", "Zed"));

  // The values went only into the 64-bit view, so the 32-bit view and the other root have no such
  // key.
  EXPECT_TRUE(
      reg.Open(kUser, kUninstall, RegistryView::Bits32, kRead).error().Is(ErrRegistryNotFound));
  EXPECT_TRUE(
      reg.Open(RegistryRoot::LocalMachine, kUninstall, k64, kRead).error().Is(ErrRegistryNotFound));
}

TEST(FakeRegistry, DeletesValuesAndFailsAsScripted) {
  FakeRegistry reg;
  reg.SetValue(kUser, k64, "Environment", "A", RegistryValue::String("1"));
  reg.SetValue(kUser, k64, "Environment", "B", RegistryValue::String("2"));
  const core::Error denied("access denied");
  reg.FailDelete(kUser, "Environment", "B", denied);

  auto key = reg.Open(kUser, "Environment", k64, RegistryAccess::SetValues);
  ASSERT_TRUE(key);
  // The first delete matches "A" through "a"; the second finds nothing, and the scripted failure
  // keeps "B" in place.
  EXPECT_TRUE((*key)->DeleteValue("a"));
  EXPECT_TRUE((*key)->DeleteValue("A").error().Is(ErrRegistryNotFound));
  EXPECT_TRUE((*key)->DeleteValue("B").error().Is(denied));
  EXPECT_THAT((*key)->ValueNames().value(), ElementsAre("B"));

  reg.FailOpen(kUser, "Environment", RegistryAccess::SetValues, denied);
  EXPECT_TRUE(reg.Open(kUser, "Environment", k64, RegistryAccess::SetValues).error().Is(denied));
  // The open failure is tied to SetValues access, so opening with QueryValues still works.
  EXPECT_TRUE(reg.Open(kUser, "Environment", k64, kRead));
}

}  // namespace
}  // namespace quorvex::platform::fake
