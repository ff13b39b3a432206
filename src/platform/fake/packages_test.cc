/*
 * Tests check how package full names and versions parse, how NewestRegisteredPackage picks one
 * package of a family out of FakePackages, and that staged packages stay out of the registered
 * list. The newest-package test registers decoys that each break one rule, so every exclusion is
 * checked against a single winner.
 */
#include "platform/fake/packages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvex::platform::fake {
namespace {

constexpr std::string_view kCodexFamily = "OpenAI.Codex_2p2nqsd0c76g0";
constexpr std::string_view kDesktopArchitectures[] = {"x64", "arm64"};

TEST(PackageFullName, SplitsIntoFivePartsOrNothing) {
  auto parts = ParsePackageFullName("OpenAI.Codex_1.2.3.0_x64__2p2nqsd0c76g0");
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->name, "OpenAI.Codex");
  EXPECT_EQ(parts->version, "1.2.3.0");
  EXPECT_EQ(parts->architecture, "x64");
  // A full name has five underscore-separated parts, and Family() joins the first and last; the
  // empty fourth part here is a missing resource id, which is why two underscores sit together.
  EXPECT_EQ(parts->resourceId, "");
  EXPECT_EQ(parts->Family(), "OpenAI.Codex_2p2nqsd0c76g0");
  EXPECT_EQ(parts->Text(), "OpenAI.Codex_1.2.3.0_x64__2p2nqsd0c76g0");

  // No underscore, four parts and six parts are all rejected, so there must be exactly five parts.
  for (const char* bad : {"", "OpenAI.Codex", "a_b_c_d", "a_b_c_d_e_f"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParsePackageFullName(bad));
  }
}

TEST(PackageVersion, AcceptsOnlyFourCanonicalNumbers) {
  struct Case {
    const char* text;
    std::optional<PackageVersion> want;
  };
  // Each of the four parts must be a decimal from 0 to 65535 with no leading zero, sign, space or
  // empty part: 65536 and 70000 fail the range, and 02 fails the leading-zero rule.
  const Case cases[] = {
      {"1.2.10.0", PackageVersion{1, 2, 10, 0}},
      {"0.0.0.0", PackageVersion{0, 0, 0, 0}},
      {"65535.1.2.3", PackageVersion{65535, 1, 2, 3}},
      {"1.02.3.4", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {"1.2.3.70000", std::nullopt},
      {"1.2.3.65536", std::nullopt},
      {"1.2.-3.4", std::nullopt},
      {"1.2.+3.4", std::nullopt},
      {"1..3.4", std::nullopt},
      {"1.2.3.4 ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParsePackageVersion(c.text), c.want);
  }
}

TEST(NewestRegisteredPackage, TakesTheHighestQualifyingVersion) {
  FakePackages packages;
  packages.Register("OpenAI.Codex_1.2.9.0_x64__2p2nqsd0c76g0", "/apps/old");
  packages.Register("openai.codex_1.2.10.0_arm64__2P2NQSD0C76G0", "/apps/new");
  packages.Register("OpenAI.Codex_9.0.0.0_x86__2p2nqsd0c76g0", "/apps/x86");
  packages.Register("OpenAI.Codex_9.0.0.0_neutral__2p2nqsd0c76g0", "/apps/neutral");
  packages.Register("OpenAI.Codex_9.0.0.0_x64_split.scale-100_2p2nqsd0c76g0", "/apps/res");
  packages.Register("OpenAI.Codex_9.0.0.00_x64__2p2nqsd0c76g0", "/apps/badversion");
  packages.Register("OpenAI.Codex_1.2.10.0_x64__2p2nqsd0c76g0", "/apps/tie");
  packages.Register("Other.App_9.0.0.0_x64__2p2nqsd0c76g0", "/apps/other");

  auto newest = NewestRegisteredPackage(packages, kCodexFamily, kDesktopArchitectures);
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->fullName, "openai.codex_1.2.10.0_arm64__2P2NQSD0C76G0");
  EXPECT_EQ(newest->parts.architecture, "arm64");
  EXPECT_EQ(newest->version, (PackageVersion{1, 2, 10, 0}));
  EXPECT_EQ(packages.PackageRootFolder(newest->fullName), "/apps/new");
  // Register also stages the package, so the staged path equals its root folder.
  EXPECT_EQ(packages.StagedPackagePath(newest->fullName), "/apps/new");
}

TEST(FakePackages, StagedIsNotRegistered) {
  FakePackages packages;
  packages.Stage("OpenAI.Codex_2.0.0.0_x64__2p2nqsd0c76g0", "/staged");
  EXPECT_THAT(packages.RegisteredPackages(), ::testing::IsEmpty());
  EXPECT_EQ(packages.StagedPackagePath("OpenAI.Codex_2.0.0.0_x64__2p2nqsd0c76g0"), "/staged");
  EXPECT_EQ(packages.PackageRootFolder("OpenAI.Codex_2.0.0.0_x64__2p2nqsd0c76g0"), "");
  EXPECT_FALSE(NewestRegisteredPackage(packages, kCodexFamily, kDesktopArchitectures));
}

TEST(SystemPackages, RegistersNothingOnThisSystem) {
  EXPECT_THAT(SystemPackages().RegisteredPackages(), ::testing::IsEmpty());
  EXPECT_EQ(SystemPackages().StagedPackagePath("OpenAI.Codex_1.0.0.0_x64__2p2nqsd0c76g0"), "");
  EXPECT_EQ(SystemPackages().PackageRootFolder("OpenAI.Codex_1.0.0.0_x64__2p2nqsd0c76g0"), "");
}

}  // namespace
}  // namespace quorvex::platform::fake
