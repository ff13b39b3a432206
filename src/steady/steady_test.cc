#include "steady/steady.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <map>
#include <system_error>

#include "core/path.h"
#include "platform/fake/fs.h"
#include "steady/together.h"
#include "testsupport/lock_holder.h"
#include "testsupport/temp_dir.h"

namespace quorvex::steady {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::FsErrorKind;
using platform::fake::Fault;
using platform::fake::InFolder;
using platform::fake::Op;
using platform::fake::PathIs;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testsupport::ReadFileOrDie;
using testsupport::TempDir;
using testsupport::WriteFileOrDie;

// Real files in a temporary folder, seen through a file system that fails on demand, and the
// retries' waits recorded instead of slept.
class SteadyTest : public ::testing::Test {
 protected:
  std::map<core::Duration, int> WaitCounts() const {
    std::map<core::Duration, int> counts;
    for (core::Duration d : waits_) ++counts[d];
    return counts;
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path())) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir_;
  platform::fake::FaultyFileSystem faulty_;
  platform::ScopedFileSystem scopedFs_{faulty_};
  std::vector<core::Duration> waits_;
  ScopedSleep scopedSleep_{[this](core::Duration d) { waits_.push_back(d); }};
};

TEST_F(SteadyTest, RetryRules) {
  WriteFileOrDie(dir_ / "there", "content");
  // Where a file being replaced refuses opens for a moment (Windows), a refusal is waited out.
  const bool refusalsPass = platform::MayPass(
      platform::MakeFsError("open", dir_ / "there", FsErrorKind::kAccessDenied, EACCES));
  struct Case {
    const char* name;
    fs::path path;
    FsErrorKind kind;
    int times;  // -1: the fault lasts
    bool succeeds;
    int calls;
    std::map<core::Duration, int> waits;
  };
  const std::vector<Case> cases = {
      {"a lasting hold ends after 51 runs 10 ms apart",
       dir_ / "there",
       FsErrorKind::kBusy,
       -1,
       false,
       51,
       {{10ms, 50}}},
      {"a short hold passes", dir_ / "there", FsErrorKind::kBusy, 3, true, 4, {{10ms, 3}}},
      {"a lasting refusal", dir_ / "there", FsErrorKind::kAccessDenied, -1, false,
       refusalsPass ? 51 : 1,
       refusalsPass ? std::map<core::Duration, int>{{10ms, 50}} : std::map<core::Duration, int>{}},
      {"another failure (a failing disk) is returned at once",
       dir_ / "there",
       FsErrorKind::kOther,
       -1,
       false,
       1,
       {}},
      {"no regular file (a FIFO) is returned at once",
       dir_ / "there",
       FsErrorKind::kNotRegular,
       -1,
       false,
       1,
       {}},
      {"a file too large to read is returned at once",
       dir_ / "there",
       FsErrorKind::kTooLarge,
       -1,
       false,
       1,
       {}},
      {"a file gone for a moment is waited for",
       dir_ / "there",
       FsErrorKind::kFileNotFound,
       4,
       true,
       5,
       {{1ms, 4}}},
      {"a missing file in an existing folder: 15 more waits of 1 ms",
       dir_ / "absent",
       FsErrorKind::kFileNotFound,
       -1,
       false,
       16,
       {{1ms, 15}}},
      {"a missing folder is returned at once",
       dir_ / "no" / "absent",
       FsErrorKind::kPathNotFound,
       -1,
       false,
       1,
       {}},
      {"a missing file below a scratch folder is returned at once",
       dir_ / "scratch" / "absent",
       FsErrorKind::kFileNotFound,
       -1,
       false,
       1,
       {}},
  };
  fs::create_directories(dir_ / "scratch");
  const ScratchFolder scratch(dir_ / "scratch");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    faulty_.ClearFaults();
    faulty_.ResetCalls();
    waits_.clear();
    // The real file system answers a missing path by itself; the fault covers the rest.
    if (fs::exists(c.path)) {
      faulty_.Inject({.op = Op::kStat, .path = PathIs(c.path), .kind = c.kind, .times = c.times});
    }
    auto st = Stat(c.path);
    EXPECT_EQ(st.has_value(), c.succeeds);
    if (!st) {
      EXPECT_EQ(platform::KindOf(st.error()), c.kind);
    }
    EXPECT_EQ(faulty_.Calls(Op::kStat), c.calls);
    EXPECT_EQ(WaitCounts(), c.waits);
  }
}

