/*
 * Tests the process-wide file cache on files in a temporary folder. A fake clock decides freshness
 * and sweeps, and a fault-injecting file system counts stats and opens and can fail them. A
 * recorded sleep captures retry waits instead of sleeping. Every test reads through one helper
 * that counts parses, which shows whether a value came from the cache or was parsed afresh.
 */
#include "filememo/filememo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/path.h"
#include "platform/fake/fs.h"
#include "steady/steady.h"
#include "testsupport/fake_clock.h"
#include "testsupport/temp_dir.h"

namespace quorvex::filememo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::FsErrorKind;
using platform::fake::Op;
using platform::fake::PathIs;
using testsupport::TempDir;
using testsupport::WriteFileOrDie;

class FileMemoTest : public ::testing::Test {
 protected:
  // The cache outlives each test, so it is emptied on both sides; leftover entries or remembered
  // missing paths would change the stat and parse counts of the next test.
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }

  // Writes `content` with a modification time `age` before the fake clock's now.
  fs::path Write(const std::string& name, std::string_view content, core::Duration age) {
    const fs::path path = dir_ / name;
    WriteFileOrDie(path, content);
    // The fake clock's time is cast to the system clock's tick so that file_clock::from_sys gets a
    // system_clock time point. An age of 1 s puts the modification inside the 2 s freshness window
    // and 10 s puts it outside.
    const auto mod =
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(clock_.Now() - age);
    fs::last_write_time(path, std::chrono::file_clock::from_sys(mod));
    return path;
  }

  core::Result<std::shared_ptr<const std::string>> ReadText(const fs::path& path,
                                                            std::string_view kind = "text") {
    return Read<std::string>(kind, path,
                             [this](std::string_view bytes) -> core::Result<std::string> {
                               // Failed parses count too, and the counter is atomic because the
                               // concurrency test calls this helper from four threads at once.
                               ++parses_;
                               if (bytes == "bad")
                                 return std::unexpected(core::Error("bad content"));
                               return std::string(bytes);
                             });
  }

  static constexpr core::Duration kSettled = 10s;
  static constexpr core::Duration kFresh = 1s;

  TempDir dir_;
  testsupport::FakeClock clock_;
  // Members are destroyed in reverse order, so this scope restores the previous clock before
  // clock_, which it points to, goes away.
  ScopedClock scopedClock_{clock_};
  platform::fake::FaultyFileSystem faulty_;
  platform::ScopedFileSystem scopedFs_{faulty_};
  std::vector<core::Duration> waits_;
  // Retry waits are recorded rather than slept, so the missing-file and busy-file tests run at
  // once and can check each wait.
  steady::ScopedSleep scopedSleep_{[this](core::Duration d) { waits_.push_back(d); }};
  std::atomic<int> parses_ = 0;
};

TEST_F(FileMemoTest, ASettledFileCostsOneStatPerRead) {
  const fs::path path = Write("a.json", "{}", kSettled);
  auto first = ReadText(path);
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_EQ(**first, "{}");
  faulty_.ResetCalls();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadText(path).value(), *first);
  EXPECT_EQ(parses_, 1);
  // With size and time unchanged on a settled file, each read stats once and opens nothing, since
  // no byte comparison is needed.
  EXPECT_EQ(faulty_.Calls(Op::kStat), 3);
  EXPECT_EQ(faulty_.Calls(Op::kOpenRead), 0);
}

TEST_F(FileMemoTest, AChangedSizeOrTimeIsReadAfresh) {
  const fs::path path = Write("a.json", "one", kSettled);
  EXPECT_EQ(*ReadText(path).value(), "one");
  Write("a.json", "three", kSettled);
  EXPECT_EQ(*ReadText(path).value(), "three");
  // "other" has the same five bytes as "three", so only the older modification time (20 s) tells
  // the change.
  Write("a.json", "other", 20s);
  EXPECT_EQ(*ReadText(path).value(), "other");
  EXPECT_EQ(parses_, 3);
}

TEST_F(FileMemoTest, AFreshFileRewrittenWithinTheTimestampIsCaughtByItsBytes) {
  const fs::path path = Write("a.json", "aaa", kFresh);
  EXPECT_EQ(*ReadText(path).value(), "aaa");
  Write("a.json", "bbb", kFresh);  // same size, same modification time
  // Same size and same time, so only the byte comparison of a fresh entry finds the rewrite.
  EXPECT_EQ(*ReadText(path).value(), "bbb");
  EXPECT_EQ(parses_, 2);
}

