/*
 * Tests the Linux file system, its error kinds and the walk helper against real files in a
 * temporary folder. Most tests call SystemFileSystem directly. ScopedFileSystemTest installs fake
 * FaultyFileSystem objects with ScopedFileSystem and counts the calls that each one receives.
 * Errors are checked through KindOf, IsNotFound and IsAccessDenied rather than through raw errno
 * values.
 */
#include "platform/fake/fs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/fs.h"
#include "platform/linux/posix.h"
#include "platform/walk.h"
#include "testsupport/fifo.h"
#include "testsupport/temp_dir.h"

namespace quorvex::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;
using testsupport::TempDir;
using testsupport::WriteFileOrDie;

FileSystem& SystemFs() { return SystemFileSystem(); }

TEST(FsErrorsTest, KindSurvivesWrappingAndIsOtherForForeignErrors) {
  const core::Error err = MakeFsError("open", "/x/y", FsErrorKind::kAccessDenied, EACCES);
  // The text is "op path: " followed by strerror of the code.
  EXPECT_EQ(err.Text(), "open /x/y: Permission denied");
  // IsAccessDenied still finds the kind after Error::Wrap, so wrapping keeps the payload.
  EXPECT_TRUE(IsAccessDenied(core::Error::Wrap("outer", {err})));
  // An error without an FsError payload reads as kOther.
  EXPECT_EQ(KindOf(core::Error("plain")), FsErrorKind::kOther);
  EXPECT_FALSE(IsNotFound(core::Error("plain")));
}

// Only another program's hold passes by waiting: a lease (which an open that does not wait is
// refused for), a busy file; a refusal here is the file's permissions and stays.
TEST(FsErrorsTest, OnlyHoldsMayPass) {
  struct Case {
    const char* name;
    int code;
    bool passes;
  };
  // Each code goes through posix::ErrnoError and then MayPass; only the first three map to kBusy.
  const Case cases[] = {
      {"a lease", EWOULDBLOCK, true},       {"busy", EBUSY, true},
      {"a running program", ETXTBSY, true}, {"a refusal", EACCES, false},
      {"a link loop", ELOOP, false},        {"a failing disk", EIO, false},
      {"a missing file", ENOENT, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MayPass(posix::ErrnoError("open", "/x/y", c.code)), c.passes);
  }
}

TEST(FsTest, StatFollowsLinksAndLstatDoesNot) {
  TempDir dir;
  WriteFileOrDie(dir / "file", "12345");
  // The relative target "file" resolves against the folder that holds the link.
  fs::create_symlink("file", dir / "link");
  auto followed = SystemFs().Stat(dir / "link");
  ASSERT_TRUE(followed) << followed.error().Text();
  EXPECT_TRUE(followed->IsRegular());
  EXPECT_EQ(followed->size, 5);
  auto itself = SystemFs().Lstat(dir / "link");
  ASSERT_TRUE(itself);
  EXPECT_TRUE(itself->IsSymlink());
  // ReadLink returns the stored target text as it is, not joined with the folder.
  EXPECT_EQ(SystemFs().ReadLink(dir / "link").value(), fs::path("file"));
  // The expected path is canonicalized because ResolveLinks resolves every component of the path,
  // not only the last one.
  EXPECT_EQ(SystemFs().ResolveLinks(dir / "link").value(), fs::canonical(dir / "file"));
  // Reading a regular file as a link fails.
  EXPECT_FALSE(SystemFs().ReadLink(dir / "file"));
}

TEST(FsTest, ResolveLinksNeedsTheWholeChain) {
  TempDir dir;
  fs::create_symlink("missing", dir / "dangling");
  auto resolved = SystemFs().ResolveLinks(dir / "dangling");
  ASSERT_FALSE(resolved);
  EXPECT_TRUE(IsNotFound(resolved.error()));
}

TEST(FsTest, ProbeAnswersOnlyForAFileThatIsThere) {
  TempDir dir;
  WriteFileOrDie(dir / "file", "12345");
  fs::create_symlink("file", dir / "link");
  fs::create_symlink("missing", dir / "dangling");
  // value_or keeps the size check from failing hard when Probe returns nothing.
  EXPECT_EQ(SystemFs().Probe(dir / "link").value_or(FileInfo{}).size, 5) << "links are followed";
  EXPECT_FALSE(SystemFs().Probe(dir / "dangling"));
  EXPECT_FALSE(SystemFs().Probe(dir / "missing" / "file"));
  // A regular file used as a folder on the way also gives nullopt.
  EXPECT_FALSE(SystemFs().Probe(dir / "file" / "x")) << "a file on the way";
}

