/*
 * Tests the Windows handover by starting a companion child program that sits beside the test
 * executable and reading back the files it writes. Each test takes the process's handover, makes a
 * pipe or passes none, starts the child in one of its modes, closes pipe ends in a set order and
 * waits for the child's result file. The checks cover which standard handles the child gets, that
 * a pipe end reaches only the child it is handed to, that a child outlives its starter, exit
 * statuses, argument passing and the executable path.
 */
#include "platform/handover.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/windows/text.h"
#include "testsupport/temp_dir.h"

namespace quorvex::platform {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::WaitForFile;

// The test's child program, built beside this one.
fs::path ChildProgram() {
  // Executable is this test program's own path, so the child program is looked up in the same
  // folder.
  auto self = SystemHandover().Executable();
  EXPECT_TRUE(self) << self.error().Text();
  return self->parent_path() / "platform_handover_test_child.exe";
}

std::string Text(const fs::path& path) { return windows::PathText(path); }

TEST(WindowsHandoverTest, TheChildGetsThePipeAndTheNullDeviceAndEndsWhenThePipeCloses) {
  TempDir dir;
  Handover& h = SystemHandover();
  auto pipe = h.MakePipe();
  ASSERT_TRUE(pipe) << pipe.error().Text();
  auto child = h.Start(ChildProgram(), {"drain", Text(dir / "drained")}, pipe->read.get());
  ASSERT_TRUE(child) << child.error().Text();
  // The child holds its own inheritable copy of the read end, so closing this process's copy right
  // after the start leaves the child's input open.
  pipe->read->Close();

  // The null device reports itself as a character device, so output and error read as char while
  // input is the pipe.
  EXPECT_EQ(WaitForFile(dir / "drained.handles"), "in=pipe out=char err=char\n");
  // The write end is still open here, so the child's read has not ended and it has written no
  // result yet.
  EXPECT_FALSE((*child)->Ended());
  EXPECT_FALSE(fs::exists(dir / "drained"));
  pipe->write->Close();  // as when this process ends
  EXPECT_EQ(WaitForFile(dir / "drained"), "ended: ok\n");
  EXPECT_TRUE((*child)->Wait());
  EXPECT_TRUE((*child)->Ended());
}

TEST(WindowsHandoverTest, NoOtherChildInheritsAPipeEnd) {
  TempDir dir;
  Handover& h = SystemHandover();
  auto pipe = h.MakePipe();
  ASSERT_TRUE(pipe);
  auto drainer = h.Start(ChildProgram(), {"drain", Text(dir / "drained")}, pipe->read.get());
  ASSERT_TRUE(drainer);
  // Started while both ends are open here; had it inherited the write end, the drainer's input
  // would never end.
  auto sleeper = h.Start(ChildProgram(), {"sleep"}, nullptr);
  ASSERT_TRUE(sleeper);
  pipe->read->Close();
  pipe->write->Close();
  EXPECT_EQ(WaitForFile(dir / "drained"), "ended: ok\n");
  // The sleeper was handed no pipe end, so closing both ends here is what ended the drainer's
  // input, and the sleeper still runs until it is killed.
  EXPECT_FALSE((*sleeper)->Ended());
  (*sleeper)->Kill();
  // A killed child ends with exit status 1, which Wait reports as an error.
  EXPECT_FALSE((*sleeper)->Wait());
}

TEST(WindowsHandoverTest, AChildOutlivesTheProgramThatStartedItAndLearnsItIsGone) {
  TempDir dir;
  // The parent starts a drainer on a pipe and ends while holding the pipe's write end: only the
  // parent's end lets the drainer's input end, so "ended" comes from a drainer that survived it.
  auto parent = SystemHandover().Start(ChildProgram(), {"parent", Text(dir / "drained")}, nullptr);
  ASSERT_TRUE(parent);
  // The parent returns right after handing over the read end, and its exit closes the write end it
  // held.
  EXPECT_TRUE((*parent)->Wait());
  EXPECT_EQ(WaitForFile(dir / "drained"), "ended: ok\n");
}

TEST(WindowsHandoverTest, ChildrenReportHowTheyEnded) {
  Handover& h = SystemHandover();
  auto sleeper = h.Start(ChildProgram(), {"sleep"}, nullptr);
  ASSERT_TRUE(sleeper);
  (*sleeper)->Kill();
  EXPECT_EQ(core::ErrorText((*sleeper)->Wait()), "exit status 1");
  (*sleeper)->Kill();  // harmless once it has ended

  auto failing = h.Start(ChildProgram(), {"exit", "3"}, nullptr);
  ASSERT_TRUE(failing);
  EXPECT_EQ(core::ErrorText((*failing)->Wait()), "exit status 3");

  // CreateProcessW fails for a missing program both with and without leaving the job, so Start
  // returns an error.
  auto missing = h.Start(ChildProgram().parent_path() / "no-such-program.exe", {}, nullptr);
  EXPECT_FALSE(missing);
}

TEST(WindowsHandoverTest, ArgumentsArriveAsGiven) {
  TempDir dir;
  // The arguments cover an empty string, spaces, embedded quotes, a trailing backslash and
  // non-ASCII text, each of which must survive command-line quoting and the UTF-16 conversion.
  const std::vector<std::string> args{"--quorvex-update-helper",
                                      "",
                                      "C:\\Program Files\\Quorvex\\quorvex.exe",
                                      "say \"hi\"",
                                      "C:\\some folder\\",
                                      "工具箱 1.2.3"};
  std::vector<std::string> command{"args", Text(dir / "args")};
  command.insert(command.end(), args.begin(), args.end());
  auto child = SystemHandover().Start(ChildProgram(), command, nullptr);
  ASSERT_TRUE(child);
  EXPECT_TRUE((*child)->Wait());
  std::string expected;
  for (const std::string& arg : args) expected += arg + "\n";
  EXPECT_EQ(WaitForFile(dir / "args"), expected);

  // Three bytes with a NUL in the middle; Start refuses them before any command line is built.
  auto refused = SystemHandover().Start(ChildProgram(), {std::string("a\0b", 3)}, nullptr);
  EXPECT_FALSE(refused);
}

TEST(WindowsHandoverTest, ExecutableAndBuildTarget) {
  auto exe = SystemHandover().Executable();
  ASSERT_TRUE(exe);
  EXPECT_TRUE(exe->is_absolute());
  EXPECT_EQ(exe->extension(), ".exe");
  EXPECT_EQ(ThisBuild().os, "windows");
  // ThisBuild takes its arch from QUORVEX_UPDATE_ARCH, so this holds only for builds where that is
  // amd64.
  EXPECT_EQ(ThisBuild().arch, "amd64");
}

}  // namespace
}  // namespace quorvex::platform
