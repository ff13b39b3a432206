/*
 * Tests of Apply over real files in a temporary folder. Plans come either from Stage or from
 * ChangeOf, which reads a file as it stands now. The disk is then altered, or a FaultyFileSystem
 * is installed, to reach each way Apply can stop: a file changed since preview, a failing backup
 * step, a backup step that writes a planned file, a failed temporary write and a folder flush that
 * fails. Every test ends by checking which files were written, put back or left as another party
 * left them.
 */
#include "plan/apply.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/path.h"
#include "plan/stage.h"
#include "platform/fake/fs.h"
#include "testsupport/temp_dir.h"

namespace quorvex::plan {
namespace {

namespace fs = std::filesystem;
using platform::fake::FaultyFileSystem;
using platform::fake::Op;
using testsupport::ModeOf;
using testsupport::ReadFileOrDie;
using testsupport::TempDir;
using testsupport::WriteFileOrDie;

// The placeholder lets a missing file and an empty one compare differently, matching the value_or
// used for the expected content below.
std::string ContentOr(const fs::path& path, std::string missing = "<missing>") {
  return fs::exists(path) ? ReadFileOrDie(path) : missing;
}

// A change from the file as it is now to `after` (nothing: delete it).
Change ChangeOf(const fs::path& path, std::optional<std::string> after) {
  Change change{.Path = core::Utf8(path), .New = std::move(after)};
  // Only an existing file gets Existed, Old and OrigHash, so an absent path yields the shape of a
  // file that did not exist at staging.
  if (fs::exists(path)) {
    change.Existed = true;
    change.Old = ReadFileOrDie(path);
    change.OrigHash = Hash(*change.Old);
  }
  return change;
}

TEST(Hash, IsLowercaseHexSha256) {
  EXPECT_EQ(Hash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Apply, WritesAStagedPlanAfterTheBackupStep) {
  TempDir dir;
  WriteFileOrDie(dir / "edit.toml", "a = 1\n");
  WriteFileOrDie(dir / "gone.json", "{}");
  WriteFileOrDie(dir / "empty.yaml", "k: v\n");
  auto changes = Stage(
      [&](const Redirect& redirect) -> core::Status {
        WriteFileOrDie(redirect(dir / "edit.toml"), "a = 2\n");
        fs::remove(redirect(dir / "gone.json"));
        WriteFileOrDie(redirect(dir / "empty.yaml"), "");
        WriteFileOrDie(redirect(dir / "new/plain.json"), "{}");
        WriteFileOrDie(redirect(dir / "new/secret.json"), "{\"key\":\"sk\"}");
        WriteFileOrDie(redirect(dir / "data/records.json"), "{}");
        return core::Ok();
      },
      {dir / "data/records.json"});
  ASSERT_TRUE(changes) << changes.error().Text();
  Plan plan{.Agent = "codex", .Changes = std::move(*changes)};
  ASSERT_EQ(plan.Changes.size(), 6u);
  // The changes keep the order in which the edit first redirected each path, so index 4 is
  // new/secret.json; marking it Secret is what the 0600 expectation below rests on.
  plan.Changes[4].Secret = true;

  int backups = 0;
  auto applied = Apply(plan, [&](const Plan& seen) -> core::Status {
    ++backups;
    // The backup step receives the whole plan, including the deletion and the new files.
    EXPECT_EQ(seen.Changes.size(), 6u);
    EXPECT_EQ(ReadFileOrDie(dir / "edit.toml"), "a = 1\n") << "nothing written before the backup";
    return core::Ok();
  });
  ASSERT_TRUE(applied) << applied.error().Text();
  EXPECT_EQ(backups, 1);
  EXPECT_EQ(ReadFileOrDie(dir / "edit.toml"), "a = 2\n");
  EXPECT_FALSE(fs::exists(dir / "gone.json"));
  EXPECT_TRUE(fs::exists(dir / "empty.yaml")) << "an empty file is written, not deleted";
  EXPECT_EQ(ReadFileOrDie(dir / "empty.yaml"), "");
  // Modes go through KeptMode so the expectation is the bits the platform actually keeps for the
  // requested mode.
  EXPECT_EQ(ModeOf(dir / "new/plain.json"), platform::KeptMode(0644));
  EXPECT_EQ(ModeOf(dir / "new/secret.json"), platform::KeptMode(0600));
  EXPECT_EQ(ModeOf(dir / "data/records.json"), platform::KeptMode(0600));
}

TEST(Apply, DoesNothingForAnEmptyPlan) {
  bool called = false;
  EXPECT_TRUE(Apply(Plan{}, [&](const Plan&) -> core::Status {
    called = true;
    return core::Ok();
  }));
  // An empty plan returns before the backup step, so the step is never called.
  EXPECT_FALSE(called);
}

TEST(Apply, StopsWhenAFileChangedSincePreview) {
  struct Case {
    const char* name;
    std::optional<std::string> atPreview;
    std::optional<std::string> now;
  };
  const Case cases[] = {
      {"edited", "a = 1\n", "a = 3\n"},
      {"deleted", "a = 1\n", std::nullopt},
      {"created", std::nullopt, "someone else's\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path path = dir / "config.toml";
    const fs::path other = dir / "other.toml";
    WriteFileOrDie(other, "o = 1\n");
    if (c.atPreview) WriteFileOrDie(path, *c.atPreview);
    // other.toml comes first and still matches its preview, so each case shows that a stale second
    // file stops Apply before the first one is written.
    Plan plan{.Changes = {ChangeOf(other, "o = 2\n"), ChangeOf(path, "a = 2\n")}};
    // The disk changes only after the plan captured it, as when the file is edited between preview
    // and confirmation.
    if (c.now) {
      WriteFileOrDie(path, *c.now);
    } else {
      fs::remove(path);
    }

    bool backedUp = false;
    auto applied = Apply(plan, [&](const Plan&) -> core::Status {
      backedUp = true;
      return core::Ok();
    });
    ASSERT_FALSE(applied) << c.name;
    EXPECT_TRUE(applied.error().Is(ErrFileChanged)) << c.name;
    // The sentinel's text is wrapped with the stale path, giving file changed since preview:
    // followed by the full path of config.toml.
    EXPECT_EQ(applied.error().Text(), "file changed since preview: " + path.string()) << c.name;
    EXPECT_FALSE(backedUp) << c.name;
    EXPECT_EQ(ReadFileOrDie(other), "o = 1\n") << c.name;
    // The changed file keeps whatever the other party left, which is no file at all in the deleted
    // case.
    EXPECT_EQ(ContentOr(path), c.now.value_or("<missing>")) << c.name;
  }
}

TEST(Apply, AChangeThatKeepsOnlyTheHashIsCheckedByIt) {
  TempDir dir;
  const fs::path path = dir / "config.toml";
  WriteFileOrDie(path, "a = 1\n");
  Change change = ChangeOf(path, "a = 2\n");
  // With Old gone, the hash of a = 1 is all Apply has to compare the file against.
  change.Old.reset();
  ASSERT_TRUE(Apply({.Changes = {change}}, nullptr));
  EXPECT_EQ(ReadFileOrDie(path), "a = 2\n");

  // The same change is applied a second time: its hash still describes a = 1 while the file now
  // holds a = 2, so Apply refuses and the file is untouched.
  auto stale = Apply({.Changes = {change}}, nullptr);
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error().Is(ErrFileChanged));
  EXPECT_EQ(ReadFileOrDie(path), "a = 2\n");
}

TEST(Apply, WritesNothingWhenTheBackupFailsOrTouchesAFile) {
  TempDir dir;
  const fs::path path = dir / "config.toml";
  WriteFileOrDie(path, "a = 1\n");
  const Plan plan{.Changes = {ChangeOf(path, "a = 2\n")}};

  const core::Error full("disk full");
  auto failed = Apply(plan, [&](const Plan&) -> core::Status { return std::unexpected(full); });
  ASSERT_FALSE(failed);
  // The backup error gets the backup prefix yet still matches the original error by identity.
  EXPECT_TRUE(failed.error().Is(full));
  EXPECT_EQ(failed.error().Text(), "backup: disk full");
  EXPECT_EQ(ReadFileOrDie(path), "a = 1\n");

  // The plan can be reused because the failed call left the file as previewed. This step writes
  // the file itself, so only the check after the backup catches it, and the backup's content
  // stays.
  auto touched = Apply(plan, [&](const Plan&) -> core::Status {
    WriteFileOrDie(path, "a = 9\n");
    return core::Ok();
  });
  ASSERT_FALSE(touched);
  EXPECT_TRUE(touched.error().Is(ErrFileChanged));
  EXPECT_EQ(ReadFileOrDie(path), "a = 9\n");
}

// Any write of the file's temporary sibling, which is how the atomic writer replaces it.
platform::fake::PathMatcher SiblingOf(std::string name) {
  // Matches by prefix only: for b.json any name starting with .b.json. counts, whatever follows,
  // and a.json's files never match it.
  return [name = "." + name + "."](const fs::path& p) {
    return p.filename().string().starts_with(name);
  };
}

// In a folder named in Chinese, as a user's folder may be: the files are put back by the paths
// their text names.
TEST(Apply, PutsEveryFileBackWhenAWriteFails) {
  TempDir root;
  const fs::path dir = root / "张三";
  WriteFileOrDie(dir / "a.json", "a1");
  WriteFileOrDie(dir / "b.json", "b1");
  WriteFileOrDie(dir / "c.json", "c1");
  const Plan plan{.Changes = {ChangeOf(dir / "a.json", "a2"), ChangeOf(dir / "b.json", "b2"),
                              ChangeOf(dir / "c.json", std::nullopt),
                              ChangeOf(dir / "d.json", "d2")}};
  FaultyFileSystem faulty;
  platform::ScopedFileSystem scope(faulty);
  // The plan is written in order, so a.json is already replaced when b.json's temporary file
  // cannot be made, and c.json and d.json are never reached.
  faulty.Inject({.op = Op::kCreateExclusive, .path = SiblingOf("b.json")});

  auto applied = Apply(plan, nullptr);
  ASSERT_FALSE(applied);
  EXPECT_THAT(applied.error().Text(), ::testing::StartsWith("write " + core::Utf8(dir / "b.json") +
                                                            ": create a temporary file"));
  // A restore failure is reported as put <path> back, so the absence of that text means every file
  // was put back.
  EXPECT_THAT(applied.error().Text(), ::testing::Not(::testing::HasSubstr("put ")));
  EXPECT_EQ(ReadFileOrDie(dir / "a.json"), "a1") << "restored";
  EXPECT_EQ(ReadFileOrDie(dir / "b.json"), "b1");
  EXPECT_EQ(ReadFileOrDie(dir / "c.json"), "c1") << "never deleted";
  EXPECT_FALSE(fs::exists(dir / "d.json"));
}

// A rename whose folder could not be flushed may be undone by a power loss: the apply fails
// and every file is put back. The files of one folder flush it once, after the last of them.
TEST(Apply, AFolderThatCannotBeFlushedFailsTheApply) {
  TempDir dir;
  WriteFileOrDie(dir / "a.json", "a1");
  const Plan plan{.Changes = {ChangeOf(dir / "a.json", "a2"), ChangeOf(dir / "n.json", "n2")}};
  FaultyFileSystem faulty;
  platform::ScopedFileSystem scope(faulty);
  // Only the first folder flush fails; later ones, including the one after putting a.json back,
  // succeed.
  faulty.Inject({.op = Op::kSyncDir, .times = 1});

  auto applied = Apply(plan, nullptr);
  ASSERT_FALSE(applied);
  EXPECT_THAT(applied.error().Text(),
              ::testing::HasSubstr("files replaced in " + dir.path().string() + " may not"));
  // Both files share the folder, so one flush follows the two writes and a second follows the
  // restore; n.json was new, so putting it back removes it.
  EXPECT_EQ(faulty.Calls(Op::kSyncDir, dir.path()), 2) << "one for both writes, a.json put back";
  EXPECT_EQ(ReadFileOrDie(dir / "a.json"), "a1");
  EXPECT_FALSE(fs::exists(dir / "n.json"));
}

TEST(Apply, NamesEveryFileThatCouldNotBePutBack) {
  TempDir dir;
  WriteFileOrDie(dir / "a.json", "a1");
  WriteFileOrDie(dir / "b.json", "b1");
  const Plan plan{.Changes = {ChangeOf(dir / "a.json", "a2"), ChangeOf(dir / "b.json", "b2")}};
  FaultyFileSystem faulty;
  platform::ScopedFileSystem scope(faulty);
  faulty.Inject({.op = Op::kCreateExclusive, .path = SiblingOf("b.json")});
  // The first write of a.json succeeds, putting it back fails.
  faulty.Inject({.op = Op::kCreateExclusive, .path = SiblingOf("a.json"), .after = 1});

  auto applied = Apply(plan, nullptr);
  ASSERT_FALSE(applied);
  const std::string text = applied.error().Text();
  EXPECT_THAT(text, ::testing::HasSubstr("b.json"));
  // Each file that could not be restored follows the write error on its own line, as put <path>
  // back: followed by the failed write.
  EXPECT_THAT(text, ::testing::HasSubstr("\nput " + core::Utf8(dir / "a.json") + " back: write " +
                                         core::Utf8(dir / "a.json") + ": "));
  // a.json keeps the new content because its restore failed; b.json was never written.
  EXPECT_EQ(ReadFileOrDie(dir / "a.json"), "a2");
  EXPECT_EQ(ReadFileOrDie(dir / "b.json"), "b1");
}

}  // namespace
}  // namespace quorvex::plan
