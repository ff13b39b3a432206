/*
 * Tests ReadStartup, Startup::Ready and the sweep against a real temporary install folder. A fake
 * handover reports the executable, and a fake clock stands in for time. A faulty file system
 * counts calls and injects failures by operation and path. Each fixture's background runner runs
 * its task at once on the calling thread and counts it, so every sweep finishes before the
 * assertions. Work builds a directory the way the helper leaves it: a helper copy, the old
 * program, and optionally the completed marker.
 */
#include "update/startup.h"

#include <gtest/gtest.h>

#include "core/path.h"
#include "platform/fake/fs.h"
#include "platform/fake/handover.h"
#include "testsupport/fake_clock.h"
#include "testsupport/temp_dir.h"
#include "update/handover.h"

namespace quorvex::update {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileOrDie;
using testsupport::WriteFileOrDie;

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each sleep advances the fake clock by a second, so the pauses of a repeated sweep do not
    // wait on real time.
    clock.AdvanceOnSleep(1s);
    fs::create_directories(install);
    WriteFileOrDie(exe, "program");
    handover.SetExecutable(exe);
    system = System{.handover = &handover,
                    .clock = &clock,
                    .os = "linux",
                    .background = [this](std::function<void()> task) {
                      // Counts every handed-off task and runs it inline, so the sweep has finished
                      // by the time Ready returns.
                      ++backgroundTasks;
                      task();
                    }};
  }
  // A work directory as the helper leaves it.
  fs::path Work(const std::string& suffix, bool completed) {
    const fs::path work = install / core::PathFromUtf8(std::string(kWorkPrefix) + suffix);
    fs::create_directories(work);
    WriteFileOrDie(work / "update-helper", "helper");
    WriteFileOrDie(work / "quorvex-toolkit.old", "old");
    if (completed) WriteFileOrDie(work / core::PathFromUtf8(kCompleted), "");
    return work;
  }

  testsupport::TempDir dir;
  const fs::path install = dir / "app";
  const fs::path exe = install / "quorvex-toolkit";
  testsupport::FakeClock clock;
  platform::fake::FakeHandover handover;
  platform::fake::FaultyFileSystem faulty;
  // Routes platform::Fs calls to the faulty file system for the fixture's lifetime, so its counts
  // and injected failures apply to the code under test.
  platform::ScopedFileSystem scoped{faulty};
  int backgroundTasks = 0;
  System system;
};

TEST_F(StartupTest, ReadStartupTable) {
  const std::string work = Work("abc", false).string();
  fs::create_directories(dir / "elsewhere" / ".quorvex-update-abc");
  fs::create_directories(install / "plain-folder");
  const std::string ready(kReadyFlag);
  const std::string rollback(kRollbackFlag);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string jobDir;
    bool rolledBack;
  };
  // Only a ready or rollback flag with one absolute directory that sits beside the executable and
  // carries the work prefix is accepted. Every rejected case must leave JobDir empty and
  // RolledBack false.
  const Case cases[] = {
      {"ordinary start", {}, "", false},
      {"ready", {ready, work}, work, false},
      {"rollback", {rollback, work}, work, true},
      {"helper flag", {std::string(kHelperFlag), work}, "", false},
      {"missing directory", {ready}, "", false},
      {"extra argument", {ready, work, "x"}, "", false},
      {"folder elsewhere",
       {ready, (dir / "elsewhere" / ".quorvex-update-abc").string()},
       "",
       false},
      {"without the prefix", {ready, (install / "plain-folder").string()}, "", false},
      {"relative", {ready, ".quorvex-update-abc"}, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Startup s = ReadStartup(c.args, system);
    EXPECT_EQ(s.JobDir(), c.jobDir);
    EXPECT_EQ(s.RolledBack(), c.rolledBack);
  }
  // The executable cannot be located: an ordinary start.
  handover.SetExecutable(std::unexpected(core::Error("executable path: gone")));
  // When the executable cannot be located, even an otherwise valid ready start falls back to an
  // ordinary start.
  EXPECT_EQ(ReadStartup(std::vector<std::string>{ready, work}, system).JobDir(), "");
}

TEST_F(StartupTest, ALinkToAWorkDirectoryIsAnOrdinaryStart) {
  const fs::path work = Work("abc", false);
  // The link carries the prefix and sits beside the executable, yet it must be refused, so the
  // work directory named on the command line cannot be a link.
  fs::create_directory_symlink(work, install / ".quorvex-update-link");
  const Startup s =
      ReadStartup(std::vector<std::string>{std::string(kRollbackFlag),
                                           (install / ".quorvex-update-link").string()},
                  system);
  EXPECT_EQ(s.JobDir(), "");
  EXPECT_FALSE(s.RolledBack());
}

