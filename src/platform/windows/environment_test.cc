/*
 * Runs against the real process environment. ScopedVariable sets a variable for one test and
 * deletes it at scope end, and the tests read it back through SystemEnvironment and SystemFolders.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/fake/environment.h"

namespace quorvex::platform {
namespace {

namespace fs = std::filesystem;

class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
    ::SetEnvironmentVariableW(name, value);
  }
  // Passing null deletes the variable, whatever value it had before the test.
  ~ScopedVariable() { ::SetEnvironmentVariableW(name_, nullptr); }

 private:
  const wchar_t* name_;
};

TEST(WindowsEnvironmentTest, VariablesAreUtf8AndTheirNamesIgnoreCase) {
  ScopedVariable set(L"QUORVEX_TEST_NAME", L"\u5f20\u4e09");  // 张三
  ScopedVariable empty(L"QUORVEX_TEST_EMPTY", L"");
  Environment& env = SystemEnvironment();
  EXPECT_EQ(env.Get("QUORVEX_TEST_NAME"), "\xe5\xbc\xa0\xe4\xb8\x89");
  EXPECT_EQ(env.Get("quorvex_test_name"), "\xe5\xbc\xa0\xe4\xb8\x89");
  // An empty variable differs from an unset one: "" against nullopt.
  EXPECT_EQ(env.Get("QUORVEX_TEST_EMPTY"), "");
  EXPECT_EQ(env.Get("QUORVEX_TEST_UNSET"), std::nullopt);
  const auto all = env.All();
  ASSERT_TRUE(all.contains("QUORVEX_TEST_NAME"));
  EXPECT_EQ(all.at("QUORVEX_TEST_NAME"), "\xe5\xbc\xa0\xe4\xb8\x89");
  // The per-drive entries whose text starts with "=" must never reach All, and neither may an
  // empty name.
  for (const auto& [name, value] : all) EXPECT_FALSE(name.empty() || name.starts_with("="));
}

TEST(WindowsEnvironmentTest, FoldersComeFromTheProfileVariablesOrTheShell) {
  Folders& folders = SystemFolders();
  for (const auto& [name, path] : {std::pair{"home", folders.Home()},
                                   {"roaming", folders.RoamingConfig()},
                                   {"local", folders.LocalData()},
                                   {"temp", folders.Temp()}}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(path.is_absolute()) << path;
  }
  ScopedVariable roaming(L"APPDATA", L"D:\\Roaming");
  // SystemFolders reads the same process environment, so the change shows at once and an absolute
  // value is taken as it is.
  EXPECT_EQ(folders.RoamingConfig(), fs::path("D:\\Roaming"));
  // A relative value would resolve against the current folder: the shell's folder instead.
  ScopedVariable local(L"LOCALAPPDATA", L"relative");
  EXPECT_TRUE(folders.LocalData().is_absolute());
}

TEST(WindowsEnvironmentTest, ToolFoldersAreTheInstallersFoldersInOrder) {
  ScopedVariable home(L"USERPROFILE", L"C:\\Users\\u");
  ScopedVariable roaming(L"APPDATA", L"C:\\Users\\u\\AppData\\Roaming");
  ScopedVariable local(L"LOCALAPPDATA", L"C:\\Users\\u\\AppData\\Local");
  ScopedVariable programs(L"ProgramFiles", L"C:\\Program Files");
  const std::vector<fs::path> want = {
      fs::path("C:\\Users\\u") / ".local" / "bin",
      fs::path("C:\\Users\\u\\AppData\\Roaming") / "npm",
      fs::path("C:\\Users\\u\\AppData\\Local") / "Programs" / "OpenAI" / "Codex" / "bin",
      fs::path("C:\\Users\\u") / ".bun" / "bin",
      fs::path("C:\\Users\\u\\AppData\\Local") / "pnpm",
      fs::path("C:\\Program Files") / "nodejs",
  };
  // All four bases are absolute here, so all six folders appear, in ToolFolders' fixed order.
  EXPECT_EQ(SystemFolders().ToolFolders(), want);
}

}  // namespace
}  // namespace quorvex::platform
