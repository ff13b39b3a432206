#include "platform/packages.h"

#include <windows.h>

#include "platform/registry.h"
#include "platform/windows/kernel32.h"
#include "platform/windows/text.h"

namespace quorvex::platform {

namespace {

// The current user's package repository: one subkey per registered package full name, holding
// the package's root folder.
constexpr char kRepository[] =
    "Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\AppModel\\"
    "Repository\\Packages";

// GetStagedPackagePathByFullName (Windows 8.1 and later).
using StagedPathFunction = LONG(WINAPI*)(PCWSTR, UINT32*, PWSTR);

// A full name is one key name: a backslash would lead below another package's key, a null would
// end the name early.
bool IsFullNameText(const std::string& fullName) {
  return !fullName.empty() &&
         fullName.find_first_of(std::string_view("\\\0", 2)) == std::string::npos;
}

class SystemPackageList final : public Packages {
 public:
  std::vector<std::string> RegisteredPackages() const override {
    auto repository = SystemRegistry().Open(RegistryRoot::CurrentUser, kRepository,
                                            RegistryView::Bits64, RegistryAccess::EnumerateSubKeys);
    if (!repository) return {};
    return (*repository)->SubKeyNames().value_or(std::vector<std::string>{});
  }

  std::string PackageRootFolder(const std::string& fullName) const override {
    if (!IsFullNameText(fullName)) return "";
    auto package =
        SystemRegistry().Open(RegistryRoot::CurrentUser, std::string(kRepository) + "\\" + fullName,
                              RegistryView::Bits64, RegistryAccess::QueryValues);
    if (!package) return "";
    return (*package)->StringValue("PackageRootFolder").value_or("");
  }

  std::string StagedPackagePath(const std::string& fullName) const override {
    static const auto function =
        windows::Kernel32Function<StagedPathFunction>("GetStagedPackagePathByFullName");
    if (!function || !IsFullNameText(fullName)) return "";
    const std::wstring name = windows::Wide(fullName);
    std::wstring path(32768, L'\0');
    UINT32 length = static_cast<UINT32>(path.size());
    if (function(name.c_str(), &length, path.data()) != ERROR_SUCCESS || length == 0) return "";
    // The length counts the terminating null.
    path.resize(length - 1);
    return windows::Utf8(path);
  }
};

}  // namespace

Packages& SystemPackages() {
  static auto* packages = new SystemPackageList();
  return *packages;
}

}  // namespace quorvex::platform