TEST(FsTest, AbsoluteJoinsTheCurrentFolderAndLooksAtNothing) {
  TempDir dir;
  fs::create_symlink("missing", dir / "dangling");
  const fs::path cwd = fs::current_path();
  // The path is not normalized: "a/../b" stays as written.
  EXPECT_EQ(SystemFs().Absolute("a/../b").value(), cwd / "a/../b");
  // The dangling link is not followed or checked.
  EXPECT_EQ(SystemFs().Absolute(dir / "dangling" / "x").value(), dir / "dangling" / "x");
}

TEST(FsTest, CreateExclusiveSetsModeAndRefusesATakenName) {
  TempDir dir;
  const fs::path path = dir / "new";
  auto file = SystemFs().CreateExclusive(path, 0600);
  ASSERT_TRUE(file) << file.error().Text();
  ASSERT_TRUE((*file)->Write("secret"));
  ASSERT_TRUE((*file)->Sync());
  EXPECT_EQ((*file)->Stat()->mode, 0600u);
  ASSERT_TRUE((*file)->Close());
  // The second Close must fail, because the descriptor is already gone.
  EXPECT_FALSE((*file)->Close());

  auto again = SystemFs().CreateExclusive(path, 0600);
  ASSERT_FALSE(again);
  EXPECT_EQ(KindOf(again.error()), FsErrorKind::kExists);
  EXPECT_EQ(SystemFs().ReadFile(path).value(), "secret");
}

// A FIFO where a file should be would keep a reader waiting for a writer that never comes (and
// a writer for a reader): whatever is not a regular file is refused at once, for reading and
// for writing alike.
TEST(FsTest, OnlyRegularFilesAreOpened) {
  TempDir dir;
  // The FIFO takes a config file's name, as a stray one would.
  ASSERT_TRUE(testsupport::MakeFifo(dir / "config.toml"));
  fs::create_directory(dir / "folder");
  struct Case {
    const char* name;
    fs::path path;
  };
  for (const Case& c : {Case{"a FIFO", dir / "config.toml"}, Case{"a folder", dir / "folder"},
                        Case{"a device", "/dev/null"}}) {
    SCOPED_TRACE(c.name);
    for (bool write : {false, true}) {
      auto opened = write ? SystemFs().OpenWrite(c.path) : SystemFs().OpenRead(c.path);
      ASSERT_FALSE(opened) << write;
      EXPECT_EQ(KindOf(opened.error()), FsErrorKind::kNotRegular);
      // All of them give the same text, whichever step refused them.
      EXPECT_EQ(opened.error().Text(), "open " + c.path.string() + ": not a regular file");
    }
    // ReadFile is refused in the same way.
    auto read = SystemFs().ReadFile(c.path);
    ASSERT_FALSE(read);
    EXPECT_EQ(KindOf(read.error()), FsErrorKind::kNotRegular);
  }
  auto file = SystemFs().CreateExclusive(dir / "file", 0644);
  ASSERT_TRUE(file);
  EXPECT_TRUE((*file)->Write("x"));
  EXPECT_EQ(SystemFs().ReadFile(dir / "file").value(), "x");
}

TEST(FsTest, OpenWriteKeepsContentUntilTruncated) {
  TempDir dir;
  WriteFileOrDie(dir / "f", "old old old");
  auto file = SystemFs().OpenWrite(dir / "f");
  ASSERT_TRUE(file);
  ASSERT_TRUE((*file)->Write("new"));
  ASSERT_TRUE((*file)->Close());
  // Writing starts at offset 0 and replaces only the first three bytes, giving "new old old".
  EXPECT_EQ(SystemFs().ReadFile(dir / "f").value(), "new old old");

  file = SystemFs().OpenWrite(dir / "f");
  ASSERT_TRUE(file);
  // Truncate(3) keeps "new" and drops the rest.
  ASSERT_TRUE((*file)->Truncate(3));
  ASSERT_TRUE((*file)->Close());
  EXPECT_EQ(SystemFs().ReadFile(dir / "f").value(), "new");
  // OpenWrite never creates a missing file.
  EXPECT_FALSE(SystemFs().OpenWrite(dir / "absent"));
}