TEST_F(FileMemoTest, AFreshFileIsComparedUntilItSettles) {
  const fs::path path = Write("a.json", "same", kFresh);
  auto first = ReadText(path).value();
  faulty_.ResetCalls();
  EXPECT_EQ(ReadText(path).value(), first);
  EXPECT_EQ(faulty_.Calls(Op::kOpenRead), 1) << "compared while fresh";

  // Five seconds on, the next read still compares the bytes once and then counts the entry as
  // settled, so the read after it opens nothing.
  clock_.Advance(5s);
  EXPECT_EQ(ReadText(path).value(), first);
  EXPECT_EQ(faulty_.Calls(Op::kOpenRead), 2) << "compared once more, then settled";
  EXPECT_EQ(ReadText(path).value(), first);
  EXPECT_EQ(faulty_.Calls(Op::kOpenRead), 2);
  EXPECT_EQ(parses_, 1);
}

TEST_F(FileMemoTest, APeekGivesOnlyWhatAReadOfTheCurrentVersionParsed) {
  const fs::path path = Write("a.json", "one", kSettled);
  const auto peek = [&] { return Peek<std::string>("text", path).value(); };
  EXPECT_EQ(peek(), nullptr);
  EXPECT_EQ(*ReadText(path).value(), "one");
  EXPECT_EQ(*peek(), "one");
  Write("a.json", "three", kSettled);
  // The rewrite changed the size, so Peek finds no value for the current version and, unlike Read,
  // does not parse one.
  EXPECT_EQ(peek(), nullptr);
  // Rewritten within the timestamp: its bytes tell.
  Write("b.json", "four", kFresh);
  EXPECT_EQ(*ReadText(dir_ / "b.json").value(), "four");
  Write("b.json", "five", kFresh);
  // The fresh file's bytes differ from the cached ones, so Peek gives null, again without parsing.
  EXPECT_EQ(Peek<std::string>("text", dir_ / "b.json").value(), nullptr);
  EXPECT_EQ(parses_, 2);
  EXPECT_EQ(*ReadText(path).value(), "three");
  // A missing file is a stat error, not a null value.
  EXPECT_FALSE(Peek<std::string>("text", dir_ / "missing.json"));
}

TEST_F(FileMemoTest, AParseErrorIsReturnedAndNothingIsCached) {
  const fs::path path = Write("a.json", "bad", kSettled);
  for (int i = 0; i < 2; ++i) {
    auto got = ReadText(path);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Text(), "bad content");
  }
  // Nothing was cached after the first failure, so the second read parses again.
  EXPECT_EQ(parses_, 2);
  Write("a.json", "good", kSettled);
  EXPECT_EQ(*ReadText(path).value(), "good");
}

TEST_F(FileMemoTest, AMissingFilePaysTheWaitOnceAndIsReadWhenItComesBack) {
  const fs::path path = dir_ / "absent.json";
  auto first = ReadText(path);
  ASSERT_FALSE(first);
  EXPECT_EQ(platform::KindOf(first.error()), FsErrorKind::kFileNotFound);
  // The first not-found stat is retried 15 times with a 1 ms wait between tries, which makes 16
  // stats in all.
  EXPECT_EQ(faulty_.Calls(Op::kStat), 16);
  EXPECT_EQ(waits_, std::vector<core::Duration>(15, 1ms));

  faulty_.ResetCalls();
  waits_.clear();
  EXPECT_FALSE(ReadText(path));
  // The missing path is remembered: one stat and no wait this time, while a later write is still
  // noticed.
  EXPECT_EQ(faulty_.Calls(Op::kStat), 1);
  EXPECT_TRUE(waits_.empty());

  Write("absent.json", "here", kSettled);
  EXPECT_EQ(*ReadText(path).value(), "here");
}

TEST_F(FileMemoTest, AFileInAMissingFolderIsNotFoundAtOnce) {
  auto got = ReadText(dir_ / "no" / "a.json");
  ASSERT_FALSE(got);
  EXPECT_TRUE(platform::IsPathNotFound(got.error()));
  // A missing folder, unlike a missing file, is final at once: one stat and no retries.
  EXPECT_EQ(faulty_.Calls(Op::kStat), 1);
  EXPECT_TRUE(waits_.empty());
}