TEST_F(SteadyTest, TransientErrorsInsideTheMissingFileWaitAreRetriedToo) {
  WriteFileOrDie(dir_ / "f", "x");
  faulty_.Inject({.op = Op::kOpenRead, .kind = FsErrorKind::kFileNotFound, .times = 1});
  faulty_.Inject({.op = Op::kOpenRead, .kind = FsErrorKind::kBusy, .after = 1, .times = 2});
  EXPECT_EQ(ReadThere(dir_ / "f").value(), "x");
  EXPECT_THAT(waits_, ElementsAre(1ms, 10ms, 10ms));
}

// A folder where a file was expected is read by no retry: the system's answer (on Windows
// "access denied") stays.
// A configuration that is a loop of links can never be read: the client list reads it in one
// try, not in half a second of them.
TEST_F(SteadyTest, ALinkLoopIsReadOnce) {
  fs::create_symlink("b.json", dir_ / "a.json");
  fs::create_symlink("a.json", dir_ / "b.json");
  auto got = ReadThere(dir_ / "a.json");
  ASSERT_FALSE(got);
  EXPECT_FALSE(platform::IsNotFound(got.error())) << got.error().Text();
  EXPECT_EQ(faulty_.Calls(Op::kOpenRead), 1);
  EXPECT_FALSE(Stat(dir_ / "a.json"));
  EXPECT_EQ(faulty_.Calls(Op::kStat), 1);
  EXPECT_THAT(waits_, IsEmpty());
}

TEST_F(SteadyTest, ReadingAFolderFailsAtOnce) {
  fs::create_directories(dir_ / "config.json");
  auto got = ReadThere(dir_ / "config.json");
  ASSERT_FALSE(got);
  EXPECT_EQ(platform::KindOf(got.error()), FsErrorKind::kNotRegular);
  EXPECT_EQ(faulty_.Calls(Op::kOpenRead), 1);
  EXPECT_THAT(waits_, IsEmpty());
}

// A file larger than any configuration or state file (a sparse one costs no disk) is refused
// with its name before a byte of it is read or memory is taken for it, and not tried again.
TEST_F(SteadyTest, AFileTooLargeToBeAConfigurationIsRefusedUnread) {
  const fs::path huge = dir_ / "config.toml";
  WriteFileOrDie(huge, "");
  fs::resize_file(huge, platform::kMaxReadSize + 1);
  const std::string named = "read " + core::Utf8(huge) + ": file too large";
  auto there = ReadThere(huge);
  ASSERT_FALSE(there);
  EXPECT_EQ(platform::KindOf(there.error()), FsErrorKind::kTooLarge);
  EXPECT_THAT(there.error().Text(), ::testing::StartsWith(named));
  auto into = ReadThereInto(huge, std::string());
  ASSERT_FALSE(into);
  EXPECT_THAT(into.error().Text(), ::testing::StartsWith(named));
  auto direct = platform::Fs().ReadFile(huge);
  ASSERT_FALSE(direct);
  EXPECT_THAT(direct.error().Text(), ::testing::StartsWith(named));
  EXPECT_EQ(faulty_.Calls(Op::kRead), 0);
  EXPECT_EQ(faulty_.Calls(Op::kOpenRead), 3);
  EXPECT_THAT(waits_, IsEmpty());
}

TEST_F(SteadyTest, ReadErrorsReturnNoBytes) {
  WriteFileOrDie(dir_ / "f", "content");
  faulty_.Inject({.op = Op::kRead, .kind = FsErrorKind::kOther, .after = 1});
  auto got = ReadThere(dir_ / "f");
  ASSERT_FALSE(got);
  EXPECT_EQ(platform::KindOf(got.error()), FsErrorKind::kOther);
}