TEST_F(StartupTest, ReadyConfirmsOnlyAfterAnUpdate) {
  const fs::path work = Work("abc", false);
  const Startup ordinary = ReadStartup({}, system);
  // An ordinary start writes no marker but still succeeds.
  EXPECT_TRUE(ordinary.Ready("0.1.11"));
  EXPECT_FALSE(fs::exists(work / core::PathFromUtf8(kAppReady)));

  const Startup rolledBack =
      ReadStartup(std::vector<std::string>{std::string(kRollbackFlag), work.string()}, system);
  // A rollback start also writes no app.ready and still reports success.
  EXPECT_TRUE(rolledBack.Ready("0.1.10"));
  EXPECT_FALSE(fs::exists(work / core::PathFromUtf8(kAppReady)));

  const Startup updated =
      ReadStartup(std::vector<std::string>{std::string(kReadyFlag), work.string()}, system);
  // Clears the counts from the earlier starts, so the ReadDir count below comes from this Ready
  // alone.
  faulty.ResetCalls();
  EXPECT_TRUE(updated.Ready("0.1.11"));
  EXPECT_EQ(ReadFileOrDie(work / core::PathFromUtf8(kAppReady)), "0.1.11");
  EXPECT_EQ(testsupport::ModeOf(work / core::PathFromUtf8(kAppReady)), platform::KeptMode(0600));
  // Three tasks, one for each Ready call so far: the ordinary, the rollback and the updated start
  // all schedule a sweep.
  EXPECT_EQ(backgroundTasks, 3);
  // An update's start sweeps ten times; the directory without "completed" stays.
  EXPECT_EQ(faulty.Calls(platform::fake::Op::kReadDir, install), 10);
  EXPECT_TRUE(fs::exists(work));

  // A failed write is the answer, and no sweep starts.
  fs::remove(work / core::PathFromUtf8(kAppReady));
  // Makes the exclusive creation of app.ready fail.
  faulty.Inject({.op = platform::fake::Op::kCreateExclusive,
                 .path = platform::fake::PathIs(work / core::PathFromUtf8(kAppReady))});
  EXPECT_FALSE(updated.Ready("0.1.11"));
  // Still three: the failed write returns before the background runner is called.
  EXPECT_EQ(backgroundTasks, 3);
}

TEST_F(StartupTest, SweepRemovesOnlyFinishedWorkDirectories) {
  const fs::path finished = Work("done", true);
  const fs::path unfinished = Work("running", false);
  const fs::path failedRestore = Work("failed", false);
  // A directory holding an error file but no completed marker counts as unfinished and is kept.
  WriteFileOrDie(failedRestore / core::PathFromUtf8(kErrorFile), "无法恢复旧版");
  const fs::path markedByFolder = Work("folder", false);
  // A completed marker that is a folder is not a regular file, so this directory stays.
  fs::create_directories(markedByFolder / core::PathFromUtf8(kCompleted));
  // A regular file with the work prefix fails the directory test and is left alone.
  WriteFileOrDie(install / ".quorvex-update-plainfile", "");

  detail::cleanupCompleted(system, false);
  EXPECT_FALSE(fs::exists(finished));
  for (const fs::path& kept : {unfinished, failedRestore, markedByFolder}) {
    EXPECT_TRUE(fs::exists(kept / "update-helper")) << kept;
  }
  EXPECT_TRUE(fs::exists(install / ".quorvex-update-plainfile"));
  EXPECT_TRUE(fs::exists(exe));
}

TEST_F(StartupTest, SweepFollowsNoLink) {
  const fs::path markedByLink = Work("link", false);
  WriteFileOrDie(dir / "elsewhere-completed", "");
  // The completed marker here is a link to a regular file elsewhere. Lstat sees the link, not the
  // file, so the directory is kept.
  fs::create_symlink(dir / "elsewhere-completed", markedByLink / core::PathFromUtf8(kCompleted));
  // A finished directory holding a link to something outside: the link goes, its target stays.
  const fs::path withLink = Work("with-link", true);
  fs::create_directories(dir / "keep");
  WriteFileOrDie(dir / "keep" / "file", "keep");
  fs::create_directory_symlink(dir / "keep", withLink / "outside");

  detail::cleanupCompleted(system, false);
  EXPECT_TRUE(fs::exists(markedByLink / "update-helper"));
  EXPECT_FALSE(fs::exists(withLink));
  // Removing the finished directory deletes the link itself without descending into the directory
  // it points to.
  EXPECT_EQ(ReadFileOrDie(dir / "keep" / "file"), "keep");
}

TEST_F(StartupTest, SweepRetriesWhatItCannotRemoveYet) {
  const fs::path busy = Work("busy", true);
  const fs::path stuck = Work("stuck", true);
  // The helper copy still in use, for one pass.
  faulty.Inject({.op = platform::fake::Op::kRemove,
                 .path = platform::fake::PathIs(busy / "update-helper"),
                 .times = 1});
  // A file that will not go: the directory is marked again for a later start.
  faulty.Inject({.op = platform::fake::Op::kRemove,
                 .path = platform::fake::PathIs(stuck / "quorvex-toolkit.old")});
  // In one pass, busy is skipped because its helper copy cannot be removed. stuck loses its helper
  // copy, but its tree removal fails and its marker is written again.
  detail::cleanupCompleted(system, false);
  EXPECT_TRUE(fs::exists(busy / "update-helper"));
  EXPECT_TRUE(fs::exists(stuck / core::PathFromUtf8(kCompleted)));
  EXPECT_FALSE(fs::exists(stuck / "update-helper"));

  // The busy injection was for one call only, so a repeated sweep removes busy in full. stuck
  // fails on every pass and keeps its marker for a later start.
  detail::cleanupCompleted(system, true);
  EXPECT_FALSE(fs::exists(busy));
  EXPECT_TRUE(fs::exists(stuck / core::PathFromUtf8(kCompleted)));
}

}  // namespace
}  // namespace quorvex::update
