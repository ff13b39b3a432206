/*
 * Tests Stage, Clean and RemoveStaleScratchFolders against real temporary folders, installing a
 * platform::fake::FaultyFileSystem through ScopedFileSystem wherever failures must be injected or
 * file-system calls counted. Each Stage test hands it an edit lambda that calls the Redirect it
 * receives, writes or removes copies, and returns a status; the test then checks the returned
 * changes or error text, the untouched real files and the removed scratch folder. The fixture at
 * the end builds folders in the fake system's temporary folder, ages them with SetTimes and checks
 * which ones RemoveStaleScratchFolders deletes.
 */
#include "plan/stage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/clock.h"
#include "core/format.h"
#include "core/path.h"
#include "edit/file.h"
#include "platform/fake/fs.h"
#include "testsupport/fifo.h"
#include "testsupport/temp_dir.h"

namespace quorvex::plan {
namespace {

namespace fs = std::filesystem;
using testsupport::ModeOf;
using testsupport::ReadFileOrDie;
using testsupport::TempDir;
using testsupport::WriteFileOrDie;

TEST(Clean, ResolvesDotsAndTrailingSeparators) {
  // "." is dropped, ".." cancels "b" and the trailing separator goes, leaving "/a/c"; the root
  // itself keeps its separator.
  EXPECT_EQ(Clean("/a/./b/../c/"), fs::path("/a/c"));
  EXPECT_EQ(Clean("a//b"), fs::path("a/b"));
  EXPECT_EQ(Clean("/"), fs::path("/"));
  EXPECT_EQ(Clean(""), fs::path("."));
}

TEST(Stage, RedirectsEachRealPathToOnePrivateCopy) {
  TempDir dir;
  WriteFileOrDie(dir / "one/config.json", "{\"a\":1}\n");
  WriteFileOrDie(dir / "two/config.json", "{\"b\":2}\n");

  fs::path first, again, other;
  auto changes = Stage(
      [&](const Redirect& redirect) -> core::Status {
        first = redirect(dir / "one/config.json");
        // The same real file spelled with "." and ".." must map to the same copy, so Redirect
        // looks files up by their cleaned path.
        again = redirect(core::PathFromUtf8(core::Utf8(dir.path()) + "/one/./../one/config.json"));
        other = redirect(dir / "two/config.json");
        EXPECT_EQ(ReadFileOrDie(first), "{\"a\":1}\n");
        EXPECT_EQ(ReadFileOrDie(other), "{\"b\":2}\n");
        // KeptMode gives what this platform actually keeps of a mode, so the check also holds
        // where file modes are not stored.
        EXPECT_EQ(ModeOf(first), platform::KeptMode(0600));
        // Each copy sits in its own subfolder two levels below the scratch folder, which lets two
        // real files with the same name, as here, have separate copies.
        EXPECT_EQ(ModeOf(first.parent_path().parent_path()),
                  platform::KeptMode(0700, platform::FileType::kDirectory));
        EXPECT_THAT(first.parent_path().parent_path().filename().string(),
                    ::testing::StartsWith("quorvex-plan-"));
        return core::Ok();
      },
      {});
  ASSERT_TRUE(changes) << changes.error().Text();
  // Only reading copies, or not touching them at all, yields no change.
  EXPECT_TRUE(changes->empty()) << "copies nobody touched are no change";
  EXPECT_EQ(first, again);
  EXPECT_NE(first, other);
  EXPECT_EQ(first.filename(), "config.json");
  EXPECT_EQ(other.filename(), "config.json");
  // Checked after Stage has returned, so the folder must already be removed.
  EXPECT_FALSE(fs::exists(first.parent_path().parent_path())) << "scratch folder removed";
}

TEST(Stage, ReportsWhatTheEditDid) {
  // One row per effect an edit can have: the real file's starting content, what the edit does to
  // its copy, and the change expected.
  struct Case {
    const char* name;
    std::optional<std::string> before;  // the real file; nothing for a missing one
    std::function<void(const fs::path& copy)> edit;
    bool changed;
    std::optional<std::string> after;  // the change's New
  };
  const Case cases[] = {
      {"untouched", "x = 1\n", [](const fs::path&) {}, false, {}},
      {"rewritten with the same bytes",
       "x = 1\n",
       [](const fs::path& c) { WriteFileOrDie(c, "x = 1\n"); },
       false,
       {}},
      {"modified", "x = 1\n", [](const fs::path& c) { WriteFileOrDie(c, "x = 2\n"); }, true,
       "x = 2\n"},
      {"created", std::nullopt, [](const fs::path& c) { WriteFileOrDie(c, "new\n"); }, true,
       "new\n"},
      {"deleted", "x = 1\n", [](const fs::path& c) { fs::remove(c); }, true, std::nullopt},
      {"created then deleted",
       std::nullopt,
       [](const fs::path& c) {
         WriteFileOrDie(c, "tmp");
         fs::remove(c);
       },
       false,
       {}},
      {"emptied", "x = 1\n", [](const fs::path& c) { WriteFileOrDie(c, ""); }, true, std::string()},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path real = dir / "cfg" / "config.toml";
    // With no `before` the real file stays missing, so its copy also starts out missing.
    if (c.before) WriteFileOrDie(real, *c.before);
    auto changes = Stage(
        [&](const Redirect& redirect) -> core::Status {
          c.edit(redirect(real));
          return core::Ok();
        },
        {});
    ASSERT_TRUE(changes) << c.name << ": " << changes.error().Text();
    // The unchanged rows include a rewrite with the same bytes and a file created and then
    // deleted: only the copy's state at the end is compared with what was read, not the writes in
    // between.
    if (!c.changed) {
      EXPECT_TRUE(changes->empty()) << c.name;
      continue;
    }
    ASSERT_EQ(changes->size(), 1u) << c.name;
    const Change& got = changes->front();
    EXPECT_EQ(got.Path, real.string()) << c.name;
    EXPECT_EQ(got.Existed, c.before.has_value()) << c.name;
    EXPECT_EQ(got.Old, c.before) << c.name;
    EXPECT_EQ(got.OrigHash, "") << c.name << ": the old content is kept, not hashed";
    EXPECT_EQ(got.New, c.after) << c.name;
    EXPECT_FALSE(got.Internal) << c.name;
    // "<missing>" stands for an absent file on both sides, so a missing real file must still be
    // missing after staging.
    EXPECT_EQ(c.before.value_or("<missing>"), fs::exists(real) ? ReadFileOrDie(real) : "<missing>")
        << c.name << ": the real file is untouched";
  }
}

TEST(Stage, ReportsInternalFilesOnlyAlongsideAChange) {
  TempDir dir;
  const fs::path client = dir / "client.json";
  const fs::path record = dir / "data" / "records.json";
  WriteFileOrDie(client, "{}");
  WriteFileOrDie(record, "{\"r\":1}");

  // Both runs redirect the client file and the internal record; the record is never written, and
  // only the first flag decides whether the client's copy changes.
  auto stage = [&](bool changeClient) {
    return Stage(
        [&](const Redirect& redirect) -> core::Status {
          const fs::path copy = redirect(client);
          redirect(record);
          if (changeClient) WriteFileOrDie(copy, "{\"x\":1}");
          return core::Ok();
        },
        {record});
  };
  auto nothing = stage(false);
  ASSERT_TRUE(nothing);
  // An internal file that did not change, alone, makes no change.
  EXPECT_TRUE(nothing->empty());

  auto changes = stage(true);
  ASSERT_TRUE(changes);
  // Once the client changed, the record is reported after it, in redirect order, with New equal to
  // its unchanged content.
  ASSERT_EQ(changes->size(), 2u);
  EXPECT_EQ((*changes)[0].Path, client.string());
  EXPECT_FALSE((*changes)[0].Internal);
  EXPECT_EQ((*changes)[1].Path, record.string());
  EXPECT_TRUE((*changes)[1].Internal);
  EXPECT_EQ((*changes)[1].New, "{\"r\":1}");
}

TEST(Stage, ReturnsTheEditsOwnErrorAndRemovesTheScratchFolder) {
  TempDir dir;
  const core::Error refused("edit refused");
  fs::path copy;
  auto changes = Stage(
      [&](const Redirect& redirect) -> core::Status {
        copy = redirect(dir / "a.json");
        WriteFileOrDie(copy, "{}");
        // The copy was written before the failure, yet only the edit's error comes back, with no
        // changes.
        return std::unexpected(refused);
      },
      {});
  ASSERT_FALSE(changes);
  EXPECT_TRUE(changes.error().Is(refused));
  EXPECT_EQ(changes.error().Text(), "edit refused");
  EXPECT_FALSE(fs::exists(copy.parent_path().parent_path()));
}

TEST(Stage, NamesTheRealFileWhereTheEditsErrorNamesItsCopy) {
  TempDir dir;
  const core::Error refused("bad file");
  auto changes = Stage(
      [&](const Redirect& redirect) -> core::Status {
        const fs::path copy = redirect(dir / "config.toml");
        // The edit's error names the copy's path; Stage must rewrite it to the real path while the
        // wrapped `refused` stays matchable through Is.
        return std::unexpected(core::Errorf("%s: line 2: %w", copy.string(), refused));
      },
      {});
  ASSERT_FALSE(changes);
  EXPECT_TRUE(changes.error().Is(refused));
  EXPECT_EQ(changes.error().Text(), (dir / "config.toml").string() + ": line 2: bad file");
}

TEST(Stage, CollectsCopyFailuresAfterTheEditRan) {
  TempDir dir;
  WriteFileOrDie(dir / "locked.json", "{}");
  WriteFileOrDie(dir / "other.json", "{}");
  platform::fake::FaultyFileSystem faulty;
  platform::ScopedFileSystem scope(faulty);
  // Reading locked.json fails at its open, and creating the copy of other.json fails; both copies
  // fail at different steps.
  faulty.Inject(
      {.op = platform::fake::Op::kOpenRead, .path = platform::fake::PathIs(dir / "locked.json")});
  faulty.Inject({.op = platform::fake::Op::kCreateExclusive,
                 .path = platform::fake::NameEndsWith("other.json")});

  int redirects = 0;
  auto changes = Stage(
      [&](const Redirect& redirect) -> core::Status {
        redirect(dir / "locked.json");
        // A second redirect of a file whose copy already failed must not open it again.
        redirect(dir / "locked.json");
        redirect(dir / "other.json");
        // Reached because a failed copy does not stop the edit: Redirect still returns a path and
        // the failures are reported only after the edit returns.
        ++redirects;
        return core::Ok();
      },
      {});
  ASSERT_FALSE(changes);
  EXPECT_EQ(redirects, 1) << "the edit runs to its end";
  const std::string text = changes.error().Text();
  // Both failures end up in one error text, one per line: the read of locked.json first, then the
  // failed open that created other.json's copy.
  EXPECT_THAT(text, ::testing::StartsWith("read " + (dir / "locked.json").string() + ": open "));
  EXPECT_THAT(text, ::testing::HasSubstr("\nopen "));
  EXPECT_EQ(faulty.Calls(platform::fake::Op::kOpenRead, dir / "locked.json"), 1)
      << "a failed copy is not tried again";
}

// A FIFO in a client's file's place would keep the copy waiting for a writer: it is refused at
// once and named.
TEST(Stage, AFifoIsNotCopiedAndIsNamed) {
  TempDir dir;
  const fs::path fifo = dir / "config.toml";
  if (!testsupport::MakeFifo(fifo)) GTEST_SKIP() << "no FIFOs on this system";
  auto changes = Stage(
      [&](const Redirect& redirect) -> core::Status {
        redirect(fifo);
        return core::Ok();
      },
      {});
  ASSERT_FALSE(changes);
  EXPECT_EQ(changes.error().Text(),
            "read " + fifo.string() + ": open " + fifo.string() + ": not a regular file");
}

TEST(Stage, FailsBeforeTheEditWhenNoScratchFolderCanBeMade) {
  platform::fake::FaultyFileSystem faulty;
  platform::ScopedFileSystem scope(faulty);
  // A fault with no path matches every mkdir, so no scratch folder can be made and the edit must
  // never run.
  faulty.Inject({.op = platform::fake::Op::kMkdirAll});
  bool ran = false;
  auto changes = Stage(
      [&](const Redirect&) -> core::Status {
        ran = true;
        return core::Ok();
      },
      {});
  ASSERT_FALSE(changes);
  EXPECT_FALSE(ran);
  EXPECT_THAT(changes.error().Text(), ::testing::StartsWith("mkdir "));
}

// A preview writes only copies that are thrown away, so it waits for the disk nowhere; the same
// write of a real file is flushed.
TEST(Stage, WritesTheCopiesWithoutFlushingThem) {
  TempDir dir;
  WriteFileOrDie(dir / "config.json", "{}");
  platform::fake::FaultyFileSystem faulty;
  platform::ScopedFileSystem scope(faulty);
  auto changes = Stage(
      [&](const Redirect& redirect) {
        return edit::WriteAtomic(redirect(dir / "config.json"), "[]");
      },
      {});
  ASSERT_TRUE(changes);
  ASSERT_EQ(changes->size(), 1u);
  // The call counts run over the whole test; none may come from staging.
  EXPECT_EQ(faulty.Calls(platform::fake::Op::kSync) + faulty.Calls(platform::fake::Op::kSyncDir),
            0);

  // The same WriteAtomic on the real file syncs the file and its folder once each, so the silence
  // above comes from Stage, not from WriteAtomic.
  ASSERT_TRUE(edit::WriteAtomic(dir / "config.json", "[]"));
  EXPECT_EQ(faulty.Calls(platform::fake::Op::kSync), 1);
  EXPECT_EQ(faulty.Calls(platform::fake::Op::kSyncDir), 1);
}

TEST(Stage, RedirectIsSafeFromSeveralThreads) {
  TempDir dir;
  // Four files and sixteen threads, so four threads redirect each file at the same time.
  for (int i = 0; i < 4; ++i) WriteFileOrDie(dir / ("f" + std::to_string(i)), "v");
  auto changes = Stage(
      [&](const Redirect& redirect) -> core::Status {
        std::vector<std::thread> threads;
        std::vector<fs::path> copies(16);
        for (int t = 0; t < 16; ++t) {
          threads.emplace_back(
              [&, t] { copies[t] = redirect(dir / ("f" + std::to_string(t % 4))); });
        }
        for (auto& thread : threads) thread.join();
        // Every thread that redirected the same file got the same copy, even when the copy was
        // made concurrently.
        for (int t = 4; t < 16; ++t) EXPECT_EQ(copies[t], copies[t % 4]);
        // One write per file, through the first four threads' copies, must give exactly four
        // changes.
        for (int t = 0; t < 4; ++t) WriteFileOrDie(copies[t], "w");
        return core::Ok();
      },
      {});
  ASSERT_TRUE(changes);
  EXPECT_EQ(changes->size(), 4u);
}

// A run killed while it staged leaves its scratch folder, with copies of the clients' files: a
// later start removes those that are its own and stale, and nothing else.
class RemoveStaleScratchFolders : public ::testing::Test {
 protected:
  // Points the fake system's temporary folder at this test's own folder, so only the folders made
  // here are scanned.
  RemoveStaleScratchFolders() { system.SetTempDir(temp.path()); }

