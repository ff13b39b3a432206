/*
 * Tests SamePath against a table of path pairs, and tests the lock functions against a CodexHome
 * whose FaultyFileLocks can be made to fail. ThreadLockTest's helpers name the lock folder, a
 * thread's lock file and the coordination file in Codex's layout. ExpectBusy checks that
 * ThreadBusy and HoldThread both report a thread busy and that the coordination lock is free
 * afterwards. Locks of another process come from testsupport::LockHolder, held for the scope of a
 * block.
 */
#include "history/lock.h"

#include <gtest/gtest.h>

#include "core/path.h"
#include "history/fixture_test.h"
#include "platform/fs.h"
#include "testsupport/fifo.h"
#include "testsupport/lock_holder.h"

namespace quorvex::history {
namespace {

namespace fs = std::filesystem;
using testing::CodexHome;
using testing::ThreadID;

TEST(SamePathTest, CleansLexicallyAndComparesCaseAsTheSystemDoes) {
  struct Case {
    const char* name;
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"equal", "/a/b", "/a/b", true},
      {"redundant separators", "/a//b/", "/a/b", true},
      {"dot and dot-dot", "/a/./c/../b", "/a/b", true},
      {"other file", "/a/b", "/a/c", false},
      // Linux file names are case-sensitive: "B" is another file, so it is another path; on
      // Windows it is the same file.
      {"letter case", "/a/B", "/a/b", platform::FileNamesIgnoreCase()},
      {"both empty", "", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SamePath(core::PathFromUtf8(c.a), core::PathFromUtf8(c.b)), c.same);
  }
}

class ThreadLockTest : public ::testing::Test {
 protected:
  fs::path LockFolder() const { return codex_.home() / "thread-writer-locks"; }
  fs::path ThreadLockFile(int n) const {
    return LockFolder() / core::PathFromUtf8(ThreadID(n) + ".lock");
  }
  fs::path Coordination() const { return LockFolder() / ".coordination.lock"; }

  // A lock path that is no regular file counts as held, and probing it lets go of the
  // coordination lock.
  void ExpectBusy(int n) {
    EXPECT_TRUE(detail::ThreadBusy(locks_, codex_.home(), ThreadID(n)));
    auto held = detail::HoldThread(locks_, codex_.home(), ThreadID(n));
    ASSERT_FALSE(held);
    EXPECT_TRUE(held.error().Is(ErrBusy)) << held.error().Text();
    // This opens without create: the coordination file exists because HoldThread made it before
    // the thread's lock failed.
    auto coordination = detail::LockFile(locks_, Coordination(), false);
    EXPECT_TRUE(coordination) << "the coordination lock was let go";
    if (coordination) detail::CloseLock(*coordination);
  }

  CodexHome codex_;
  // codex_ is declared first, so it exists when this reference binds. FailLock set on codex_.locks
  // applies to every call made through locks_.
  platform::FileLocks& locks_ = codex_.locks;
};

TEST_F(ThreadLockTest, HoldCreatesTheFolderAndReleaseRemovesOnlyTheThreadLock) {
  EXPECT_FALSE(detail::ThreadBusy(locks_, codex_.home(), ThreadID(1)));
  // ThreadBusy opens without create, so neither the folder nor a file appears.
  EXPECT_FALSE(fs::exists(LockFolder())) << "a probe creates nothing";

  auto held = detail::HoldThread(locks_, codex_.home(), ThreadID(1));
  ASSERT_TRUE(held) << held.error().Text();
  EXPECT_EQ(testsupport::ModeOf(LockFolder()),
            platform::KeptMode(0700, platform::FileType::kDirectory));
  EXPECT_TRUE(fs::exists(ThreadLockFile(1)));
  EXPECT_TRUE(detail::ThreadBusy(locks_, codex_.home(), ThreadID(1)))
      << "a second handle, as Codex would open it, sees the lock";

  held->Release();
  EXPECT_FALSE(fs::exists(ThreadLockFile(1)));
  // Only the thread's lock file is removed; the coordination file remains.
  EXPECT_TRUE(fs::exists(Coordination()));
  // The second call finds no file and returns at once.
  held->Release();  // once only
  EXPECT_FALSE(detail::ThreadBusy(locks_, codex_.home(), ThreadID(1)));
}

TEST_F(ThreadLockTest, AnUnlockedLockFileIsNotBusyAndStays) {
  // An empty lock file that nobody has locked.
  testsupport::WriteFileOrDie(ThreadLockFile(2), "");
  EXPECT_FALSE(detail::ThreadBusy(locks_, codex_.home(), ThreadID(2)));
  EXPECT_TRUE(fs::exists(ThreadLockFile(2)));
}

TEST_F(ThreadLockTest, LockPathsThatAreLinksAreBusy) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"link to a lock file",
       [this](const fs::path& p) {
         testsupport::WriteFileOrDie(codex_.home() / "elsewhere.lock", "");
         fs::create_symlink(codex_.home() / "elsewhere.lock", p);
       }},
      {"dangling link", [this](const fs::path& p) { fs::create_symlink(codex_.home() / "no", p); }},
  };
  // Incremented before use, so the two cases use threads 11 and 12.
  int n = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(LockFolder());
    c.make(ThreadLockFile(++n));
    ExpectBusy(n);
  }
}

