/*
 * Tests scanning, header parsing, provider reading and rewriting of session files against real
 * files under a fixture home. Files are built through the fixture, which returns a Rollout for
 * each, and these are compared with scan results or read back. A faulty file system, installed
 * with ScopedFileSystem, injects a read-dir failure in one test and counts reads in another.
 * Compressed fixtures come as one frame, as several frames, or as a stream with no declared size.
 */
#include "history/rollout.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include "core/path.h"
#include "core/strings.h"
#include "history/fixture_test.h"
#include "platform/fake/fs.h"
#include "platform/fs.h"

namespace quorvex::history {
namespace {

namespace fs = std::filesystem;
using testing::CodexHome;
using testing::HeaderLine;
using testing::RolloutFile;
using testing::SessionContent;
using testing::ThreadID;
using testing::Zstd;

// The output is sized from the frame's declared content size, which Compress pledges, and the
// decompressed length must equal it.
std::string Unzstd(std::string_view data) {
  const unsigned long long size = ZSTD_getFrameContentSize(data.data(), data.size());
  std::string out(size, '\0');
  EXPECT_EQ(ZSTD_decompress(out.data(), out.size(), data.data(), data.size()), size);
  return out;
}

// Replaces the first occurrence of `from`; a `from` that is missing fails the test.
std::string Replace(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos);
  return text.replace(at, from.size(), to);
}

class RolloutTest : public ::testing::Test {
 protected:
  CodexHome codex_;
  const std::string id_ = ThreadID(1);
};

// Thread 2 has a plain file and a compressed one in different folders, so it maps to an empty
// Rollout. Thread 3 is keyed on the first UUID of its file name, and notes.jsonl does not match
// the name pattern, so it is absent.
TEST_F(RolloutTest, ScanFindsSessionFilesAndGivesRepeatedIdsNoFile) {
  const Rollout plain = codex_.AddSession(ThreadID(1), "openai");
  codex_.AddSession(ThreadID(2), "openai");
  codex_.AddSession(ThreadID(2), "openai", {.compressed = true, .folder = "archived_sessions"});
  // A second UUID after an underscore: the file belongs to the first one's thread.
  const Rollout forked =
      codex_.AddFile(codex_.home() / "archived_sessions" /
                         core::PathFromUtf8("rollout-2025-01-02T03-04-05-" + ThreadID(3) + "_" +
                                            ThreadID(9) + ".jsonl"),
                     SessionContent(ThreadID(3), "openai"));
  testsupport::WriteFileOrDie(codex_.home() / "sessions" / "notes.jsonl", "{}\n");

  auto found = ScanRollouts(codex_.home());
  ASSERT_TRUE(found) << found.error().Text();
  EXPECT_EQ(*found,
            (Rollouts{{ThreadID(1), plain}, {ThreadID(2), Rollout{}}, {ThreadID(3), forked}}));
}

// A link to a file outside the home and a link to an outside folder both sit under sessions;
// neither is followed, so only the plain file is found.
TEST_F(RolloutTest, ScanFollowsNoLinkInsideTheTree) {
  const Rollout plain = codex_.AddSession(ThreadID(1), "openai");
  const fs::path outside = codex_.dir / "outside";
  codex_.AddFile(outside / core::PathFromUtf8(RolloutFile(ThreadID(4), false)),
                 SessionContent(ThreadID(4), "openai"));
  fs::create_symlink(
      outside / core::PathFromUtf8(RolloutFile(ThreadID(4), false)),
      codex_.home() / "sessions" / core::PathFromUtf8(RolloutFile(ThreadID(4), false)));
  fs::create_directory_symlink(outside, codex_.home() / "sessions" / "linked");

  auto found = ScanRollouts(codex_.home());
  ASSERT_TRUE(found) << found.error().Text();
  EXPECT_EQ(*found, (Rollouts{{ThreadID(1), plain}}));
}

TEST_F(RolloutTest, ScanDoesNotWalkALinkedSessionsFolder) {
  const fs::path outside = codex_.dir / "outside";
  codex_.AddFile(outside / core::PathFromUtf8(RolloutFile(id_, false)),
                 SessionContent(id_, "openai"));
  // sessions itself is a link to a folder that holds a session file; the scan skips it and finds
  // nothing.
  fs::create_directory_symlink(outside, codex_.home() / "sessions");
  auto found = ScanRollouts(codex_.home());
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->empty());
}

TEST_F(RolloutTest, ScanErrorsEndTheScan) {
  codex_.AddSession(id_, "openai");
  platform::fake::FaultyFileSystem faulty;
  platform::ScopedFileSystem scoped(faulty);
  // A read-dir fault on one folder below sessions fails the whole scan instead of skipping that
  // folder, and the error comes back as access denied.
  faulty.Inject({.op = platform::fake::Op::kReadDir,
                 .path = platform::fake::PathIs(codex_.home() / "sessions" / "2025")});
  auto found = ScanRollouts(codex_.home());
  ASSERT_FALSE(found);
  EXPECT_TRUE(platform::IsAccessDenied(found.error()));
}