TEST_F(SteadyTest, ReadThereIntoOverwritesAndReusesTheBuffer) {
  WriteFileOrDie(dir_ / "f", "new");
  std::string buffer = "earlier content that is longer";
  buffer.reserve(4096);
  const char* storage = buffer.data();
  auto got = ReadThereInto(dir_ / "f", std::move(buffer));
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "new");
  EXPECT_EQ(got->data(), storage);

  const std::string big(10000, 'b');
  WriteFileOrDie(dir_ / "big", big);
  std::string small;
  small.reserve(16);
  EXPECT_EQ(ReadThereInto(dir_ / "big", std::move(small)).value(), big) << "grows when full";
}

TEST_F(SteadyTest, RenameRetriesHoldsButNotMissingFiles) {
  WriteFileOrDie(dir_ / "from", "new");
  WriteFileOrDie(dir_ / "to", "old");
  faulty_.Inject({.op = Op::kRename, .kind = FsErrorKind::kBusy, .times = 2});
  ASSERT_TRUE(Rename(dir_ / "from", dir_ / "to"));
  EXPECT_EQ(ReadFileOrDie(dir_ / "to"), "new");
  EXPECT_EQ(waits_.size(), 2u);

  waits_.clear();
  auto missing = Rename(dir_ / "from", dir_ / "to");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(platform::IsNotFound(missing.error()));
  EXPECT_THAT(waits_, IsEmpty());
}

// Another program holding the target open may keep it from being replaced (Windows without
// POSIX renames). The retry rides that out within its one budget, 51 attempts 10 ms apart, each
// attempt answering at once: the rename fails after half a second however long the other
// program holds on, and the operation waiting for it is not kept for minutes.
TEST_F(SteadyTest, ARenameOverAFileAnotherProgramHoldsEndsWithinOneBudget) {
  const fs::path target = dir_ / "config.toml";
  WriteFileOrDie(target, "old");
  WriteFileOrDie(dir_ / ".config.toml.1.tmp", "new");
  const testsupport::LockHolder holder(target);
  auto moved = Rename(dir_ / ".config.toml.1.tmp", target);
  if (moved) {
    // Where a held file can be replaced (Linux, POSIX renames) nothing is waited for.
    EXPECT_THAT(waits_, IsEmpty());
    EXPECT_EQ(ReadFileOrDie(target), "new");
    return;
  }
  EXPECT_FALSE(platform::IsNotFound(moved.error())) << moved.error().Text();
  EXPECT_EQ(faulty_.Calls(Op::kRename), 51);
  EXPECT_EQ(WaitCounts(), (std::map<core::Duration, int>{{10ms, 50}}));
  EXPECT_EQ(ReadFileOrDie(target), "old");
}

TEST_F(SteadyTest, WriteFileReplacesThroughAPrivateSibling) {
  WriteFileOrDie(dir_ / "ledger.json", "old");
  std::vector<std::uint32_t> modesWhileWriting;
  faulty_.OnCall([&](Op op, const fs::path& path) {
    if (op == Op::kWrite)
      modesWhileWriting.push_back(platform::SystemFileSystem().Stat(path)->mode);
  });
  ASSERT_TRUE(WriteFile(dir_ / "ledger.json", "new", 0644));
  EXPECT_EQ(ReadFileOrDie(dir_ / "ledger.json"), "new");
  EXPECT_EQ(fs::status(dir_ / "ledger.json").permissions(), fs::perms(platform::KeptMode(0644)));
  EXPECT_THAT(modesWhileWriting, ElementsAre(platform::KeptMode(0600)))
      << "others never see the data on its way";
  EXPECT_THAT(Names(), ElementsAre("ledger.json"));
}

