/*
 * Gives the process's environment variables and the user's standard folders behind the platform
 * interfaces. WinEnvironment reads variables through the wide Windows calls and returns UTF-8.
 * WinFolders takes each folder from a profile variable or the shell's known folder, so its answers
 * follow the environment SystemEnvironment gives. Both objects are made on first use and never
 * deleted.
 */
#include "platform/environment.h"

#include <windows.h>

#include "platform/windows/known_folder.h"
#include "platform/windows/text.h"

namespace quorvex::platform {
namespace {

namespace fs = std::filesystem;

using windows::Utf8;
using windows::Wide;

class WinEnvironment final : public Environment {
 public:
  // Names are case-insensitive, as the system compares them.
  std::optional<std::string> Get(const std::string& name) const override {
    const std::wstring wideName = Wide(name);
    // Starts at 64 units and grows. When the buffer is too small, the call returns the size needed
    // including the closing NUL, so resizing to n and calling again makes room. A result below the
    // buffer size is the length without the NUL. For example, a 100-unit value returns 101 first,
    // then 100.
    std::wstring value(64, L'\0');
    for (;;) {
      ::SetLastError(ERROR_SUCCESS);
      const DWORD n = ::GetEnvironmentVariableW(wideName.c_str(), value.data(),
                                                static_cast<DWORD>(value.size()));
      if (n == 0) {
        if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        // An empty variable also returns 0 but leaves the last error as cleared, giving "".
        return std::string();
      }
      if (n < value.size()) {
        value.resize(n);
        return Utf8(value);
      }
      value.resize(n);
    }
  }

  std::map<std::string, std::string> All() const override {
    std::map<std::string, std::string> all;
    wchar_t* block = ::GetEnvironmentStringsW();
    // With no block the map is simply empty.
    if (block == nullptr) return all;
    for (const wchar_t* entry = block; *entry; entry += std::wcslen(entry) + 1) {
      const std::wstring_view text(entry);
      // Entries such as "=C:=C:\work" (a drive's current folder) have no name before the "=".
      const auto eq = text.find(L'=', 1);
      if (eq == std::wstring_view::npos || text.front() == L'=') continue;
      // emplace keeps the first entry when two names compare equal as UTF-8 strings.
      all.emplace(Utf8(text.substr(0, eq)), Utf8(text.substr(eq + 1)));
    }
    ::FreeEnvironmentStringsW(block);
    return all;
  }
};

class WinFolders final : public Folders {
 public:
  explicit WinFolders(const Environment& env) : env_(env) {}

  fs::path Home() const override {
    return windows::VariableOrKnownFolder(env_, "USERPROFILE", FOLDERID_Profile);
  }
  fs::path RoamingConfig() const override {
    return windows::VariableOrKnownFolder(env_, "APPDATA", FOLDERID_RoamingAppData);
  }
  fs::path LocalData() const override {
    return windows::VariableOrKnownFolder(env_, "LOCALAPPDATA", FOLDERID_LocalAppData);
  }

  fs::path Temp() const override { return windows::TempFolder(); }

  // A fixed list of installer folders in a fixed order. add leaves out every folder whose base is
  // not an absolute path, so an unset or relative variable drops its entries instead of yielding a
  // relative path.
  std::vector<fs::path> ToolFolders() const override {
    std::vector<fs::path> folders;
    const fs::path home = Home();
    const fs::path roaming = RoamingConfig();
    const fs::path local = LocalData();
    const fs::path programs =
        windows::VariableOrKnownFolder(env_, "ProgramFiles", FOLDERID_ProgramFiles);
    auto add = [&folders](const fs::path& base, const fs::path& rest) {
      if (base.is_absolute()) folders.push_back(base / rest);
    };
    add(home, fs::path(".local") / "bin");
    add(roaming, "npm");
    add(local, fs::path("Programs") / "OpenAI" / "Codex" / "bin");
    add(home, fs::path(".bun") / "bin");
    add(local, "pnpm");
    add(programs, "nodejs");
    return folders;
  }

 private:
  const Environment& env_;
};

}  // namespace

Environment& SystemEnvironment() {
  // Created on first call and never deleted; every call returns the same object.
  static auto* env = new WinEnvironment();
  return *env;
}

Folders& SystemFolders() {
  // WinFolders keeps a reference to the environment, which is also never deleted, so the reference
  // stays valid.
  static auto* folders = new WinFolders(SystemEnvironment());
  return *folders;
}

}  // namespace quorvex::platform
