/*
 * Tests the edit file layer on a real temporary folder, with file-system calls going through a
 * fault-injecting fake installed for each test, so a test can make a chosen operation fail, watch
 * calls as they happen and count them. The read cache is reset before and after every test, so
 * Read never returns bytes cached by another test. Tests cover Read and TrimBOM with byte-order
 * marks, WriteAtomic's rename and in-place paths, permission bits, link resolution by Target,
 * Remove, and Atomically's put-back rules. RunPutBackCases drives those rules from a table, each
 * case in a fresh folder.
 */
#include "edit/file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "core/path.h"
#include "filememo/filememo.h"
#include "platform/fake/fs.h"
#include "steady/steady.h"
#include "testsupport/fifo.h"
#include "testsupport/temp_dir.h"

namespace quorvex::edit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::FsErrorKind;
using platform::fake::Fault;
using platform::fake::InFolder;
using platform::fake::NameEndsWith;
using platform::fake::Op;
using platform::fake::PathIs;
using ::testing::AllOf;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using ::testing::Truly;
using testsupport::ReadFileOrDie;
using testsupport::TempDir;
using testsupport::WriteFileOrDie;

// A std::string copy of the mark, because the cases join it with `+`, which std::string_view does
// not offer.
const std::string kMark(kBOM);

// Compared against Kept(mode) rather than raw bits, since the system may not keep every bit that
// was asked for.
fs::perms Perms(const fs::path& path) { return fs::status(path).permissions(); }
// What a file given `mode` reports on this system.
fs::perms Kept(std::uint32_t mode) { return fs::perms(platform::KeptMode(mode)); }
// The file's hard links and modification time as the system's file layer sees them: MinGW's
// std::filesystem counts one link for every file and keeps a time it sets to the second only.
std::uint64_t LinkCount(const fs::path& path) {
  // value() throws when the stat fails, so a test that calls this on a missing file stops there.
  return platform::SystemFileSystem().Stat(path).value().links;
}
core::TimePoint ModTime(const fs::path& path) {
  return platform::SystemFileSystem().Stat(path).value().modTime;
}

// Each test gets its own temporary folder, a fault-free fake file system until it injects faults,
// and sleeps that return at once.
class FileTest : public ::testing::Test {
 protected:
  // A Read in one test must not be answered from what the cache holds from another.
  void SetUp() override { filememo::Reset(); }
  void TearDown() override { filememo::Reset(); }

  // The names in the folder, sorted.
  std::vector<std::string> Names(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // The names in the test's own folder.
  std::vector<std::string> Names() const { return Names(dir_.path()); }

  // A chain of `links` symbolic links ending at `end`; returns its first link.
  fs::path Chain(int links, const std::string& end) {
    std::string next = end;
    for (int i = links; i >= 1; --i) {
      const std::string name = "link" + std::to_string(i);
      fs::create_symlink(core::PathFromUtf8(next), dir_ / name);
      next = name;
    }
    return dir_ / next;
  }

  // Every path a test makes lives here.
  TempDir dir_;
  // Declared before scopedFs_ so it already exists when scopedFs_ is built from it: members are
  // built in declaration order.
  platform::fake::FaultyFileSystem faulty_;
  platform::ScopedFileSystem scopedFs_{faulty_};
  // Any waiting done through steady returns at once, so retries add no time to the tests.
  steady::ScopedSleep noWaits_{[](core::Duration) {}};
};

// Each case writes its file unless the content is nothing, then checks Read's result: a missing
// file gives no value, an empty file gives an empty string, and only a leading mark is dropped.
TEST_F(FileTest, ReadTellsMissingFromEmptyAndDropsTheMark) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nothing: no file
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"missing", std::nullopt, std::nullopt},
      {"empty", "", ""},
      {"only a mark", kMark, ""},
      {"with a mark", kMark + "{\"a\":1}", "{\"a\":1}"},
      {"a mark further on stays", "x" + kMark, "x" + kMark},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir_ / c.name;
    if (c.content) WriteFileOrDie(path, *c.content);
    auto got = Read(path);
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(*got, c.want);
  }
  // A missing parent folder is still a missing file, not an error.
  auto inMissingFolder = Read(dir_ / "no" / "such.json");
  ASSERT_TRUE(inMissingFolder);
  EXPECT_FALSE(inMissingFolder->has_value());
}

TEST_F(FileTest, ReadGivesACopyAndReturnsOtherErrors) {
  const fs::path path = dir_ / "a.json";
  WriteFileOrDie(path, "{}");
  auto first = Read(path);
  ASSERT_TRUE(first && *first);
  (*first)->append("changed by the caller");
  EXPECT_EQ(Read(path).value(), "{}");

  // Any error other than absence is returned; here the stat is refused.
  faulty_.Inject({.op = Op::kStat, .path = PathIs(path), .kind = FsErrorKind::kAccessDenied});
  auto denied = Read(path);
  ASSERT_FALSE(denied);
  EXPECT_TRUE(platform::IsAccessDenied(denied.error()));
}