// The program's ledger and memos are written this way: a link at the name, dangling or not, is
// replaced, and nothing is written where it leads.
TEST_F(SteadyTest, WriteFileReplacesALinkAtTheNameAndWritesNothingWhereItLeads) {
  fs::create_directories(dir_ / "elsewhere");
  WriteFileOrDie(dir_ / "elsewhere" / "theirs.json", "theirs");
  fs::create_symlink(dir_ / "elsewhere" / "theirs.json", dir_ / "ledger.json");
  fs::create_symlink(dir_ / "elsewhere" / "absent.json", dir_ / "memo.json");
  for (const char* name : {"ledger.json", "memo.json"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(WriteFile(dir_ / name, "new", 0600));
    EXPECT_FALSE(fs::is_symlink(dir_ / name));
    EXPECT_EQ(ReadFileOrDie(dir_ / name), "new");
  }
  EXPECT_EQ(ReadFileOrDie(dir_ / "elsewhere" / "theirs.json"), "theirs");
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere" / "absent.json"));
}

TEST_F(SteadyTest, WriteFileIntoAMissingFolderCreatesNothing) {
  auto written = WriteFile(dir_ / "no" / "f.json", "x", 0644);
  ASSERT_FALSE(written);
  EXPECT_TRUE(platform::IsPathNotFound(written.error()));
  EXPECT_THAT(Names(), IsEmpty());
}

// Whatever step fails, the old file stays and no sibling is left; the error names the user's
// file and the step, never the sibling the user does not know of, and keeps the platform's kind.
TEST_F(SteadyTest, FailuresLeaveTheOldFileAndNoSiblingAndNameTheFile) {
  struct Case {
    Op op;
    FsErrorKind kind;
    int code;
    const char* step;
  };
  const Case cases[] = {
      {Op::kCreateExclusive, FsErrorKind::kAccessDenied, EACCES,
       "create a temporary file beside it"},
      {Op::kWrite, FsErrorKind::kOther, ENOSPC, "write the new content"},
      {Op::kSync, FsErrorKind::kOther, EIO, "flush the new content to the disk"},
      {Op::kFileChmod, FsErrorKind::kOther, EIO, "set the permission bits"},
      {Op::kClose, FsErrorKind::kOther, EIO, "close the temporary file"},
      {Op::kRename, FsErrorKind::kAccessDenied, EACCES, "put the new file in its place"},
  };
  const fs::path file = dir_ / "f.json";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    WriteFileOrDie(file, "old");
    faulty_.ClearFaults();
    faulty_.Inject({.op = c.op, .path = InFolder(dir_.path()), .kind = c.kind, .code = c.code});
    auto written = WriteFile(file, "new", 0644);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().Text(), "write " + core::Utf8(file) + ": " + c.step + ": " +
                                          std::generic_category().message(c.code));
    EXPECT_EQ(platform::KindOf(written.error()), c.kind);
    EXPECT_EQ(ReadFileOrDie(file), "old");
    EXPECT_THAT(Names(), ElementsAre("f.json"));
  }
}

// The rename reaches the disk only with its folder: that is flushed after it, and a failure
// to flush is reported although the file is already replaced.
TEST_F(SteadyTest, TheFolderIsFlushedAfterTheRename) {
  WriteFileOrDie(dir_ / "f.json", "old");
  std::vector<Op> steps;
  faulty_.OnCall([&](Op op, const fs::path&) {
    if (op == Op::kSync || op == Op::kRename || op == Op::kSyncDir) steps.push_back(op);
  });
  ASSERT_TRUE(WriteFile(dir_ / "f.json", "new", 0644));
  EXPECT_THAT(steps, ElementsAre(Op::kSync, Op::kRename, Op::kSyncDir));
  EXPECT_EQ(faulty_.Calls(Op::kSyncDir, dir_.path()), 1);

  faulty_.Inject({.op = Op::kSyncDir, .kind = FsErrorKind::kOther});
  auto written = WriteFile(dir_ / "f.json", "newer", 0644);
  ASSERT_FALSE(written);
  EXPECT_EQ(platform::KindOf(written.error()), FsErrorKind::kOther);
  EXPECT_THAT(written.error().Text(), HasSubstr("may not survive a power loss"));
  EXPECT_EQ(ReadFileOrDie(dir_ / "f.json"), "newer");
  EXPECT_THAT(Names(), ElementsAre("f.json"));
}

