#include "platform/fs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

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

// A file that reports no size (as /proc's do) and yields `yields` bytes, without writing them:
// the memory a read hands it is never touched. It keeps how much of the reader's memory it was
// offered at most: what it read so far and the room beyond.
class EndlessFile final : public File {
 public:
  explicit EndlessFile(std::size_t yields) : left_(yields) {}
  const fs::path& Path() const override { return path_; }
  core::Result<std::size_t> Read(std::span<char> buffer) override {
    offered = std::max(offered, given_ + buffer.size());
    const std::size_t n = std::min(buffer.size(), left_);
    left_ -= n;
    given_ += n;
    return n;
  }
  core::Status Write(std::string_view) override { return core::Ok(); }
  core::Status Truncate(std::int64_t) override { return core::Ok(); }
  core::Status Sync() override { return core::Ok(); }
  core::Status Chmod(std::uint32_t) override { return core::Ok(); }
  core::Result<FileInfo> Stat() override { return FileInfo{.type = FileType::kRegular}; }
  core::Status Close() override { return core::Ok(); }

  std::size_t offered = 0;

 private:
  fs::path path_ = "/proc/endless";
  std::size_t left_;
  std::size_t given_ = 0;
};

// A file that tells no size is read into no more memory than the limit and one byte, whether it
// ends there or goes on; one of exactly the limit is read whole.
TEST(ReadAllTest, AFileOfNoSizeIsReadIntoNoMoreThanTheLimit) {
  const auto limit = static_cast<std::size_t>(kMaxReadSize);
  struct Case {
    const char* name;
    std::size_t yields;
    bool refused;
  };
  const Case cases[] = {
      {"exactly the limit", limit, false},
      {"one byte more", limit + 1, true},
      {"300 MiB", std::size_t{300} << 20, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EndlessFile file(c.yields);
    auto read = ReadAll(file, {});
    EXPECT_LE(file.offered, limit + 1);
    ASSERT_EQ(!read, c.refused);
    EXPECT_EQ(read ? FsErrorKind::kOther : KindOf(read.error()),
              c.refused ? FsErrorKind::kTooLarge : FsErrorKind::kOther);
    EXPECT_EQ(read ? read->size() : 0, c.refused ? 0 : limit);
  }
}

}  // namespace
}  // namespace quorvex::platform