TEST(FsTest, OpenFileReportsItsHardLinks) {
  TempDir dir;
  WriteFileOrDie(dir / "a", "x");
  auto file = SystemFs().OpenRead(dir / "a");
  ASSERT_TRUE(file);
  EXPECT_EQ((*file)->Stat()->links, 1u);
  fs::create_hard_link(dir / "a", dir / "b");
  // Stat on the open descriptor sees the link count change after the open.
  EXPECT_EQ((*file)->Stat()->links, 2u);
}

TEST(FsTest, RenameReplacesTheTarget) {
  TempDir dir;
  WriteFileOrDie(dir / "from", "new");
  WriteFileOrDie(dir / "to", "old");
  ASSERT_TRUE(SystemFs().Rename(dir / "from", dir / "to"));
  EXPECT_EQ(SystemFs().ReadFile(dir / "to").value(), "new");
  // The source went away with the first rename, and its folder exists, so the error is not-found
  // and names the source path.
  auto missing = SystemFs().Rename(dir / "from", dir / "to");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(IsNotFound(missing.error()));
  EXPECT_THAT(missing.error().Text(), HasSubstr((dir / "from").string()));
}

TEST(FsTest, MkdirAllCreatesParentsWithModeAndRemoveDeletesFilesAndEmptyFolders) {
  TempDir dir;
  const fs::path deep = dir / "a" / "b" / "c";
  ASSERT_TRUE(SystemFs().MkdirAll(deep, 0700));
  ASSERT_TRUE(SystemFs().MkdirAll(deep, 0700)) << "an existing folder is fine";
  EXPECT_EQ(SystemFs().Stat(dir / "a")->mode & 0777, 0700u);
  EXPECT_TRUE(SystemFs().Stat(deep)->IsDir());
  WriteFileOrDie(dir / "file", "x");
  // An existing file at the path gives an ENOTDIR error.
  EXPECT_FALSE(SystemFs().MkdirAll(dir / "file", 0755));

  ASSERT_TRUE(SystemFs().Remove(dir / "file"));
  // unlink on the folder fails with EISDIR, and the rmdir fallback removes it.
  ASSERT_TRUE(SystemFs().Remove(deep));
  EXPECT_FALSE(fs::exists(deep));
  auto gone = SystemFs().Remove(dir / "file");
  ASSERT_FALSE(gone);
  // The folder is there, so the kind is a missing file, not a missing path.
  EXPECT_EQ(KindOf(gone.error()), FsErrorKind::kFileNotFound);
  // rmdir fails on the non-empty folder and its error is returned.
  EXPECT_FALSE(SystemFs().Remove(dir / "a")) << "a folder that is not empty stays";
}

TEST(FsTest, ChmodFollowsLinks) {
  TempDir dir;
  WriteFileOrDie(dir / "file", "x");
  fs::create_symlink("file", dir / "link");
  ASSERT_TRUE(SystemFs().Chmod(dir / "link", 0640));
  // The link was followed, so the target's mode changed.
  EXPECT_EQ(SystemFs().Stat(dir / "file")->mode, 0640u);
}

TEST(FsTest, ReadDirListsNamesWithTheirOwnInformation) {
  TempDir dir;
  WriteFileOrDie(dir / "file", "abc");
  fs::create_directory(dir / "sub");
  fs::create_symlink("nowhere", dir / "link");
  auto entries = SystemFs().ReadDir(dir.path());
  ASSERT_TRUE(entries);
  std::vector<std::string> names;
  for (const DirEntry& e : *entries) {
    names.push_back(e.name);
    // Every entry carries its own information; the link reports itself as a symlink although its
    // target "nowhere" is missing.
    ASSERT_TRUE(e.info) << e.name;
    if (e.name == "file") {
      EXPECT_EQ(e.info->size, 3);
    } else if (e.name == "link") {
      EXPECT_TRUE(e.info->IsSymlink());
    } else {
      EXPECT_TRUE(e.info->IsDir());
    }
  }
  EXPECT_THAT(names, UnorderedElementsAre("file", "sub", "link"));
  const auto modTime = SystemFs().Stat(dir / "file")->modTime;
  // A time within a minute of now shows the seconds and nanoseconds were converted onto the real
  // clock.
  EXPECT_LT(std::chrono::abs(modTime - std::chrono::system_clock::now()), std::chrono::minutes(1));
  EXPECT_FALSE(SystemFs().ReadDir(dir / "absent"));
  EXPECT_THAT(SystemFs().ReadDirNames(dir.path()).value(),
              UnorderedElementsAre("file", "sub", "link"));
  EXPECT_FALSE(SystemFs().ReadDirNames(dir / "absent"));
}