// Within a scope of folder flushes, files written in one folder flush it once, when the scope
// flushes (also for a nested scope, which leaves it to the outer one), and a failure is reported
// there; the files themselves are flushed as they are written.
TEST_F(SteadyTest, FolderFlushesFlushEachFolderOnce) {
  fs::create_directories(dir_ / "other");
  {
    FolderFlushes flushes;
    ASSERT_TRUE(WriteFile(dir_ / "a.json", "a", 0644));
    {
      FolderFlushes nested;
      ASSERT_TRUE(WriteFile(dir_ / "b.json", "b", 0644));
      ASSERT_TRUE(nested.Flush());
    }
    ASSERT_TRUE(WriteFile(dir_ / "other" / "c.json", "c", 0644));
    EXPECT_EQ(faulty_.Calls(Op::kSyncDir), 0);
    EXPECT_EQ(faulty_.Calls(Op::kSync), 3);
    ASSERT_TRUE(flushes.Flush());
    EXPECT_EQ(faulty_.Calls(Op::kSyncDir, dir_.path()), 1);
    EXPECT_EQ(faulty_.Calls(Op::kSyncDir, dir_ / "other"), 1);
  }
  EXPECT_EQ(faulty_.Calls(Op::kSyncDir), 2) << "nothing left to flush at the end";

  faulty_.Inject({.op = Op::kSyncDir, .kind = FsErrorKind::kOther});
  FolderFlushes flushes;
  ASSERT_TRUE(WriteFile(dir_ / "a.json", "newer", 0644));
  auto flushed = flushes.Flush();
  ASSERT_FALSE(flushed);
  EXPECT_THAT(flushed.error().Text(), HasSubstr("may not survive a power loss"));
}

// Within a scope of folder flushes, the temporary siblings that a crash left of the files
// replaced in one folder go when the scope flushes, in one listing of the folder for all of them.
TEST_F(SteadyTest, FolderFlushesSweepEachFolderOnceForAllItsFiles) {
  const auto old = fs::file_time_type::clock::now() - 11min;
  for (const char* stale : {".a.json.1.tmp", ".b.json.2.tmp", ".c.json.3.tmp"}) {
    WriteFileOrDie(dir_ / stale, "x");
    fs::last_write_time(dir_ / stale, old);
  }
  FolderFlushes flushes;
  ASSERT_TRUE(WriteFile(dir_ / "a.json", "a", 0644));
  ASSERT_TRUE(WriteFile(dir_ / "b.json", "b", 0644));
  ASSERT_TRUE(WriteFile(dir_ / "a.json", "a2", 0644));
  EXPECT_EQ(faulty_.Calls(Op::kReadDir), 0);
  ASSERT_TRUE(flushes.Flush());
  EXPECT_EQ(faulty_.Calls(Op::kReadDir, dir_.path()), 1);
  EXPECT_THAT(Names(), ElementsAre(".c.json.3.tmp", "a.json", "b.json"))
      << "only the siblings of the files written";
}

// Files flushed together have every one's writes started before the first flush waits, each is
// flushed also after another's flush failed, and the answer is the first failure in their order.
TEST_F(SteadyTest, FilesFlushedTogetherAreAllStartedFirstAndAllFlushed) {
  std::vector<std::unique_ptr<platform::File>> open;
  std::vector<platform::File*> files;
  for (const char* name : {"a", "b", "c"}) {
    auto file = platform::Fs().CreateExclusive(dir_ / name, 0600);
    ASSERT_TRUE(file);
    ASSERT_TRUE((*file)->Write(name));
    files.push_back(file->get());
    open.push_back(std::move(*file));
  }
  std::vector<std::pair<Op, std::string>> steps;
  faulty_.OnCall([&](Op op, const fs::path& path) {
    if (op == Op::kStartSync || op == Op::kSync) steps.emplace_back(op, path.filename().string());
  });
  faulty_.Inject({.op = Op::kSync, .path = PathIs(dir_ / "b"), .kind = FsErrorKind::kOther});
  faulty_.Inject({.op = Op::kSync, .path = PathIs(dir_ / "c"), .kind = FsErrorKind::kAccessDenied});

  auto result = SyncTogether(files);
  ASSERT_FALSE(result);
  EXPECT_EQ(platform::KindOf(result.error()), FsErrorKind::kOther) << "b's, the first in order";
  // A call that fails is counted but passes no hook.
  EXPECT_THAT(steps, ElementsAre(std::pair(Op::kStartSync, "a"), std::pair(Op::kStartSync, "b"),
                                 std::pair(Op::kStartSync, "c"), std::pair(Op::kSync, "a")));
  EXPECT_EQ(faulty_.Calls(Op::kSync, dir_ / "b"), 1);
  EXPECT_EQ(faulty_.Calls(Op::kSync, dir_ / "c"), 1);
}

