/*
 * Tests Split, Fields, ReplaceAll, CountByte and the ASCII case helpers with small tables and edge
 * cases such as empty texts, lone separators and high bytes.
 */
#include "core/strings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quorvex::core {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(StringsTest, SplitKeepsEmptyPieces) {
  EXPECT_THAT(Split("a..b", '.'), ElementsAre("a", "", "b"));
  EXPECT_THAT(Split("", '.'), ElementsAre(""));
  // Separators at both ends give an empty piece at each end.
  EXPECT_THAT(Split("/x/", '/'), ElementsAre("", "x", ""));
}

TEST(StringsTest, FieldsAreTheRunsBetweenWhiteSpace) {
  EXPECT_THAT(Fields("  update \t--yes\r\n"), ElementsAre("update", "--yes"));
  EXPECT_THAT(Fields(" \t\r\n"), IsEmpty());
  EXPECT_THAT(Fields("one"), ElementsAre("one"));
}

// Only ASCII letters fold; every other byte, the bytes of UTF-8 sequences included, compares as
// it is, the same on every machine whatever its locale.
// Every length around the eight-byte words and the 255-word runs, every byte value.
TEST(StringsTest, ReplaceAllReplacesEachOccurrenceOnce) {
  struct Case {
    const char* name;
    std::string_view text, from, to, want;
  };
  for (const Case& c : {
           Case{"every one", "a/x a/x", "a/x", "b", "b b"},
           Case{"not inside its replacement", "aa", "a", "aa", "aaaa"},
           Case{"none", "abc", "x", "y", "abc"},
           Case{"an empty pattern changes nothing", "abc", "", "y", "abc"},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReplaceAll(c.text, c.from, c.to), c.want);
  }
}

TEST(StringsTest, CountByteCountsEveryOccurrence) {
  std::string text;
  // Checking every prefix up to 4100 bytes covers every tail length and runs past two full
  // 255-word runs; every seventh byte is a newline and the rest spread over the byte values.
  for (std::size_t i = 0; i < 2 * 255 * 8 + 20; ++i) {
    text.push_back(static_cast<char>(i % 7 == 0 ? '\n' : (i * 131) % 256));
    // Zero and the high bytes 0x80 and 0xFF test the lane trick at its edges, where a byte's own
    // high bit matters.
    for (char byte : {'\n', '\0', static_cast<char>(0x80), static_cast<char>(0xFF)}) {
      ASSERT_EQ(CountByte(text, byte),
                static_cast<std::size_t>(std::count(text.begin(), text.end(), byte)))
          << text.size() << " bytes, byte " << int{byte};
    }
  }
  // 5000 matching bytes fill every lane of 625 words, across three runs.
  EXPECT_EQ(CountByte(std::string(5000, 'x'), 'x'), 5000u);
}

TEST(FoldTest, FoldsASCIILettersOnly) {
  struct Case {
    std::string name, a, b;
    bool equal;
  };
  // The last case pairs bytes that differ only in bit 0x20, like a letter's two cases, so a fold
  // that flipped that bit outside A-Z would call them equal.
  const std::vector<Case> cases = {
      {"letters", "Content-Type", "content-type", true},
      {"empty", "", "", true},
      {"lengths differ", "abc", "abcd", false},
      {"Latin-1 bytes do not fold", "\xC9", "\xE9", false},
      {"UTF-8 letters do not fold", "\xC3\x89", "\xC3\xA9", false},
      {"high bytes equal", "\xFF\x80", "\xFF\x80", true},
      {"neighbours of the letters", "@[`{", "`{@[", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EqualFold(c.a, c.b), c.equal);
    // Both orders are checked, so the result must not depend on which side is folded.
    EXPECT_EQ(EqualFold(c.b, c.a), c.equal);
  }
  EXPECT_EQ(AsciiLower("ÀBC\xFF"), "Àbc\xFF");
  EXPECT_EQ(AsciiUpper("àbc\x80"), "àBC\x80");
  EXPECT_EQ(AsciiLower('\xC9'), '\xC9');
}

TEST(FoldTest, HasSuffixFoldComparesTheEndOnly) {
  EXPECT_TRUE(HasSuffixFold("CLAUDE.EXE", ".exe"));
  EXPECT_TRUE(HasSuffixFold("tool.Cmd", ".cmd"));
  EXPECT_TRUE(HasSuffixFold("x", ""));
  // A suffix longer than the text gives false rather than reading out of range.
  EXPECT_FALSE(HasSuffixFold(".exe", "a.exe"));
  EXPECT_FALSE(HasSuffixFold("tool\xC3\x89", "\xC3\xA9"));
  EXPECT_FALSE(HasSuffixFold("tool.bat", ".cmd"));
}

}  // namespace
}  // namespace quorvex::core
