/*
 * Runs real sh -c commands through the system process runner and checks what Run returns: separate
 * or merged output, exit code, environment, working folder, input, start failures and
 * cancellation. Shell builds the spec with only PATH in the environment, and Ended and EndsSoon
 * read /proc to tell whether a grandchild has gone. The last tests leave grandchildren holding the
 * output pipe, which Run must not wait on without bound.
 */
#include "platform/process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "testsupport/eventually.h"
#include "testsupport/temp_dir.h"

namespace quorvex::platform {
namespace {

using ::testing::HasSubstr;

ProcessSpec Shell(std::string script) {
  ProcessSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", std::move(script)};
  spec.env = {"PATH=/usr/bin:/bin"};
  return spec;
}

// True once the process is gone or only a zombie waiting for its new parent.
bool Ended(int pid) {
  // The third field is the state letter; if the file is missing the read fails, the loop stops and
  // the process counts as ended.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string field;
  for (int i = 0; i < 3 && stat >> field; ++i) {
  }
  return !stat || field == "Z" || field == "X";
}

bool EndsSoon(int pid) {
  return testsupport::Eventually([pid] { return Ended(pid); });
}

TEST(ProcessTest, CapturesOutputErrorAndExitCodeApart) {
  auto exit =
      SystemProcesses().Run(core::Context::Background(), Shell("echo out; echo err >&2; exit 3"));
  ASSERT_TRUE(exit.has_value()) << exit.error().Text();
  EXPECT_EQ(exit->code, 3);
  EXPECT_EQ(exit->signal, 0);
  EXPECT_FALSE(exit->killedBy);
  EXPECT_EQ(exit->out, "out\n");
  EXPECT_EQ(exit->err, "err\n");
}

TEST(ProcessTest, GivesTheChosenEnvironmentFolderAndInput) {
  testsupport::TempDir dir;
  ProcessSpec spec = Shell("env | grep -c '^A='; printf '%s|%s|' \"$A\" \"$(pwd -P)\"; cat");
  // A is given twice, and the child must see one A holding the later value: grep counts 1 and $A
  // prints 3.
  spec.env = {"PATH=/usr/bin:/bin", "A=1", "B=2", "A=3"};
  spec.dir = dir.path();
  spec.input = "hello";
  auto exit = SystemProcesses().Run(core::Context::Background(), spec);
  ASSERT_TRUE(exit.has_value()) << exit.error().Text();
  // pwd -P resolves symlinks, so the folder is compared in its canonical form.
  EXPECT_EQ(exit->out, "1\n3|" + std::filesystem::canonical(dir.path()).string() + "|hello");
}

TEST(ProcessTest, MergesAndStreamsOutputInOrder) {
  ProcessSpec spec = Shell("echo one; echo two >&2; echo three");
  spec.mergeOutput = true;
  std::string streamed;
  spec.onOutput = [&](std::string_view chunk) { streamed.append(chunk); };
  auto exit = SystemProcesses().Run(core::Context::Background(), spec);
  ASSERT_TRUE(exit.has_value()) << exit.error().Text();
  // The callback receives the merged stream, and neither out nor err keeps a copy of it.
  EXPECT_EQ(streamed, "one\ntwo\nthree\n");
  EXPECT_EQ(exit->out, "");
  EXPECT_EQ(exit->err, "");
}

TEST(ProcessTest, ReportsAStartFailure) {
  ProcessSpec spec;
  spec.program = "/nonexistent/tool";
  auto exit = SystemProcesses().Run(core::Context::Background(), spec);
  ASSERT_FALSE(exit.has_value());
  EXPECT_THAT(exit.error().Text(), HasSubstr("/nonexistent/tool"));
}

TEST(ProcessTest, SurvivesAChildThatIgnoresItsInput) {
  ProcessSpec spec = Shell("exec 0<&-; echo fine");
  // 4 << 20 is 4 MiB, more than a pipe buffers, so writing it meets a pipe whose reader has
  // closed.
  spec.input = std::string(4 << 20, 'x');
  auto exit = SystemProcesses().Run(core::Context::Background(), spec);
  ASSERT_TRUE(exit.has_value()) << exit.error().Text();
  EXPECT_EQ(exit->out, "fine\n");
}

TEST(ProcessTest, CancellingKillsTheChildAndWhatItStarted) {
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  ProcessSpec spec = Shell("sleep 30 & echo $!; wait");
  int grandchild = 0;
  // The chunk is the sleep's pid from echo $!; cancelling from inside the callback hits while the
  // shell is still waiting on it.
  spec.onOutput = [&, cancel = cancel](std::string_view chunk) {
    grandchild = std::stoi(std::string(chunk));
    cancel();
  };
  auto exit = SystemProcesses().Run(ctx, spec);
  ASSERT_TRUE(exit.has_value()) << exit.error().Text();
  ASSERT_TRUE(exit->killedBy);
  EXPECT_TRUE(exit->killedBy->Is(core::ErrCanceled));
  ASSERT_GT(grandchild, 0);
  // The sleep is the shell's child, not Run's, so its end shows the kill reached what the shell
  // started.
  EXPECT_TRUE(EndsSoon(grandchild));
}

TEST(ProcessTest, DoesNotWaitForAGrandchildThatKeepsThePipeAfterTheChildExits) {
  ProcessSpec spec = Shell("sleep 30 & echo $!");
  auto exit = SystemProcesses().Run(core::Context::Background(), spec);
  ASSERT_TRUE(exit.has_value()) << exit.error().Text();
  EXPECT_EQ(exit->code, 0);
  // Run returned while the sleep still held the pipe; the test kills it by the pid the shell
  // printed.
  const int grandchild = std::stoi(exit->out);
  ::kill(grandchild, SIGKILL);
}

// A cancel that arrives after the child ended on its own, while a grandchild still holds the
// pipe, leaves the child's answer standing.
TEST(ProcessTest, ACancelAfterTheChildEndedLeavesItsAnswer) {
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  ProcessSpec spec = Shell("sleep 30 & echo $$ $!");
  std::jthread canceller;
  std::string out;
  spec.onOutput = [&, cancel = cancel](std::string_view chunk) {
    out.append(chunk);
    const std::string child = "/proc/" + out.substr(0, out.find(' '));
    canceller = std::jthread([child, cancel] {
      (void)testsupport::Eventually([&child] { return !std::filesystem::exists(child); });
      cancel();
    });
  };
  auto exit = SystemProcesses().Run(ctx, spec);
  canceller.join();
  ASSERT_TRUE(exit.has_value()) << exit.error().Text();
  ::kill(std::stoi(out.substr(out.find(' ') + 1)), SIGKILL);
  EXPECT_FALSE(exit->killedBy);
  EXPECT_EQ(exit->code, 0);
}

TEST(ProcessTest, ReturnsWhenAKilledChildLeavesAGrandchildOutsideItsGroup) {
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  // The inner shell speaks only once it runs in a session of its own.
  ProcessSpec spec = Shell("setsid sh -c 'echo $$; exec sleep 30' & wait");
  int escaped = 0;
  spec.onOutput = [&, cancel = cancel](std::string_view chunk) {
    escaped = std::stoi(std::string(chunk));
    cancel();
  };
  const auto start = std::chrono::steady_clock::now();
  auto exit = SystemProcesses().Run(ctx, spec);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_GT(escaped, 0);
  ::kill(escaped, SIGKILL);
  ASSERT_TRUE(exit.has_value()) << exit.error().Text();
  EXPECT_TRUE(exit->killedBy);
  // A hang guard, not a speed target: without the bounded drain this waits 30 s.
  EXPECT_LT(elapsed, std::chrono::seconds(10));
}

}  // namespace
}  // namespace quorvex::platform
