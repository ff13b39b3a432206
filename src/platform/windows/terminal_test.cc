// The terminal started for real, with the probe program in the place of Windows Terminal and of
// the console, found where the system would find them.
#include "platform/terminal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include "core/strings.h"
#include "platform/windows/known_folder.h"
#include "platform/windows/probe_test.h"
#include "platform/windows/text.h"
#include "testsupport/eventually.h"
#include "testsupport/temp_dir.h"

namespace quorvex::platform {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using windows::CommandLineArgs;
using windows::PathText;

// This process's PATH for one test, put back afterwards.
class PathOverride {
 public:
  explicit PathOverride(const std::string& value) {
    std::wstring old(32768, L'\0');
    old.resize(::GetEnvironmentVariableW(L"PATH", old.data(), static_cast<DWORD>(old.size())));
    old_ = old;
    ::SetEnvironmentVariableW(L"PATH", windows::Wide(value).c_str());
  }
  ~PathOverride() { ::SetEnvironmentVariableW(L"PATH", old_.c_str()); }

 private:
  std::wstring old_;
};

bool Ran(const std::filesystem::path& probe) {
  return ::GetFileAttributesW((windows::SystemPath(probe) + L".txt").c_str()) !=
         INVALID_FILE_ATTRIBUTES;
}

// Removes a probe and its report when it goes out of scope. The probe may still be running
// after it wrote its report, and Windows keeps a running program's file: the removal waits for
// it to end, with a wide margin.
class RemovedProbe {
 public:
  explicit RemovedProbe(std::filesystem::path probe) : probe_(std::move(probe)) {}
  RemovedProbe(const RemovedProbe&) = delete;
  RemovedProbe& operator=(const RemovedProbe&) = delete;
  ~RemovedProbe() {
    const std::wstring program = windows::SystemPath(probe_);
    // A probe that outlives the margin is left for the temporary folder's own removal.
    (void)testsupport::Eventually(
        [&] { return ::DeleteFileW(program.c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND; });
    ::DeleteFileW((program + L".txt").c_str());
  }

 private:
  std::filesystem::path probe_;
};

class WindowsTerminalStartTest : public ::testing::Test {
 protected:
  WindowsTerminalStartTest() {
    ::CreateDirectoryW(windows::SystemPath(dir / "bin dir").c_str(), nullptr);
    ::CreateDirectoryW(windows::SystemPath(dir / "console").c_str(), nullptr);
    ::CreateDirectoryW(windows::SystemPath(project).c_str(), nullptr);
  }