// A FIFO where the file should be: reading it would wait for a writer that never comes, and
// replacing it would take the user's FIFO away. Both are refused at once, naming the file.
TEST_F(FileTest, AFifoWhereTheFileShouldBeIsNeitherReadNorReplaced) {
  const fs::path path = dir_ / "config.toml";
  // Systems that cannot make a FIFO skip the test rather than fail it.
  if (!testsupport::MakeFifo(path)) GTEST_SKIP() << "no FIFOs on this system";
  auto read = Read(path);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().Text(), "open " + path.string() + ": not a regular file");
  // One open only: the refusal comes at once, with no retry that would wait on the FIFO.
  EXPECT_EQ(faulty_.Calls(Op::kOpenRead, path), 1) << "not tried again";

  auto written = WriteAtomic(path, "model = 1\n");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().Text(), "write " + path.string() + ": not a regular file");
  // The FIFO is still there and no sibling was left beside it.
  EXPECT_EQ(fs::status(path).type(), fs::file_type::fifo);
  EXPECT_THAT(Names(), ElementsAre("config.toml"));
}

TEST_F(FileTest, TrimBOM) {
  // Only one leading mark is removed; a second mark stays in the data.
  EXPECT_EQ(TrimBOM(kMark + "x"), "x");
  EXPECT_EQ(TrimBOM(kMark + kMark), kMark);
  // A mark cut short is not a mark and stays, as does empty input.
  EXPECT_EQ(TrimBOM("\xEF\xBB"), "\xEF\xBB");
  EXPECT_EQ(TrimBOM(""), "");
}

TEST_F(FileTest, EqualContentIsNotWritten) {
  const fs::path path = dir_ / "a.json";
  WriteFileOrDie(path, "{}");
  // Floored to the second and set an hour back, so a system that keeps seconds only still reports
  // exactly this time, and any rewrite would show as a later time.
  const auto old = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now() - 1h);
  ASSERT_TRUE(platform::SystemFileSystem().SetTimes(path, old, old));
  ASSERT_EQ(ModTime(path), old);
  ASSERT_TRUE(WriteAtomic(path, "{}"));
  EXPECT_EQ(ModTime(path), old);
  // No exclusive create means no sibling file was even started.
  EXPECT_EQ(faulty_.Calls(Op::kCreateExclusive), 0);
  EXPECT_THAT(Names(), ElementsAre("a.json"));
}

// Bits asked for replace the file's own (as far as the system keeps them); access is taken away
// before the new content is there, also for a file rewritten in place because it has another name.
TEST_F(FileTest, AModeAskedForIsTheFilesFromItsNewContentOn) {
  // The two files differ only in that the second gets another hard link, which sends its write
  // down the in-place path.
  const fs::path plain = dir_ / "config.toml";
  const fs::path linked = dir_ / "shared.toml";
  for (const fs::path& p : {plain, linked}) {
    WriteFileOrDie(p, "old\n");
    fs::permissions(p, fs::perms(0644));
  }
  fs::create_hard_link(linked, dir_ / "other-name.toml");
  std::vector<std::uint32_t> modesAtWrite;
  // At each rename, and at each write to the linked file, the hook records the mode of the path
  // that the call is given: the bits present when the new content becomes visible.
  faulty_.OnCall([&](Op op, const fs::path& path) {
    if (op == Op::kRename || (op == Op::kWrite && path == linked)) {
      modesAtWrite.push_back(testsupport::ModeOf(path));
    }
  });
  for (const fs::path& p : {plain, linked}) {
    SCOPED_TRACE(p.filename().string());
    ASSERT_TRUE(WriteAtomic(p, "key = \"sk-secret\"\n", {.mode = 0600}));
    EXPECT_EQ(testsupport::ModeOf(p), platform::KeptMode(0600));
    EXPECT_EQ(ReadFileOrDie(p), "key = \"sk-secret\"\n");
  }
  // Unhooked before the checks so later calls add nothing to modesAtWrite.
  faulty_.OnCall(nullptr);
  EXPECT_THAT(modesAtWrite, ::testing::Each(platform::KeptMode(0600)));
  // Without this, Each would also pass on an empty list, where no rename or write was seen at all.
  EXPECT_FALSE(modesAtWrite.empty());
  // The same content with other bits only changes the bits.
  ASSERT_TRUE(WriteAtomic(plain, "key = \"sk-secret\"\n", {.mode = 0644}));
  EXPECT_EQ(testsupport::ModeOf(plain), platform::KeptMode(0644));
}