// Scratch copies need no trip to the disk; every other file still gets both flushes, also
// beside a scratch folder whose name it shares the start of.
TEST_F(SteadyTest, FilesBelowAScratchFolderAreNotFlushed) {
  fs::create_directories(dir_ / "scratch" / "0");
  fs::create_directories(dir_ / "scratch-not");
  const auto flushes = [&](const fs::path& file) {
    faulty_.ResetCalls();
    EXPECT_TRUE(WriteFile(file, "x", 0600));
    EXPECT_EQ(ReadFileOrDie(file), "x");
    return faulty_.Calls(Op::kSync) + faulty_.Calls(Op::kSyncDir);
  };
  {
    const ScratchFolder scratch(dir_ / "scratch" / "");
    EXPECT_EQ(flushes(dir_ / "scratch" / "0" / "copy.json"), 0);
    EXPECT_EQ(flushes(dir_ / "scratch-not" / "real.json"), 2);
    EXPECT_EQ(flushes(dir_ / "real.json"), 2);
  }
  EXPECT_EQ(flushes(dir_ / "scratch" / "0" / "copy.json"), 2) << "only while the scope lives";
}

TEST_F(SteadyTest, RemoveStaleTempsDeletesOnlyOldDecimalSiblings) {
  WriteFileOrDie(dir_ / "config.json", "{}");
  const auto old = fs::file_time_type::clock::now() - 11min;
  const auto young = fs::file_time_type::clock::now() - 9min;
  struct Sibling {
    std::string name;
    fs::file_time_type mtime;
    bool stays;
  };
  const std::vector<Sibling> siblings = {
      {".config.json.123", old, false},
      {".config.json.123.tmp", old, false},
      {".config.json.456", young, true},
      {".config.json.456.tmp", young, true},
      {".config.json.tmp", old, true},
      {".config.json.12a", old, true},
      {".config.json.", old, true},
      {".config.json.123.tmp.tmp", old, true},
      // Where names ignore case this is the first sibling, written again.
      {".Config.json.123", old, !platform::FileNamesIgnoreCase()},
      {".other.json.123", old, true},
  };
  for (const Sibling& s : siblings) {
    WriteFileOrDie(dir_ / s.name, "x");
    fs::last_write_time(dir_ / s.name, s.mtime);
  }
  RemoveStaleTemps(dir_ / "config.json");
  for (const Sibling& s : siblings) EXPECT_EQ(fs::exists(dir_ / s.name), s.stays) << s.name;
  EXPECT_TRUE(fs::exists(dir_ / "config.json"));
}

TEST_F(SteadyTest, RemoveStaleTempsIgnoresEveryFailure) {
  WriteFileOrDie(dir_ / ".f.1", "x");
  fs::last_write_time(dir_ / ".f.1", fs::file_time_type::clock::now() - 1h);
  faulty_.Inject({.op = Op::kRemove, .kind = FsErrorKind::kAccessDenied});
  RemoveStaleTemps(dir_ / "f");
  RemoveStaleTemps(dir_ / "no" / "f");
  EXPECT_TRUE(fs::exists(dir_ / ".f.1"));
}

TEST(SteadyRealWaitTest, ALastingHoldTakesAboutHalfASecond) {
  TempDir dir;
  WriteFileOrDie(dir / "f", "x");
  platform::fake::FaultyFileSystem faulty;
  platform::ScopedFileSystem scoped(faulty);
  faulty.Inject({.op = Op::kStat, .kind = FsErrorKind::kBusy});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Stat(dir / "f"));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 500ms);
}

}  // namespace
}  // namespace quorvex::steady