TEST_F(FileMemoTest, ALastingStatErrorIsReturnedAfterTheRetriesAndTheEntryStays) {
  const fs::path path = Write("a.json", "{}", kSettled);
  auto cached = ReadText(path).value();
  faulty_.ResetCalls();
  faulty_.Inject({.op = Op::kStat, .path = PathIs(path), .kind = FsErrorKind::kBusy});
  auto held = ReadText(path);
  ASSERT_FALSE(held);
  EXPECT_EQ(platform::KindOf(held.error()), FsErrorKind::kBusy);
  // A lasting busy error costs one stat plus 50 retries. It is returned, but the cached entry is
  // kept, so clearing the fault gives the same pointer without a parse.
  EXPECT_EQ(faulty_.Calls(Op::kStat), 51);
  faulty_.ClearFaults();
  EXPECT_EQ(ReadText(path).value(), cached);
  EXPECT_EQ(parses_, 1);
}

TEST_F(FileMemoTest, TheSweepDropsWhatNoReadUsedBetweenTwoSweeps) {
  const fs::path idle = Write("idle.json", "i", kSettled);
  const fs::path busy = Write("busy.json", "b", kSettled);
  ASSERT_TRUE(ReadText(idle));
  ASSERT_TRUE(ReadText(busy));  // parses: 2
  // No sweep at 299 s, one at 301 s, and the next 301 s later. The first sweep only clears the
  // marks of use, and the second drops idle, which no read used in between.
  clock_.Advance(299s);
  ASSERT_TRUE(ReadText(busy));  // no sweep yet
  clock_.Advance(2s);
  ASSERT_TRUE(ReadText(busy));  // first sweep: marks cleared
  clock_.Advance(301s);
  ASSERT_TRUE(ReadText(busy));  // second sweep: idle dropped
  EXPECT_EQ(parses_, 2);
  ASSERT_TRUE(ReadText(idle));
  EXPECT_EQ(parses_, 3) << "the idle entry was dropped";
  ASSERT_TRUE(ReadText(busy));
  EXPECT_EQ(parses_, 3) << "the busy entry stayed";
}

TEST_F(FileMemoTest, EntriesAreKeyedByKindAndByThePathAsWritten) {
  const fs::path path = Write("a.json", "{}", kSettled);
  // The doubled separator names the same file but another key, so it is parsed separately: three
  // parses.
  const fs::path sameFile = core::PathFromUtf8(core::Utf8(dir_.path()) + "//a.json");
  ASSERT_TRUE(ReadText(path, "toml file"));
  ASSERT_TRUE(ReadText(path, "bytes"));
  ASSERT_TRUE(ReadText(sameFile, "bytes"));
  EXPECT_EQ(parses_, 3);

  // Dropping one kind leaves the "bytes" entries of both spellings cached.
  DropKind("toml file");
  ASSERT_TRUE(ReadText(path, "bytes"));
  ASSERT_TRUE(ReadText(sameFile, "bytes"));
  EXPECT_EQ(parses_, 3);
  ASSERT_TRUE(ReadText(path, "toml file"));
  EXPECT_EQ(parses_, 4);
}

TEST_F(FileMemoTest, AKindHoldsValuesOfOneType) {
  const fs::path path = Write("a.json", "{}", kSettled);
  ASSERT_TRUE(ReadText(path));
  auto other = Read<int>("text", path, [](std::string_view) -> core::Result<int> { return 1; });
  // "text" already holds strings, so asking for an int under it fails.
  ASSERT_FALSE(other);
}

TEST_F(FileMemoTest, ConcurrentReadersAlwaysGetAWholeVersion) {
  const std::vector<std::string> versions = {"first version", "second, longer version", "3rd"};
  const fs::path path = Write("a.json", versions[0], kFresh);
  std::atomic<bool> stop = false;
  std::atomic<int> bad = 0;
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!stop) {
        auto got = ReadText(path);
        // A failed read during a rewrite is allowed; only a value that matches none of the
        // versions counts as bad.
        if (got && std::find(versions.begin(), versions.end(), **got) == versions.end()) ++bad;
      }
    });
  }
  for (int i = 0; i < 60; ++i) {
    const std::string& v = versions[static_cast<std::size_t>(i) % versions.size()];
    ASSERT_TRUE(steady::WriteFile(path, v, 0644));
  }
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(bad, 0);
  // After the 60 writes the last one written is 59 % 3 = 2, that is "3rd".
  EXPECT_EQ(*ReadText(path).value(), versions[59 % versions.size()]);
}

}  // namespace
}  // namespace quorvex::filememo
