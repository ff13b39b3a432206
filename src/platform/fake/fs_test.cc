/*
 * Tests the after and times arithmetic of a fault on one path, the text of an injected error, that
 * files opened through the fake carry the faults of their own path, and that the hook runs before
 * the base call.
 */
#include "platform/fake/fs.h"

#include <gtest/gtest.h>

#include "testsupport/temp_dir.h"

namespace quorvex::platform::fake {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::WriteFileOrDie;

TEST(FaultyFileSystemTest, FaultStrikesAfterAndForTheGivenCalls) {
  TempDir dir;
  WriteFileOrDie(dir / "a", "x");
  WriteFileOrDie(dir / "b", "x");
  FaultyFileSystem faulty;
  faulty.Inject({.op = Op::kStat,
                 .path = PathIs(dir / "a"),
                 .kind = FsErrorKind::kFileNotFound,
                 .after = 1,
                 .times = 2});
  std::vector<bool> outcomes;
  // With after 1 and times 2, only the second and third stats of a fail.
  for (int i = 0; i < 5; ++i) outcomes.push_back(faulty.Stat(dir / "a").has_value());
  EXPECT_EQ(outcomes, (std::vector<bool>{true, false, false, true, true}));
  EXPECT_TRUE(faulty.Stat(dir / "b")) << "other paths are not touched";
  // Six stats are counted, five of a and one of b, including the ones that failed.
  EXPECT_EQ(faulty.Calls(Op::kStat), 6);
  EXPECT_EQ(faulty.Calls(Op::kStat, dir / "a"), 5);

  // This fault has no path matcher, so it applies to every path and strikes b, which the first
  // fault never matched.
  faulty.Inject({.op = Op::kStat, .kind = FsErrorKind::kAccessDenied});
  auto denied = faulty.Stat(dir / "b");
  ASSERT_FALSE(denied);
  EXPECT_TRUE(IsAccessDenied(denied.error()));
  EXPECT_EQ(denied.error().Text(), "stat " + (dir / "b").string() + ": Permission denied");
  faulty.ClearFaults();
  EXPECT_TRUE(faulty.Stat(dir / "b"));
}

TEST(FaultyFileSystemTest, OpenFilesCarryFaultsOfTheirPath) {
  TempDir dir;
  FaultyFileSystem faulty;
  faulty.Inject({.op = Op::kWrite, .path = NameEndsWith(".tmp"), .kind = FsErrorKind::kOther});
  // The open itself is not faulted, since the fault covers only kWrite on names ending in ".tmp".
  auto tmp = faulty.CreateExclusive(dir / ".x.1.tmp", 0600);
  ASSERT_TRUE(tmp);
  auto failed = (*tmp)->Write("data");
  ASSERT_FALSE(failed);
  EXPECT_EQ(KindOf(failed.error()), FsErrorKind::kOther);
  auto plain = faulty.CreateExclusive(dir / "x", 0600);
  ASSERT_TRUE(plain);
  EXPECT_TRUE((*plain)->Write("data"));
  EXPECT_TRUE((*plain)->Close());
  EXPECT_EQ(faulty.ReadFile(dir / "x").value(), "data");
}

TEST(FaultyFileSystemTest, HookRunsBeforeTheCall) {
  TempDir dir;
  FaultyFileSystem faulty;
  faulty.OnCall([&](Op op, const fs::path& path) {
    // The hook runs after the open's check but before the base opens the file, so a file missing
    // at call time is read successfully.
    if (op == Op::kOpenRead) WriteFileOrDie(path, "written by the hook");
  });
  EXPECT_EQ(faulty.ReadFile(dir / "f").value(), "written by the hook");
}

}  // namespace
}  // namespace quorvex::platform::fake