TEST_F(FileTest, TheFilesMarkIsKept) {
  struct Case {
    const char* name;
    std::string before;
    std::string data;
    std::string after;
  };
  // A mark the file had is kept on top of the new text but never doubled; an empty text gets no
  // mark; text that is equal once the mark is set aside is not rewritten.
  const Case cases[] = {
      {"kept", kMark + "old", "new", kMark + "new"},
      {"not doubled", kMark + "old", kMark + "new", kMark + "new"},
      {"empty content has none", kMark + "old", "", ""},
      {"none added", "old", "new", "new"},
      {"a mark of the caller", "old", kMark + "new", kMark + "new"},
      {"equal after the mark: nothing written", kMark + "same", "same", kMark + "same"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir_ / "f.json";
    WriteFileOrDie(path, c.before);
    ASSERT_TRUE(WriteAtomic(path, c.data));
    EXPECT_EQ(ReadFileOrDie(path), c.after);
    // The same text in two pieces, split anywhere, a caller's mark too.
    for (std::size_t at = 0; at <= c.data.size(); ++at) {
      WriteFileOrDie(path, c.before);
      const std::string_view data = c.data;
      const std::string_view pieces[] = {data.substr(0, at), data.substr(at)};
      ASSERT_TRUE(WriteAtomic(path, pieces));
      EXPECT_EQ(ReadFileOrDie(path), c.after) << "split at " << at;
    }
  }
}

// Pieces larger than a read of the file, compared and written across their edges.
TEST_F(FileTest, PiecesAreWrittenAsTheirJoinedText) {
  // Each piece is larger than one read of the file, so the comparison and the write both cross
  // buffer edges.
  const std::string big(100 * 1024, 'x');
  const std::string old = big + "old" + big;
  // Joined, these are as long as `old` and differ only in the three middle bytes, so a size check
  // alone cannot tell them apart.
  const std::string_view changed[] = {std::string_view(big), "new", std::string_view(big)};
  // Joined, these equal `old` exactly, split at byte 70000 inside the first run of x's.
  const std::string_view same[] = {std::string_view(big).substr(0, 70000),
                                   std::string_view(old).substr(70000)};
  const fs::path path = dir_ / "a.json";

  WriteFileOrDie(path, old);
  ASSERT_TRUE(WriteAtomic(path, same));
  // A sibling is made only when content is written, so none made means the equal text was
  // recognised across the split.
  EXPECT_EQ(faulty_.Calls(Op::kCreateExclusive), 0) << "equal content is not written";
  ASSERT_TRUE(WriteAtomic(path, changed));
  EXPECT_EQ(ReadFileOrDie(path), big + "new" + big) << "same size, other bytes";

  // The second half repeats the change with a hard link, so the pieces go down the in-place path.
  WriteFileOrDie(path, old);
  fs::create_hard_link(path, dir_ / "b.json");
  ASSERT_TRUE(WriteAtomic(path, changed));
  EXPECT_EQ(ReadFileOrDie(dir_ / "b.json"), big + "new" + big) << "rewritten in place";
  EXPECT_THAT(Names(), ElementsAre("a.json", "b.json"));
}

TEST_F(FileTest, NewFilesGetFoldersAndTheChosenMode) {
  const fs::path plain = dir_ / "a" / "b" / "config.json";
  // Folders a and b do not exist yet and are made on the way.
  ASSERT_TRUE(WriteAtomic(plain, "{}"));
  EXPECT_EQ(ReadFileOrDie(plain), "{}");
  EXPECT_EQ(Perms(plain), Kept(0644));
  // The made folder must at least give its owner full access.
  EXPECT_EQ(Perms(dir_ / "a") & fs::perms::owner_all, fs::perms::owner_all);

  const fs::path secret = dir_ / "c" / ".credentials.yaml";
  // A new file takes newFileMode.
  ASSERT_TRUE(WriteAtomic(secret, "key: k", WriteOptions{.newFileMode = 0600}));
  EXPECT_EQ(Perms(secret), Kept(0600));
}

TEST_F(FileTest, AnExistingFileKeepsItsMode) {
  const fs::path path = dir_ / "auth.json";
  WriteFileOrDie(path, "old");
  fs::permissions(path, fs::perms(0600));
  // An existing file keeps its own 0600 even when newFileMode asks for 0644.
  ASSERT_TRUE(WriteAtomic(path, "new", WriteOptions{.newFileMode = 0644}));
  EXPECT_EQ(Perms(path), Kept(0600));
  // Bits changed from outside are kept the same way, with default options too.
  fs::permissions(path, fs::perms(0640));
  ASSERT_TRUE(WriteAtomic(path, "newer"));
  EXPECT_EQ(Perms(path), Kept(0640));
}

TEST_F(FileTest, TheSiblingIsPrivateUntilItIsComplete) {
  const fs::path path = dir_ / "settings.json";
  WriteFileOrDie(path, "old");
  std::vector<std::uint32_t> modesWhileWriting;
  faulty_.OnCall([&](Op op, const fs::path& p) {
    // The bits of each path the write goes to, taken at the moment it is written.
    if (op == Op::kWrite) modesWhileWriting.push_back(platform::SystemFileSystem().Stat(p)->mode);
  });
  ASSERT_TRUE(WriteAtomic(path, "{\"token\":\"secret\"}"));
  // One write, made while the sibling is private; the final file still ends with the default 0644.
  EXPECT_THAT(modesWhileWriting, ElementsAre(platform::KeptMode(0600)));
  EXPECT_EQ(Perms(path), Kept(0644));
  EXPECT_THAT(Names(), ElementsAre("settings.json"));
}

TEST_F(FileTest, AFailedWriteLeavesTheFileWholeAndNoSibling) {
  // Each operation on the sibling in turn is made to fail; the fault matches only names ending in
  // ".tmp".
  const Op failing[] = {Op::kCreateExclusive, Op::kWrite, Op::kSync,
                        Op::kFileChmod,       Op::kClose, Op::kRename};
  for (Op op : failing) {
    // Op is cast to int so the trace prints it as a number.
    SCOPED_TRACE(static_cast<int>(op));
    const fs::path path = dir_ / "config.toml";
    WriteFileOrDie(path, "old = 1\n");
    faulty_.ClearFaults();
    // Cleared first so a fault left from the previous operation cannot fire instead.
    faulty_.Inject({.op = op, .path = NameEndsWith(".tmp"), .kind = FsErrorKind::kOther});
    auto written = WriteAtomic(path, "new = 2\n");
    ASSERT_FALSE(written);
    EXPECT_EQ(platform::KindOf(written.error()), FsErrorKind::kOther);
    // Whichever step failed, the old content is whole and the sibling is gone.
    EXPECT_EQ(ReadFileOrDie(path), "old = 1\n");
    EXPECT_THAT(Names(), ElementsAre("config.toml"));
  }
}

// Without knowing the existing file's bits the replacement could not keep them, so nothing is
// written.
TEST_F(FileTest, AnExistingFileWhoseModeCannotBeLearnedIsNotReplaced) {
  const fs::path path = dir_ / "auth.json";
  struct Case {
    const char* name;
    std::vector<Fault> faults;
  };
  const std::vector<Case> cases = {
      {"the open file's stat fails",
       {{.op = Op::kFileStat, .path = PathIs(path), .kind = FsErrorKind::kOther}}},
      {"the file cannot be opened, nor a stat be made",
       {{.op = Op::kOpenRead, .path = PathIs(path), .kind = FsErrorKind::kAccessDenied},
        {.op = Op::kStat, .path = PathIs(path), .kind = FsErrorKind::kOther}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileOrDie(path, "old");
    fs::permissions(path, fs::perms(0600));
    for (const Fault& fault : c.faults) faulty_.Inject(fault);
    EXPECT_FALSE(WriteAtomic(path, "new"));
    faulty_.ClearFaults();
    EXPECT_EQ(ReadFileOrDie(path), "old");
    // The file keeps both its content and its private bits.
    EXPECT_EQ(Perms(path), Kept(0600));
  }
}

TEST_F(FileTest, WritingThroughLinksReplacesTheFileAtTheEnd) {
  fs::create_directory(dir_ / "real");
  WriteFileOrDie(dir_ / "real" / "config.json", "old");
  // A relative link target resolves against the link's folder, that is dir_.
  fs::create_symlink("real/config.json", dir_ / "link.json");
  ASSERT_TRUE(WriteAtomic(dir_ / "link.json", "new"));
  // The link itself stays; only the file at its end changes.
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.json"));
  EXPECT_EQ(ReadFileOrDie(dir_ / "real" / "config.json"), "new");

  // A dangling link: the write creates the file where its chain ends.
  fs::create_symlink("real/absent.json", dir_ / "dangling.json");
  ASSERT_TRUE(WriteAtomic(dir_ / "dangling.json", "created"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.json"));
  EXPECT_EQ(ReadFileOrDie(dir_ / "real" / "absent.json"), "created");
}

TEST_F(FileTest, TargetFollowsChainsUpTo254Links) {
  WriteFileOrDie(dir_ / "sub" / "file", "x");
  fs::create_symlink("sub/file", dir_ / "toFile");
  EXPECT_EQ(Target(dir_ / "toFile").value(), fs::canonical(dir_ / "sub" / "file"));
  // A path that is not a link and does not exist is its own target.
  EXPECT_EQ(Target(dir_ / "absent").value(), dir_ / "absent");

  fs::create_symlink(dir_ / "sub" / "gone", dir_ / "absolute");
  EXPECT_EQ(Target(dir_ / "absolute").value(), dir_ / "sub" / "gone");
  fs::create_symlink("../x/y", dir_ / "sub" / "relative");
  // A relative target is joined to the link's folder as it stands, without removing "..".
  EXPECT_EQ(Target(dir_ / "sub" / "relative").value(), dir_ / "sub" / "../x/y")
      << "a relative target is joined to the link's folder, uncleaned";

  // 254 links is the longest chain that still resolves.
  const fs::path longest = Chain(254, "missing");
  EXPECT_EQ(Target(longest).value(), dir_ / "missing");
}

TEST_F(FileTest, AChainOf255LinksIsTooLong) {
  const fs::path first = Chain(255, "missing");
  auto target = Target(first);
  ASSERT_FALSE(target);
  // The error names the chain's first link.
  EXPECT_EQ(target.error().Text(), first.string() + ": too many links");

  // Two links pointing at each other never end, and fail the same way.
  fs::create_symlink("loopB", dir_ / "loopA");
  fs::create_symlink("loopA", dir_ / "loopB");
  auto loop = Target(dir_ / "loopA");
  ASSERT_FALSE(loop);
  EXPECT_THAT(loop.error().Text(), HasSubstr("too many links"));
  // The write stops too, with nothing to write to.
  EXPECT_FALSE(WriteAtomic(dir_ / "loopA", "x"));
}

TEST_F(FileTest, AFailedLinkReadIsReturned) {
  fs::create_symlink("missing", dir_ / "link");
  // The fault has no path, so any link read fails.
  faulty_.Inject({.op = Op::kReadLink, .kind = FsErrorKind::kOther});
  EXPECT_FALSE(Target(dir_ / "link"));
  EXPECT_FALSE(WriteAtomic(dir_ / "link", "x"));
  // The write stops before anything is made where the link points.
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(FileTest, IsLink) {
  WriteFileOrDie(dir_ / "file", "x");
  fs::create_symlink("file", dir_ / "link");
  fs::create_symlink("nowhere", dir_ / "dangling");
  EXPECT_TRUE(IsLink(dir_ / "link"));
  // A dangling link counts as a link, because the path is not followed.
  EXPECT_TRUE(IsLink(dir_ / "dangling"));
  EXPECT_FALSE(IsLink(dir_ / "file"));
  // A missing path gives false, not an error.
  EXPECT_FALSE(IsLink(dir_ / "absent"));
}

TEST_F(FileTest, AHardLinkedFileIsRewrittenInPlace) {
  WriteFileOrDie(dir_ / "a.json", "old content");
  fs::create_hard_link(dir_ / "a.json", dir_ / "b.json");
  // Set through a.json; b.json names the same file, so it must show the same bits after the write.
  fs::permissions(dir_ / "a.json", fs::perms(0600));
  ASSERT_TRUE(WriteAtomic(dir_ / "a.json", "new"));
  EXPECT_EQ(ReadFileOrDie(dir_ / "a.json"), "new");
  EXPECT_EQ(ReadFileOrDie(dir_ / "b.json"), "new");
  // Still two names on one file: it was rewritten in place, not replaced.
  EXPECT_EQ(LinkCount(dir_ / "a.json"), 2u);
  EXPECT_EQ(Perms(dir_ / "b.json"), Kept(0600));
  EXPECT_THAT(Names(), ElementsAre("a.json", "b.json"));
}

TEST_F(FileTest, AHardLinkedFileThatMayNotBeWrittenIsReplaced) {
  WriteFileOrDie(dir_ / "a.json", "old");
  fs::create_hard_link(dir_ / "a.json", dir_ / "b.json");
  // When the file may not be opened for writing, WriteAtomic falls back to a rename.
  faulty_.Inject({.op = Op::kOpenWrite, .kind = FsErrorKind::kAccessDenied});
  ASSERT_TRUE(WriteAtomic(dir_ / "a.json", "new"));
  EXPECT_EQ(ReadFileOrDie(dir_ / "a.json"), "new");
  // The rename gave a.json a new file, so b.json keeps the old one by itself.
  EXPECT_EQ(ReadFileOrDie(dir_ / "b.json"), "old");

  faulty_.ClearFaults();
  // c.json shares a.json's file, which holds "new" now.
  fs::create_hard_link(dir_ / "a.json", dir_ / "c.json");
  faulty_.Inject({.op = Op::kOpenWrite, .kind = FsErrorKind::kOther});
  // Any other kind of open failure is returned, with no fallback.
  EXPECT_FALSE(WriteAtomic(dir_ / "a.json", "newer")) << "only a refusal falls back";
  EXPECT_EQ(ReadFileOrDie(dir_ / "c.json"), "new");
}

TEST_F(FileTest, AFailedInPlaceRewriteNamesTheSafetyCopy) {
  WriteFileOrDie(dir_ / "a.json", "old content");
  fs::create_hard_link(dir_ / "a.json", dir_ / "b.json");
  // The truncate fails after the safety copy is already written.
  faulty_.Inject(
      {.op = Op::kTruncate, .path = PathIs(dir_ / "a.json"), .kind = FsErrorKind::kOther});
  auto written = WriteAtomic(dir_ / "a.json", "new");
  ASSERT_FALSE(written);
  EXPECT_EQ(platform::KindOf(written.error()), FsErrorKind::kOther);
  const auto names = Names();
  ASSERT_EQ(names.size(), 3u);
  // names[0] is the copy: its leading '.' sorts before the letters of a.json and b.json.
  const fs::path copy = dir_ / names[0];
  // Matchers rather than a regular expression: GoogleTest's own on Windows has no classes.
  const std::string name = copy.filename().string();
  ASSERT_THAT(name, AllOf(StartsWith(".a.json."), EndsWith(".tmp")));
  // 8 is the length of ".a.json." and 12 adds the 4 of ".tmp", so what is left is the middle,
  // which must be one or more digits.
  EXPECT_THAT(name.substr(8, name.size() - 12),
              AllOf(Not(IsEmpty()), Each(Truly([](char c) { return c >= '0' && c <= '9'; }))));
  // The error tells where the new text can be found.
  EXPECT_THAT(written.error().Text(), HasSubstr("; the new text is kept in " + copy.string()));
  EXPECT_EQ(ReadFileOrDie(copy), "new");
  // The copy keeps the private bits it was made with.
  EXPECT_EQ(Perms(copy), Kept(0600));
}

TEST_F(FileTest, AFailedSafetyCopyLeavesTheHardLinkedFileAlone) {
  WriteFileOrDie(dir_ / "a.json", "old");
  fs::create_hard_link(dir_ / "a.json", dir_ / "b.json");
  // The safety copy fails before the file is touched, so b.json keeps the old content and no copy
  // is left behind.
  faulty_.Inject({.op = Op::kSync, .path = NameEndsWith(".tmp"), .kind = FsErrorKind::kOther});
  EXPECT_FALSE(WriteAtomic(dir_ / "a.json", "new"));
  EXPECT_EQ(ReadFileOrDie(dir_ / "b.json"), "old");
  EXPECT_THAT(Names(), ElementsAre("a.json", "b.json"));
}

TEST_F(FileTest, ASuccessfulWriteSweepsOldSiblings) {
  const fs::path path = dir_ / "config.json";
  WriteFileOrDie(path, "old");
  // Three leftover siblings; two are set eleven minutes back below, and the third keeps its fresh
  // time.
  for (const char* name : {".config.json.1.tmp", ".config.json.2", ".config.json.3.tmp"}) {
    WriteFileOrDie(dir_ / name, "left behind");
  }
  const auto old = fs::file_time_type::clock::now() - 11min;
  fs::last_write_time(dir_ / ".config.json.1.tmp", old);
  fs::last_write_time(dir_ / ".config.json.2", old);
  ASSERT_TRUE(WriteAtomic(path, "new"));
  // Only the two set back are removed, whatever their suffix; the fresh one stays.
  EXPECT_THAT(Names(), ElementsAre(".config.json.3.tmp", "config.json"));
}

TEST_F(FileTest, RemoveDeletesPlainFilesAndEmptiesHardLinkedOnes) {
  WriteFileOrDie(dir_ / "plain", "x");
  ASSERT_TRUE(Remove(dir_ / "plain"));
  EXPECT_FALSE(fs::exists(dir_ / "plain"));
  // Removing a missing file reports not-found.
  auto missing = Remove(dir_ / "plain");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(platform::IsNotFound(missing.error()));
  fs::create_directory(dir_ / "folder");
  // A folder has more than one link of its own, yet is removed like a plain file.
  ASSERT_TRUE(Remove(dir_ / "folder")) << "a folder's link count is not a hard link";
  EXPECT_FALSE(fs::exists(dir_ / "folder"));

  WriteFileOrDie(dir_ / "hard1", "content");
  fs::create_hard_link(dir_ / "hard1", dir_ / "hard2");
  ASSERT_TRUE(Remove(dir_ / "hard1"));
  EXPECT_EQ(ReadFileOrDie(dir_ / "hard2"), "");
  // The file is emptied and both names stay.
  EXPECT_EQ(LinkCount(dir_ / "hard2"), 2u);
}

TEST_F(FileTest, RemoveEmptiesWhatASymbolicLinkLeadsTo) {
  WriteFileOrDie(dir_ / "shared", kMark + "content");
  fs::create_symlink("shared", dir_ / "link");
  ASSERT_TRUE(Remove(dir_ / "link"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
  // Emptied completely: the mark the file had is not kept.
  EXPECT_EQ(ReadFileOrDie(dir_ / "shared"), "") << "emptied, without a mark";

  fs::create_symlink("nowhere", dir_ / "dangling");
  // A dangling link is left, and nothing is made where it points.
  ASSERT_TRUE(Remove(dir_ / "dangling"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "dangling"));
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
}

TEST_F(FileTest, AtomicallyPutsEveryFileBackWhenFnFails) {
  const core::Error fnFailed("file changed since preview");
  WriteFileOrDie(dir_ / "a.json", "a old");
  WriteFileOrDie(dir_ / "b.toml", kMark + "b old");
  fs::permissions(dir_ / "b.toml", fs::perms(0600));
  const fs::path created = dir_ / "new" / "c.yaml";

  // fn rewrites one file, removes another, creates a third in a folder that is missing, and then
  // fails.
  auto result = Atomically(
      [&]() -> core::Status {
        if (auto s = WriteAtomic(dir_ / "a.json", "a new"); !s) return s;
        if (auto s = Remove(dir_ / "b.toml"); !s) return s;
        if (auto s = WriteAtomic(created, "c new"); !s) return s;
        return std::unexpected(fnFailed);
      },
      {{dir_ / "a.json", "a new"}, {dir_ / "b.toml", std::nullopt}, {created, "c new"}});
  ASSERT_FALSE(result);
  // When every file is put back, the error is exactly fn's, with nothing joined.
  EXPECT_EQ(result.error().Text(), fnFailed.Text());
  EXPECT_TRUE(result.error().Is(fnFailed));
  EXPECT_EQ(ReadFileOrDie(dir_ / "a.json"), "a old");
  // The mark and the private bits are back as well.
  EXPECT_EQ(ReadFileOrDie(dir_ / "b.toml"), kMark + "b old");
  EXPECT_EQ(Perms(dir_ / "b.toml"), Kept(0600));
  // The created file is removed again.
  EXPECT_FALSE(fs::exists(created));
}

TEST_F(FileTest, AtomicallyRestoresTheExactBytes) {
  WriteFileOrDie(dir_ / "a.json", "{}");
  const std::string marked = kMark + "{\"x\":1}";
  // fn writes the raw bytes itself, mark included, and the plan names those same bytes, so the
  // file holds what fn left.
  auto result = Atomically(
      [&]() -> core::Status {
        WriteFileOrDie(dir_ / "a.json", marked);
        return std::unexpected(core::Error("failed"));
      },
      {{dir_ / "a.json", marked}});
  ASSERT_FALSE(result);
  // The old bytes are restored as they were; the mark the file held while it was written is not
  // carried over.
  EXPECT_EQ(ReadFileOrDie(dir_ / "a.json"), "{}") << "no mark added on the way back";
}

TEST_F(FileTest, AtomicallyDoesNothingWhenFnSucceedsAndLeavesUnrecordedPathsAlone) {
  WriteFileOrDie(dir_ / "a.json", "old");
  // On success, nothing is put back.
  ASSERT_TRUE(
      Atomically([&] { return WriteAtomic(dir_ / "a.json", "new"); }, {{dir_ / "a.json", "new"}}));
  EXPECT_EQ(ReadFileOrDie(dir_ / "a.json"), "new");

  fs::create_directory(dir_ / "folder");
  // The path was a folder before, so there is nothing to put back; the file fn made there stays.
  auto result = Atomically(
      [&]() -> core::Status {
        fs::remove(dir_ / "folder");
        WriteFileOrDie(dir_ / "folder", "now a file");
        return std::unexpected(core::Error("failed"));
      },
      {{dir_ / "folder", "now a file"}});
  ASSERT_FALSE(result);
  EXPECT_EQ(ReadFileOrDie(dir_ / "folder"), "now a file") << "a folder is not recorded";
}

TEST_F(FileTest, AtomicallyRemovesWhatAWriteThroughALinkCreated) {
  fs::create_symlink("real.json", dir_ / "link.json");
  // Written through a link that points at nothing, the write makes real.json.
  auto result = Atomically(
      [&]() -> core::Status {
        if (auto s = WriteAtomic(dir_ / "link.json", "{}"); !s) return s;
        return std::unexpected(core::Error("failed"));
      },
      {{dir_ / "link.json", "{}"}});
  ASSERT_FALSE(result);
  // Putting back removes the file that was made and keeps the link.
  EXPECT_FALSE(fs::exists(dir_ / "real.json"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.json"));
}

TEST_F(FileTest, AtomicallyJoinsFailuresToPutBack) {
  const core::Error fnFailed("file changed since preview");
  WriteFileOrDie(dir_ / "a.json", "a old");
  WriteFileOrDie(dir_ / "b.json", "b old");
  const fs::path created = dir_ / "c.json";
  // fn writes all three files; only a.json and c.json are listed.
  auto result = Atomically(
      [&]() -> core::Status {
        for (const char* name : {"a.json", "b.json", "c.json"}) {
          if (auto s = WriteAtomic(dir_ / name, "new"); !s) return s;
        }
        // From here on, writing a.json and deleting c.json fail.
        faulty_.Inject(
            {.op = Op::kWrite, .path = InFolder(dir_.path()), .kind = FsErrorKind::kOther});
        faulty_.Inject({.op = Op::kRemove, .path = PathIs(created), .kind = FsErrorKind::kOther});
        return std::unexpected(fnFailed);
      },
      {{dir_ / "a.json", "new"}, {created, "new"}});
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().Is(fnFailed));
  const std::string text = result.error().Text();
  // fn's error comes first, then one line for each file that could not be put back, naming the
  // failing step.
  EXPECT_THAT(text, ::testing::StartsWith(fnFailed.Text() + "\n"));
  EXPECT_THAT(text, HasSubstr("\nput " + (dir_ / "a.json").string() + " back: write "));
  EXPECT_THAT(text, HasSubstr("\nput " + created.string() + " back: remove "));
  // b.json was written by fn too, but it is not listed.
  EXPECT_EQ(ReadFileOrDie(dir_ / "b.json"), "new") << "not listed, not touched";
}

// What someone else does to a file once Atomically's `fn` wrote it.
using Meanwhile = std::function<void(const fs::path&)>;

// A case of Atomically whose `fn` writes the file (WriteAtomic or Remove, through a link
// when `linked`) and then fails: what the file holds after, and whether it was named.
struct PutBackCase {
  std::string name;
  std::string before;
  // What `fn` writes; none for a removal.
  std::optional<std::string> planned;
  bool linked = false;
  // By default, nobody touches the file between fn's write and its failure.
  Meanwhile meanwhile = [](const fs::path&) {};
  // The file's content after; none when it is missing.
  std::optional<std::string> after;
  // Whether the error names the file as changed and left.
  bool named = false;
};

void RunPutBackCases(const std::vector<PutBackCase>& cases) {
  for (const PutBackCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder for each case, so no case sees another's files.
    TempDir dir;
    const fs::path real = dir / "real.json";
    // Through a link, fn writes via link.json, while the checks look at real.json.
    const fs::path path = c.linked ? dir / "link.json" : real;
    WriteFileOrDie(real, c.before);
    if (c.linked) fs::create_symlink("real.json", path);
    auto result = Atomically(
        [&]() -> core::Status {
          // A case with no planned text removes the file instead.
          auto written = c.planned ? WriteAtomic(path, *c.planned) : Remove(path);
          if (!written) return written;
          // Someone else acts on the real file after fn's write and before fn fails.
          c.meanwhile(real);
          return std::unexpected(core::Error("failed"));
        },
        {{path, c.planned}});
    ASSERT_FALSE(result);
    EXPECT_EQ(fs::exists(real) ? std::optional(ReadFileOrDie(real)) : std::nullopt, c.after);
    // The wording used when a changed file is left and named.
    const std::string named = real.string() + " changed after it was written: left as it is";
    EXPECT_EQ(result.error().Text().find(named) != std::string::npos, c.named)
        << result.error().Text();
    // The link, if any, is still a link after the put-back.
    EXPECT_EQ(fs::is_symlink(path), c.linked);
  }
}

// A file is put back only while it holds what `fn` left there; one that someone else changed
// since is left as it is and named, as the recovery of an apply cut short leaves and names it.
TEST_F(FileTest, AtomicallyPutsBackOnlyWhatFnLeft) {
  // An outside write puts content there that is neither the old text nor the planned one.
  const Meanwhile theirs = [](const fs::path& p) { WriteFileOrDie(p, "theirs"); };
  // The last case has a file with a mark: after the write it holds the mark plus "new", which
  // counts as fn's own text, so it is put back and not named.
  RunPutBackCases({
      {.name = "replaced by someone else",
       .before = "old",
       .planned = "new",
       .meanwhile = theirs,
       .after = "theirs",
       .named = true},
      {.name = "removed by someone else",
       .before = "old",
       .planned = "new",
       .meanwhile = [](const fs::path& p) { fs::remove(p); },
       .after = std::nullopt,
       .named = true},
      {.name = "made again after its removal",
       .before = "old",
       .planned = std::nullopt,
       .meanwhile = theirs,
       .after = "theirs",
       .named = true},
      {.name = "as written, the mark kept",
       .before = kMark + "old",
       .planned = "new",
       .after = kMark + "old"},
  });
}

// Written through a link, the file at its end is what `fn` left: its new text, or for a
// removal, emptied (Remove keeps the link). Either is put back.
TEST_F(FileTest, AtomicallyPutsBackWhatItLeftThroughALink) {
  // Removal through a link empties the file at its end; that emptied file is taken as fn's and put
  // back like a write.
  RunPutBackCases({
      {.name = "written", .before = "old", .planned = "new", .linked = true, .after = "old"},
      {.name = "emptied by its removal",
       .before = "old",
       .planned = std::nullopt,
       .linked = true,
       .after = "old"},
  });
}

}  // namespace
}  // namespace quorvex::edit