  testsupport::TempDir dir;
  const std::filesystem::path project = dir / "my project";
  const std::filesystem::path wt = dir / "bin dir" / "wt.exe";
  const std::filesystem::path cmd = dir / "console" / "cmd.exe";
};

TEST_F(WindowsTerminalStartTest, WindowsTerminalOnPathGetsTheFolderAndTheCommandAsArguments) {
  windows::PlaceProbe(wt);
  windows::PlaceProbe(cmd);
  // A relative entry is never searched, a quoted one is a folder of its own.
  PathOverride path("bin dir;\"" + PathText(dir / "bin dir") + "\";" + PathText(dir / "console"));
  ::SetEnvironmentVariableW(L"QUORVEX_TEST_INHERITED", L"yes");
  const TerminalLaunch plain{.dir = project, .command = "C:\\tools\\co dex.cmd"};
  auto started = SystemTerminals().Open(plain);
  ::SetEnvironmentVariableW(L"QUORVEX_TEST_INHERITED", nullptr);
  ASSERT_TRUE(started) << started.error().Text();
  auto report = windows::AwaitProbe(wt);
  ASSERT_TRUE(report);
  EXPECT_THAT(
      CommandLineArgs(report->commandLine),
      ElementsAre(PathText(wt), "-d", PathText(project), "cmd", "/k", "\"C:\\tools\\co dex.cmd\""));
  EXPECT_THAT(report->env, Contains("QUORVEX_TEST_INHERITED=yes"));
  EXPECT_FALSE(Ran(cmd));
}

TEST_F(WindowsTerminalStartTest, ANamedTabGetsTheGivenEnvironmentOnly) {
  windows::PlaceProbe(wt);
  PathOverride path(PathText(dir / "bin dir"));
  const TerminalLaunch tab{
      .dir = project,
      .command = "C:\\npm\\openclaw.cmd",
      .title = "OpenClaw",
      .env = std::vector<std::string>{"FORCE_COLOR=1", "Z=\xe4\xb8\xad", "QUORVEX_B=2",
                                      "quorvex_a=1", "QUORVEX_A=3"},
      .namedTab = true};
  ASSERT_TRUE(SystemTerminals().Open(tab));
  auto report = windows::AwaitProbe(wt);
  ASSERT_TRUE(report);
  std::vector<std::string> expected = {PathText(wt)};
  for (const std::string& arg : windows::WindowsTerminalArgs(tab)) expected.push_back(arg);
  EXPECT_THAT(CommandLineArgs(report->commandLine), ElementsAreArray(expected));
  EXPECT_THAT(report->env, Contains("FORCE_COLOR=1"));
  EXPECT_THAT(report->env, Contains("Z=\xe4\xb8\xad"));
  EXPECT_THAT(report->env, Not(Contains(::testing::StartsWith("PATH="))));
  // A name is one variable whatever its letter case, its last value wins, and the block is in
  // the order the system keeps.
  std::vector<std::string> ours;
  for (const std::string& entry : report->env) {
    if (core::EqualFold(entry.substr(0, 8), "QUORVEX_")) ours.push_back(entry);
  }
  EXPECT_THAT(ours, ElementsAre("QUORVEX_A=3", "QUORVEX_B=2"));
}

TEST_F(WindowsTerminalStartTest, WithoutWindowsTerminalTheConsoleRunsInTheFolder) {
  windows::PlaceProbe(cmd);
  PathOverride path(PathText(dir / "bin dir") + ";" + PathText(dir / "console"));
  const auto folder = dir / "\xe9\xa1\xb9\xe7\x9b\xae (1)";  // 项目
  ASSERT_TRUE(::CreateDirectoryW(windows::SystemPath(folder).c_str(), nullptr));
  auto opened = SystemTerminals().Open({.dir = folder, .command = "C:\\Program Files\\x\\c.cmd"});
  ASSERT_TRUE(opened) << opened.error().Text();
  auto report = windows::AwaitProbe(cmd);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->commandLine, "cmd.exe /k \"\"C:\\Program Files\\x\\c.cmd\"\"");
  EXPECT_TRUE(core::EqualFold(report->folder, PathText(folder))) << report->folder;
}

TEST_F(WindowsTerminalStartTest, WindowsTerminalIsFoundAmongTheUsersAppAliases) {
  const auto aliases = windows::KnownFolder(FOLDERID_LocalAppData) / L"Microsoft" / L"WindowsApps";
  ::SHCreateDirectoryExW(nullptr, windows::SystemPath(aliases).c_str(), nullptr);
  const auto alias = aliases / L"wt.exe";
  windows::PlaceProbe(alias);
  // The alias lives in the user's own folder, which outlasts this test: a later test must not
  // find Windows Terminal there.
  const RemovedProbe removed(alias);
  windows::PlaceProbe(cmd);
  PathOverride path(PathText(dir / "console"));
  auto started = SystemTerminals().Open({.dir = project, .command = "C:\\tools\\codex.cmd"});
  const auto report = windows::AwaitProbe(alias);
  ASSERT_TRUE(started) << started.error().Text();
  ASSERT_TRUE(report);
  EXPECT_THAT(CommandLineArgs(report->commandLine), Contains("-d"));
  EXPECT_FALSE(Ran(cmd));
}

TEST_F(WindowsTerminalStartTest, FailuresAreReturnedAndNothingElseStarts) {
  windows::PlaceProbe(cmd);
  {
    // Windows Terminal that cannot start: its error, and no console instead.
    testsupport::WriteFileOrDie(wt, "not a program");
    PathOverride path(PathText(dir / "bin dir") + ";" + PathText(dir / "console"));
    auto failed = SystemTerminals().Open({.dir = project, .command = "C:\\tools\\codex.cmd"});
    ASSERT_FALSE(failed);
    EXPECT_THAT(failed.error().Text(), HasSubstr("wt.exe"));
  }
  {
    PathOverride path(PathText(dir / "empty"));
    auto failed = SystemTerminals().Open({.dir = project, .command = "C:\\tools\\codex.cmd"});
    ASSERT_FALSE(failed);
    EXPECT_THAT(failed.error().Text(), HasSubstr("cmd.exe"));
  }
  // What cmd would read as more than a path is refused before anything starts.
  PathOverride path(PathText(dir / "console"));
  for (const char* command : {"C:\\a&calc\\codex.cmd", "C:\\%PATH%\\codex.cmd",
                              "C:\\a|b\\codex.cmd", "C:\\a^b\\x.cmd", "C:\\a\r\nb\\x.cmd"}) {
    SCOPED_TRACE(command);
    EXPECT_FALSE(SystemTerminals().Open({.dir = project, .command = command}));
  }
  ::Sleep(500);
  EXPECT_FALSE(Ran(cmd));
}

// The console's line as the system's cmd reads it: the command, spaces, "&" and parentheses in
// its folder's name included, is one program to run (here with /c, which quotes as /k does but
// ends).
TEST(WindowsConsoleLineTest, CmdRunsTheQuotedCommandAsOneProgram) {
  testsupport::TempDir dir;
  const auto folder = dir / "a & b (x)";
  ASSERT_TRUE(::CreateDirectoryW(windows::SystemPath(folder).c_str(), nullptr));
  const auto probe = folder / "probe.exe";
  windows::PlaceProbe(probe);
  wchar_t system[MAX_PATH];
  const UINT n = ::GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring program = std::wstring(system, n) + L"\\cmd.exe";
  std::wstring line = windows::Wide(windows::ConsoleCommandLine(PathText(probe)));
  line.replace(line.find(L" /k "), 4, L" /c ");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               windows::SystemPath(dir.path()).c_str(), &startup, &info));
  ::WaitForSingleObject(info.hProcess, 120000);
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  auto report = windows::AwaitProbe(probe);
  ASSERT_TRUE(report);
  EXPECT_THAT(CommandLineArgs(report->commandLine), ElementsAre(PathText(probe)));
}

}  // namespace
}  // namespace quorvex::platform
