/*
 * Checks the system process table against a real child: a copy of sleep spawned under a chosen
 * file name, found by walking a snapshot and opened with several access levels. Each answer is
 * compared with the test's own clock and with /proc. Child owns that process and kills and reaps
 * it on scope exit unless a test already did. The later tests check that a handle goes dead once
 * its process is reaped, and that asking a child to close ends it with SIGTERM.
 */
#include "platform/process_table.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

#include "testsupport/temp_dir.h"

extern char** environ;

namespace quorvex::platform {
namespace {

// File time now, from the wall clock.
std::uint64_t FileTimeNow() {
  // Nanoseconds divided by 100 give 100-ns ticks, shifted by a fixed offset so they compare
  // directly with CreationTime.
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return 116444736000000000ULL +
         std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
}

// A copy of sleep under the name the daemon check expects, run as our child.
struct Child {
  explicit Child(const std::filesystem::path& exe) {
    std::filesystem::copy_file("/bin/sleep", exe);
    char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>("30"), nullptr};
    EXPECT_EQ(::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ), 0);
  }
  // Killing and reaping here keeps a failing test from leaving a sleeper or a zombie behind; a pid
  // of -1 marks a child already reaped.
  ~Child() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      Reap();
    }
  }
  void Reap() {
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
  pid_t pid = -1;
};

TEST(ProcTable, SeesAChildThroughTheSnapshotAndItsHandle) {
  testsupport::TempDir dir;
  const std::uint64_t before = FileTimeNow();
  Child child(dir / "codex");
  ASSERT_GT(child.pid, 0);
  const std::uint64_t after = FileTimeNow();
  auto& table = SystemProcessTable();
  const auto pid = static_cast<std::uint32_t>(child.pid);

  auto snapshot = table.Snapshot();
  ASSERT_TRUE(snapshot);
  std::optional<ProcessEntry> seen;
  core::Result<ProcessEntry> entry;
  // Next yields entries until it fails; the last error must be ErrNoMoreProcesses, so a walk cut
  // short by a real failure does not pass.
  while ((entry = (*snapshot)->Next())) {
    if (entry->pid == pid) seen = *entry;
  }
  EXPECT_TRUE(entry.error().Is(ErrNoMoreProcesses));
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->parent, static_cast<std::uint32_t>(::getpid()));
  // The copy was exec'd under its own name once the spawn returned.
  EXPECT_EQ(seen->exeName, "codex");

  EXPECT_EQ(table.SessionId(pid).value(), table.CurrentSessionId().value());

  auto open = table.Open(pid, ProcessAccess::kWait);
  ASSERT_TRUE(open);
  EXPECT_EQ((*open)->ImagePath(), (dir / "codex").string());
  EXPECT_EQ((*open)->AppUserModelId(), "");
  EXPECT_EQ((*open)->PackageFamilyName(), "");
  EXPECT_TRUE((*open)->Running());
  auto created = (*open)->CreationTime();
  ASSERT_TRUE(created);
  // Boot time has whole seconds and start times clock ticks: allow for both.
  EXPECT_GE(*created + 20'000'000, before);
  EXPECT_LE(*created, after + 20'000'000);
  // A second handle with lesser access must report the very same time.
  EXPECT_EQ(table.Open(pid, ProcessAccess::kQuery).value()->CreationTime().value(), *created);

  // The boot and the start ticks, as Codex records them on Linux.
  auto start = (*open)->StartIdentity();
  ASSERT_TRUE(start) << start.error().Text();
  std::string boot = testsupport::ReadFileOrDie("/proc/sys/kernel/random/boot_id");
  boot.pop_back();
  EXPECT_EQ(start->bootId, boot);
  std::istringstream stat(testsupport::ReadFileOrDie("/proc/" + std::to_string(pid) + "/stat"));
  std::string field;
  // The 22nd whitespace-separated field of the stat line is the start time in clock ticks; the
  // copy's name has no spaces, so counting tokens reaches it.
  for (int i = 0; i < 22; ++i) stat >> field;
  EXPECT_EQ(std::to_string(start->startTicks), field);
}

TEST(ProcTable, AHeldHandleNeverSpeaksForAnotherProcess) {
  testsupport::TempDir dir;
  Child child(dir / "ChatGPT.exe");
  ASSERT_GT(child.pid, 0);
  auto& table = SystemProcessTable();
  const auto pid = static_cast<std::uint32_t>(child.pid);
  auto open = table.Open(pid, ProcessAccess::kTerminate);
  ASSERT_TRUE(open);

  ASSERT_TRUE((*open)->Terminate(1));
  child.Reap();
  // Gone and reaped: its id may now name someone else, so nothing is read through the handle.
  EXPECT_FALSE((*open)->Running());
  EXPECT_EQ((*open)->ImagePath(), "");
  EXPECT_FALSE((*open)->CreationTime());
  EXPECT_FALSE((*open)->StartIdentity());
  EXPECT_FALSE((*open)->Terminate(1));
  EXPECT_FALSE((*open)->AskToClose(core::Context::Background()));
  // The pid may already name a new process, so a reopen may succeed; if it fails, the error must
  // be ErrProcessGone.
  auto again = table.Open(pid, ProcessAccess::kQuery);
  if (!again) {
    EXPECT_TRUE(again.error().Is(ErrProcessGone));
  }
  EXPECT_TRUE(table.Open(0, ProcessAccess::kQuery).error().Is(ErrProcessGone));
}

TEST(ProcTable, AsksAChildToClose) {
  testsupport::TempDir dir;
  Child child(dir / "Claude.exe");
  ASSERT_GT(child.pid, 0);
  auto open =
      SystemProcessTable().Open(static_cast<std::uint32_t>(child.pid), ProcessAccess::kWait);
  ASSERT_TRUE(open);
  ASSERT_TRUE((*open)->AskToClose(core::Context::Background()));
  int status = 0;
  ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
  // The child was reaped here, so the destructor must not kill or wait again.
  child.pid = -1;
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_FALSE((*open)->Running());
}

}  // namespace
}  // namespace quorvex::platform
