/*
 * Tests that the system package list reads the current user's package repository. Absent names and
 * malformed full names yield empty results. Two test packages, written straight into the registry
 * under a random name, are listed and resolved to their root folder regardless of letter case. The
 * newer one is picked by its numeric version. RegisteredTestPackage writes its key on construction
 * and deletes it on destruction, so each test leaves the repository as it found it.
 */
#include "platform/packages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include "core/random.h"
#include "platform/windows/text.h"

namespace quorvex::platform {
namespace {

using ::testing::Contains;
using ::testing::Not;

constexpr wchar_t kRepository[] =
    L"Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\AppModel\\"
    L"Repository\\Packages";

// A package of `name` (a name no real package has), registered in the current user's repository
// the way the system records one, and removed again.
class RegisteredTestPackage {
 public:
  RegisteredTestPackage(const std::string& name, const std::string& version,
                        const std::string& root)
      : fullName_(name + "_" + version + "_x64__quorvextest") {
    HKEY key = nullptr;
    EXPECT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, Path().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring folder = windows::Wide(root);
    // The byte count includes the terminating null, so the stored REG_SZ value ends properly.
    EXPECT_EQ(::RegSetValueExW(key, L"PackageRootFolder", 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(folder.c_str()),
                               static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
  }
  // Deletes the key with any subkeys; it runs even after a failed expectation.
  ~RegisteredTestPackage() { ::RegDeleteTreeW(HKEY_CURRENT_USER, Path().c_str()); }

  const std::string& fullName() const { return fullName_; }

 private:
  std::wstring Path() const { return std::wstring(kRepository) + L"\\" + windows::Wide(fullName_); }

  std::string fullName_;
};

TEST(WindowsPackages, WhatTheSystemDoesNotKnowIsNotThere) {
  const Packages& packages = SystemPackages();
  const std::string absent = "Quorvex.Absent_1.0.0.0_x64__quorvextest";
  EXPECT_THAT(packages.RegisteredPackages(), Not(Contains(absent)));
  EXPECT_EQ(packages.PackageRootFolder(absent), "");
  EXPECT_EQ(packages.StagedPackagePath(absent), "");
  // The empty name, a backslash that would reach another key, and an embedded null (kept by giving
  // the length 3) must all be turned away.
  for (const std::string& bad : {std::string(), std::string("..\\.."),
                                 std::string("Quorvex.Absent\\sub"), std::string("a\0b", 3)}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(packages.PackageRootFolder(bad), "");
    EXPECT_EQ(packages.StagedPackagePath(bad), "");
  }
}

TEST(WindowsPackages, ReadsThePackagesRegisteredForTheUser) {
  const std::string name = "Quorvex.Test" + core::SystemRandom().Hex(4);
  RegisteredTestPackage older(name, "1.2.0.0", "C:\\Program Files\\WindowsApps\\Old");
  // The UTF-8 folder name checks the conversion to and from the registry's UTF-16.
  RegisteredTestPackage newer(name, "1.10.0.0", "C:\\Program Files\\WindowsApps\\\xe6\x96\xb0");
  const Packages& packages = SystemPackages();
  EXPECT_THAT(packages.RegisteredPackages(), Contains(older.fullName()));
  EXPECT_EQ(packages.PackageRootFolder(newer.fullName()),
            "C:\\Program Files\\WindowsApps\\\xe6\x96\xb0");
  // A key name is compared as the registry does, without regard to letter case.
  std::string upper = older.fullName();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(packages.PackageRootFolder(upper), "C:\\Program Files\\WindowsApps\\Old");

  // Only x64, the architecture both test packages carry.
  constexpr std::string_view architectures[] = {"x64"};
  // The versions are compared as numbers.
  auto newest = NewestRegisteredPackage(packages, name + "_quorvextest", architectures);
  // ASSERT, since the next line dereferences the result.
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->fullName, newer.fullName());
}

}  // namespace
}  // namespace quorvex::platform