TEST(HeaderProviderTest, ReadsOnlyAHeaderThatNamesTheThread) {
  const std::string id = ThreadID(1);
  struct Case {
    const char* name;
    std::string line;
    const char* provider;  // nullptr: unsafe
  };
  // Each case pairs a line with the provider it should give, or nullptr for ErrUnsafe. Escapes are
  // decoded, the first of a repeated member wins, and the id matches in any ASCII case. A trailing
  // second value or a cut-off line is refused.
  const Case cases[] = {
      {"codex header", HeaderLine(id, "openai") + "\n", "openai"},
      {"no newline", HeaderLine(id, "openai"), "openai"},
      {"id in capitals", HeaderLine(core::AsciiUpper(id), "openai"), "openai"},
      {"escaped provider",
       R"({"type":"session_meta","payload":{"id":")" + id + R"(","model_provider":"open\u0061i"}})",
       "openai"},
      {"first of a repeated member",
       R"({"type":"session_meta","payload":{"id":")" + id +
           R"(","model_provider":"openai","model_provider":"other"}})",
       "openai"},
      {"provider a number",
       R"({"type":"session_meta","payload":{"id":")" + id + R"(","model_provider":5}})", nullptr},
      {"another thread", HeaderLine(ThreadID(2), "openai"), nullptr},
      {"not session_meta",
       R"({"type":"response_item","payload":{"id":")" + id + R"(","model_provider":"openai"}})",
       nullptr},
      {"no provider", R"({"type":"session_meta","payload":{"id":")" + id + R"("}})", nullptr},
      {"broken JSON", HeaderLine(id, "openai").substr(10), nullptr},
      {"two values", HeaderLine(id, "openai") + " {}", nullptr},
      {"a number", "42", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto header = detail::HeaderProvider(c.line, id);
    if (!c.provider) {
      ASSERT_FALSE(header);
      EXPECT_TRUE(header.error().Is(ErrUnsafe));
      continue;
    }
    ASSERT_TRUE(header);
    EXPECT_EQ(header->value, c.provider);
    // raw must be the text found at offset in the line and begin with its opening quote, which is
    // what Rewrite splices.
    EXPECT_EQ(c.line.substr(header->offset, header->raw.size()), header->raw);
    EXPECT_EQ(header->raw.front(), '"');
  }
}