TEST(FsTest, ReadFileReadsLargeFilesWhole) {
  TempDir dir;
  // The odd length makes sure no byte is lost or added at the end of the file.
  const std::string big(300 * 1024 + 7, 'q');
  WriteFileOrDie(dir / "big", big);
  EXPECT_EQ(SystemFs().ReadFile(dir / "big").value(), big);
  EXPECT_EQ(SystemFs().ReadFile(dir / "big").value().size(), big.size());
}

TEST(ScopedFileSystemTest, OverridesNestAndRestore) {
  fake::FaultyFileSystem outer, inner;
  // With no override in force, Fs() is the system file system.
  EXPECT_EQ(&Fs(), &SystemFileSystem());
  {
    ScopedFileSystem a(outer);
    (void)Fs().Stat("x");
    {
      ScopedFileSystem b(inner);
      (void)Fs().Stat("x");
    }
    (void)Fs().Stat("x");
  }
  EXPECT_EQ(&Fs(), &SystemFileSystem());
  // Each scope restores the one before it: outer saw the Stat calls before and after the inner
  // scope, and inner saw only the one made inside it.
  EXPECT_EQ(outer.Calls(fake::Op::kStat), 2);
  EXPECT_EQ(inner.Calls(fake::Op::kStat), 1);
}

}  // namespace
}  // namespace quorvex::platform

namespace quorvex::platform {
namespace {

TEST(FsTest, SetTimesSetsBothTimesToTheNanosecond) {
  TempDir dir;
  WriteFileOrDie(dir / "f", "x");
  // The 7 ns must survive the conversion through Timespec and back.
  const core::TimePoint access{std::chrono::seconds(1'600'000'000) + std::chrono::nanoseconds(7)};
  const core::TimePoint modification{std::chrono::seconds(1'700'000'000) +
                                     std::chrono::nanoseconds(123'456'789)};
  ASSERT_TRUE(SystemFileSystem().SetTimes(dir / "f", access, modification));
  // The exact comparison shows no precision is lost in either direction.
  EXPECT_EQ(SystemFileSystem().Stat(dir / "f")->modTime, modification);
  struct stat st;
  ASSERT_EQ(::stat((dir / "f").c_str(), &st), 0);
  EXPECT_EQ(st.st_atim.tv_sec, 1'600'000'000);
  EXPECT_EQ(st.st_atim.tv_nsec, 7);
  // The folder exists, so a missing file gives not-found.
  EXPECT_TRUE(IsNotFound(SystemFileSystem().SetTimes(dir / "missing", access, access).error()));
}

TEST(WalkTest, VisitsInNameOrderAndNeverFollowsLinks) {
  TempDir dir;
  WriteFileOrDie(dir / "tree/b/2", "");
  WriteFileOrDie(dir / "tree/a", "");
  WriteFileOrDie(dir / "tree/c/1", "");
  WriteFileOrDie(dir / "outside/secret", "");
  // The link inside the tree points at a folder outside it.
  fs::create_directory_symlink(dir / "outside", dir / "tree/b/linked");
  std::vector<std::string> seen;
  ASSERT_TRUE(Walk(SystemFileSystem(), dir / "tree", [&](const fs::path& p, const FileInfo& info) {
    seen.push_back(p.lexically_relative(dir / "tree").string() + (info.IsSymlink() ? "@" : ""));
    return core::Ok();
  }));
  // Only non-folder entries reach the callback, in name order. "b/linked" is reported as a symlink
  // and not entered, so outside/secret never shows up.
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b/2", "b/linked@", "c/1"}));

  const core::Error stop("stop");
  int visits = 0;
  auto stopped = Walk(SystemFileSystem(), dir / "tree", [&](const fs::path&, const FileInfo&) {
    ++visits;
    // The first error from the callback ends the walk and is returned as the walk's result.
    return core::Status(std::unexpected(stop));
  });
  EXPECT_TRUE(!stopped && stopped.error().Is(stop) && visits == 1);
  // A missing root makes the walk itself fail.
  EXPECT_FALSE(Walk(SystemFileSystem(), dir / "missing", [](auto&, auto&) { return core::Ok(); }));
}

}  // namespace
}  // namespace quorvex::platform