TEST_F(ThreadLockTest, LockPathsThatAreFoldersOrFifosAreBusy) {
  fs::create_directories(ThreadLockFile(1));
  ExpectBusy(1);
  // FIFOs are checked only where the system can make them.
  if (!testsupport::MakeFifo(ThreadLockFile(2))) GTEST_SKIP() << "no FIFOs on this system";
  ExpectBusy(2);
}

TEST_F(ThreadLockTest, ALockFolderThatIsALinkIsBusy) {
  fs::create_directories(codex_.home() / "real-locks");
  // The lock folder resolves to real-locks. HoldThread therefore refuses before creating the
  // coordination file or the thread's file, which leaves real-locks empty.
  fs::create_directory_symlink(codex_.home() / "real-locks", LockFolder());
  auto held = detail::HoldThread(locks_, codex_.home(), ThreadID(1));
  ASSERT_FALSE(held);
  EXPECT_TRUE(held.error().Is(ErrBusy));
  EXPECT_TRUE(fs::is_empty(codex_.home() / "real-locks"));
}

TEST_F(ThreadLockTest, LocksHeldByAnotherProcessAreBusyAtOnce) {
  fs::create_directories(LockFolder());
  {
    // With coordination held elsewhere, HoldThread fails before creating the thread's file.
    testsupport::LockHolder codex(Coordination());
    auto held = detail::HoldThread(locks_, codex_.home(), ThreadID(1));
    ASSERT_FALSE(held);
    EXPECT_TRUE(held.error().Is(ErrBusy));
    EXPECT_FALSE(fs::exists(ThreadLockFile(1)));
  }
  {
    // Only the thread's own file is held here, so HoldThread gets coordination and then fails on
    // the thread lock.
    testsupport::LockHolder codex(ThreadLockFile(2));
    EXPECT_TRUE(detail::ThreadBusy(locks_, codex_.home(), ThreadID(2)));
    auto held = detail::HoldThread(locks_, codex_.home(), ThreadID(2));
    ASSERT_FALSE(held);
    EXPECT_TRUE(held.error().Is(ErrBusy));
    // The coordination lock was released despite the failure.
    auto again = detail::HoldThread(locks_, codex_.home(), ThreadID(3));
    EXPECT_TRUE(again) << again.error().Text();
  }
}

TEST_F(ThreadLockTest, AReleaseThatCannotCoordinateLeavesTheFileUnlocked) {
  auto held = detail::HoldThread(locks_, codex_.home(), ThreadID(1));
  ASSERT_TRUE(held);
  {
    testsupport::LockHolder codex(Coordination());
    // Release runs while coordination is held elsewhere.
    held->Release();
  }
  EXPECT_TRUE(fs::exists(ThreadLockFile(1)));
  // The file remains but no longer holds a lock.
  EXPECT_FALSE(detail::ThreadBusy(locks_, codex_.home(), ThreadID(1)));
}

TEST_F(ThreadLockTest, FailuresOtherThanBusyPassUnchanged) {
  // A missing home fails at the Stat with not-found and is not created.
  auto missing = detail::HoldThread(locks_, codex_.home() / "gone", ThreadID(1));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(platform::IsNotFound(missing.error())) << missing.error().Text();
  EXPECT_FALSE(fs::exists(codex_.home() / "gone"));

  const core::Error denied("flock: input/output error");
  testsupport::WriteFileOrDie(ThreadLockFile(1), "");
  // Locking this path now returns the given error, which must come back as-is rather than as
  // ErrBusy.
  codex_.locks.FailLock(ThreadLockFile(1), denied);
  EXPECT_TRUE(detail::ThreadBusy(locks_, codex_.home(), ThreadID(1)))
      << "a lock that cannot be verified counts as held";
  auto held = detail::HoldThread(locks_, codex_.home(), ThreadID(1));
  ASSERT_FALSE(held);
  EXPECT_TRUE(held.error().Is(denied));
}

}  // namespace
}  // namespace quorvex::history