TEST_F(RolloutTest, ProviderOfPlainAndCompressedFiles) {
  const std::string head = HeaderLine(id_, "openai");
  struct Case {
    const char* name;
    std::string file;
    std::string content;
    const char* provider;  // nullptr: unsafe
  };
  // "several frames" splits the header line across two frames, so the reader must decode past a
  // frame boundary. A window log of 27 exceeds the decoder's 26. The capital suffix makes the file
  // plain, so its compressed bytes fail as JSON.
  const Case cases[] = {
      {"plain", RolloutFile(id_, false), SessionContent(id_, "openai"), "openai"},
      {"header only, no newline", RolloutFile(id_, false), head, "openai"},
      {"compressed", RolloutFile(id_, true), Zstd(SessionContent(id_, "openai")), "openai"},
      {"several frames", RolloutFile(id_, true),
       testing::ZstdFrames({head.substr(0, 40), head.substr(40) + "\n", "{\"more\":1}\n"}),
       "openai"},
      {"capital suffix read as plain", "rollout-2025-01-02T03-04-05-" + id_ + ".jsonl.ZST",
       Zstd(SessionContent(id_, "openai")), nullptr},
      {"not zstd data", RolloutFile(id_, true), SessionContent(id_, "openai"), nullptr},
      {"cut-off frame", RolloutFile(id_, true), Zstd(head).substr(0, 20), nullptr},
      {"window above the decoder's limit", RolloutFile(id_, true),
       testing::ZstdStreamed(SessionContent(id_, "openai"), 27), nullptr},
      {"header line over 1 MiB", RolloutFile(id_, false),
       Replace(head, R"("cwd":"/work")", "\"cwd\":\"" + std::string(1 << 20, 'x') + "\"") + "\n",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty sessions folder, so only that case's file exists.
    fs::remove_all(codex_.home() / "sessions");
    const Rollout r =
        codex_.AddFile(codex_.home() / "sessions" / core::PathFromUtf8(c.file), c.content);
    auto provider = r.Provider(id_);
    if (!c.provider) {
      ASSERT_FALSE(provider);
      EXPECT_TRUE(provider.error().Is(ErrUnsafe)) << provider.error().Text();
      continue;
    }
    ASSERT_TRUE(provider) << provider.error().Text();
    EXPECT_EQ(*provider, c.provider);
  }
}

TEST_F(RolloutTest, OversizedCompressedContentIsRefusedOrCapped) {
  // More than 65 MiB of content, above the 64 MiB content limit, though the spaces compress to a
  // small file.
  const std::string content = SessionContent(id_, "openai") + std::string(65 << 20, ' ');
  const fs::path path = codex_.home() / "sessions" / core::PathFromUtf8(RolloutFile(id_, true));

  // Declared in the frame header: refused from the first bytes, nothing decoded.
  const Rollout declared = codex_.AddFile(path, Zstd(content, 1));
  platform::fake::FaultyFileSystem counting;
  {
    platform::ScopedFileSystem scoped(counting);
    auto provider = declared.Provider(id_);
    ASSERT_FALSE(provider);
    EXPECT_TRUE(provider.error().Is(ErrUnsafe));
    EXPECT_EQ(counting.Calls(platform::fake::Op::kRead, path), 1);
  }

  // Not declared: the header still reads, a rewrite stops decoding at the limit.
  const Rollout streamed = codex_.AddFile(path, testing::ZstdStreamed(content));
  auto provider = streamed.Provider(id_);
  ASSERT_TRUE(provider) << provider.error().Text();
  auto rewritten = streamed.Rewrite(id_, "openai", "quorvex");
  ASSERT_FALSE(rewritten);
  EXPECT_TRUE(rewritten.error().Is(ErrUnsafe));
}

TEST_F(RolloutTest, LinksAreRefused) {
  const Rollout real = codex_.AddSession(id_, "openai", {.folder = "real"});
  const fs::path link = codex_.home() / "sessions" / core::PathFromUtf8(RolloutFile(id_, false));
  fs::create_directories(link.parent_path());
  fs::create_symlink(core::PathFromUtf8(real.Path), link);
  fs::create_directory_symlink(codex_.home() / "real", codex_.home() / "linked");
  // Both Rollouts carry the real file's size and time, so only the link check can refuse them: one
  // path is a file link, the other goes through a folder link.
  const Rollout viaLink{link.string(), real.Size, real.Time};
  const Rollout viaFolder{
      core::Utf8(codex_.home() / "linked" / core::PathFromUtf8(RolloutFile(id_, false))), real.Size,
      real.Time};
  for (const Rollout& r : {viaLink, viaFolder}) {
    SCOPED_TRACE(r.Path);
    auto provider = r.Provider(id_);
    ASSERT_FALSE(provider);
    EXPECT_TRUE(provider.error().Is(ErrUnsafe));
  }
}

TEST_F(RolloutTest, AFileChangedAfterTheScanIsRefused) {
  const Rollout real = codex_.AddSession(id_, "openai");
  // Appended to after the scan: size and time are no longer the ones seen.
  testsupport::WriteFileOrDie(core::PathFromUtf8(real.Path),
                              SessionContent(id_, "openai") + "{\"more\":1}\n");
  // Provider and Rewrite both go through Open, so both see the new size and report ErrChanged.
  auto provider = real.Provider(id_);
  ASSERT_FALSE(provider);
  EXPECT_TRUE(provider.error().Is(ErrChanged));
  auto rewritten = real.Rewrite(id_, "openai", "quorvex");
  ASSERT_FALSE(rewritten);
  EXPECT_TRUE(rewritten.error().Is(ErrChanged));
}

TEST_F(RolloutTest, RewriteChangesOnlyTheProviderToken) {
  const std::string content = SessionContent(id_, "openai", 4000);
  // The replacement holds a quote, so the expected text carries its JSON escape, and the rewrite
  // must match it byte for byte.
  const std::string expected =
      Replace(content, R"("model_provider":"openai")", R"("model_provider":"quo\"rvex")");
  // The content is split into two frames at byte 100; the rewrite must still come back as one
  // frame.
  const std::string frames = testing::ZstdFrames(
      {std::string_view(content).substr(0, 100), std::string_view(content).substr(100)});
  struct Case {
    const char* name;
    bool compressed;
    std::string bytes;
  };
  const Case cases[] = {
      {"plain", false, content},
      {"compressed", true, Zstd(content)},
      {"several frames", true, frames},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(codex_.home() / "sessions");
    const Rollout r = codex_.AddFile(
        codex_.home() / "sessions" / core::PathFromUtf8(RolloutFile(id_, c.compressed)), c.bytes);
    auto rewritten = r.Rewrite(id_, "openai", "quo\"rvex");
    ASSERT_TRUE(rewritten) << rewritten.error().Text();
    EXPECT_EQ(rewritten->old, c.bytes);
    if (!c.compressed) {
      EXPECT_EQ(rewritten->next, expected);
      continue;
    }
    // The first frame's compressed size equals the whole output only when there is exactly one
    // frame.
    EXPECT_EQ(ZSTD_findFrameCompressedSize(rewritten->next.data(), rewritten->next.size()),
              rewritten->next.size())
        << "one frame";
    EXPECT_EQ(Unzstd(rewritten->next), expected);
  }
}

TEST_F(RolloutTest, RewriteRefusesAHeaderThatNoLongerNamesTheExpectedProvider) {
  const Rollout r = codex_.AddSession(id_, "openai");
  // A wrong expected provider and a header naming another thread both give ErrChanged, because
  // Rewrite reports every header failure that way.
  for (auto [id, expected] : {std::pair{id_, "other"}, std::pair{ThreadID(2), "openai"}}) {
    SCOPED_TRACE(id + " " + expected);
    auto rewritten = r.Rewrite(id, expected, "quorvex");
    ASSERT_FALSE(rewritten);
    EXPECT_TRUE(rewritten.error().Is(ErrChanged));
  }
}

}  // namespace
}  // namespace quorvex::history