  // A folder holding a copy of a client's file, with `mode`, last changed long ago when `aged`.
  fs::path Make(const fs::path& folder, std::uint32_t mode, bool aged) {
    // The copy lies in a subfolder, so a removal must empty the folder recursively before deleting
    // it.
    WriteFileOrDie(folder / "0" / "config.toml", "api_key = \"sk-secret\"\n");
    EXPECT_TRUE(platform::Fs().Chmod(folder, mode));
    if (aged) {
      // The times are set after the file is written, since adding an entry to the folder would
      // otherwise give it a fresh modification time.
      EXPECT_TRUE(platform::Fs().SetTimes(folder, old, old));
    }
    return folder;
  }

  TempDir temp;
  platform::fake::FaultyFileSystem system;
  platform::ScopedFileSystem scope{system};
  // Seven hours back, beyond the six hours after which the header's rule deems a scratch folder
  // stale.
  const core::TimePoint old = core::SystemClock().Now() - std::chrono::hours(7);
};

TEST_F(RemoveStaleScratchFolders, RemovesOnlyStalePrivateFoldersNamedAsOurs) {
  // Each of the other three folders differs from this stale one in one respect only: age, mode or
  // the form of its name's suffix.
  const fs::path stale = Make(temp / "quorvex-plan-0123456789abcdef", 0700, true);
  const fs::path fresh = Make(temp / "quorvex-plan-fedcba9876543210", 0700, false);
  const fs::path open = Make(temp / "quorvex-plan-00000000000000aa", 0755, true);
  const fs::path other = Make(temp / "quorvex-plan-notours", 0700, true);

  plan::RemoveStaleScratchFolders();
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(fresh / "0" / "config.toml"));
  EXPECT_TRUE(fs::exists(other / "0" / "config.toml"));
  // Where the system keeps a folder's mode, one that is not private was not made as ours; where
  // it keeps none (Windows), every folder reads alike, and the name and age alone tell.
  const bool modesTell = platform::KeptMode(0755, platform::FileType::kDirectory) !=
                         platform::KeptMode(0700, platform::FileType::kDirectory);
  EXPECT_EQ(fs::exists(open / "0" / "config.toml"), modesTell);
}

TEST_F(RemoveStaleScratchFolders, FollowsNoLinkNamedAsOurs) {
  TempDir elsewhere;
  const fs::path target = Make(elsewhere / "stale", 0700, true);
  const fs::path link = temp / "quorvex-plan-11111111111111bb";
  // A link in the temporary folder, named as a scratch folder, to an aged private folder
  // elsewhere; neither the link nor its target may be removed.
  fs::create_directory_symlink(target, link);

  plan::RemoveStaleScratchFolders();
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::exists(target / "0" / "config.toml"));
}

}  // namespace
}  // namespace quorvex::plan
