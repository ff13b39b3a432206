#include "platform/fs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testsupport/temp_dir.h"

// What the system's file system promises on every platform.
namespace quorvex::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testsupport::TempDir;
using testsupport::WriteFileOrDie;

FileSystem& Real() { return SystemFileSystem(); }

TEST(FsErrorsTest, MissingFileAndMissingFolderAreToldApart) {
  TempDir dir;
  WriteFileOrDie(dir / "plain", "x");
  struct Case {
    const char* name;
    fs::path path;
    FsErrorKind kind;
  };
  const Case cases[] = {
      {"file missing, folder there", dir / "absent.json", FsErrorKind::kFileNotFound},
      {"folder missing", dir / "no" / "absent.json", FsErrorKind::kPathNotFound},
      {"a file where a folder should be", dir / "plain" / "absent.json",
       FsErrorKind::kPathNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = Real().Stat(c.path);
    ASSERT_FALSE(st);
    EXPECT_EQ(KindOf(st.error()), c.kind);
    EXPECT_TRUE(IsNotFound(st.error()));
    EXPECT_EQ(IsPathNotFound(st.error()), c.kind == FsErrorKind::kPathNotFound);
    EXPECT_THAT(st.error().Text(), HasSubstr(c.path.string()));
    auto open = Real().OpenRead(c.path);
    ASSERT_FALSE(open);
    EXPECT_EQ(KindOf(open.error()), c.kind);
    EXPECT_FALSE(Real().Probe(c.path));
  }
  auto taken = Real().CreateExclusive(dir / "plain", 0600);
  ASSERT_FALSE(taken);
  EXPECT_EQ(KindOf(taken.error()), FsErrorKind::kExists);
}

}  // namespace
}  // namespace quorvex::platform
