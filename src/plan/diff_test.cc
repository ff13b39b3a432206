/*
 * Checks Diff's exact Line sequences: empty inputs, differences only in the final newline or in
 * line ends, tie-breaking, and the collapsing of context. It also checks the masking of secrets at
 * or above kMinSecretLength, and the switch to the remove-then-add fallback once a middle passes
 * kMaxDiffCells. PrintTo makes a failing expectation show each Line as its kind followed by its
 * text.
 */
#include "plan/diff.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvex::plan {

// Found by the test framework through the argument's namespace, so it lives outside the anonymous
// one.
void PrintTo(const Line& line, std::ostream* os) { *os << '"' << line.Kind << line.Text << '"'; }

namespace {

using ::testing::ElementsAreArray;

Line L(std::string_view kind, std::string text) { return Line{std::string(kind), std::move(text)}; }

std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (auto line : lines) out.append(line).append("\n");
  return out;
}

TEST(Diff, ShowsLineChanges) {
  struct Case {
    const char* name;
    std::string oldContent, newContent;
    int context;
    std::vector<Line> want;
  };
  // In insertion in the middle, the head a, b and the tail c leave a middle of one added line,
  // which context 0 surrounds with skipped runs of 2 and 1. In nearby changes, the contexts of the
  // first and last lines overlap, so nothing is skipped.
  const Case cases[] = {
      {"two empty contents", "", "", 3, {}},
      {"identical contents collapse to one run", "a\nb\nc\n", "a\nb\nc\n", 3, {L(kSkipped, "3")}},
      {"final newline only", "a\nb\n", "a\nb", 3, {L(kSkipped, "2")}},
      {"line ends only", "a\r\nb\r\n", "a\nb\n", 3, {L(kSkipped, "2")}},
      {"empty against one line", "", "x\n", 3, {L(kAdded, "x")}},
      {"one line against empty", "x", "", 3, {L(kRemoved, "x")}},
      {"empty file against a blank line", "", "\n", 3, {L(kAdded, "")}},
      {"replacement removes first",
       "a\nold\nz\n",
       "a\nnew\nz\n",
       3,
       {L(kSame, "a"), L(kRemoved, "old"), L(kAdded, "new"), L(kSame, "z")}},
      {"tie keeps removal first",
       "a\nb\n",
       "b\na\n",
       3,
       {L(kRemoved, "a"), L(kSame, "b"), L(kAdded, "a")}},
      {"insertion in the middle",
       "a\nb\nc\n",
       "a\nb\nx\nc\n",
       0,
       {L(kSkipped, "2"), L(kAdded, "x"), L(kSkipped, "1")}},
      {"context around a change",
       Lines({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}),
       Lines({"1", "2", "3", "4", "5", "six", "7", "8", "9", "10", "11"}),
       2,
       {L(kSkipped, "3"), L(kSame, "4"), L(kSame, "5"), L(kRemoved, "6"), L(kAdded, "six"),
        L(kSame, "7"), L(kSame, "8"), L(kSkipped, "3")}},
      {"nearby changes share their context",
       Lines({"1", "2", "3", "4", "5", "6"}),
       Lines({"one", "2", "3", "4", "5", "six"}),
       2,
       {L(kRemoved, "1"), L(kAdded, "one"), L(kSame, "2"), L(kSame, "3"), L(kSame, "4"),
        L(kSame, "5"), L(kRemoved, "6"), L(kAdded, "six")}},
      {"negative context keeps only changes",
       "a\nb\nc\n",
       "a\nB\nc\n",
       -1,
       {L(kSkipped, "1"), L(kRemoved, "b"), L(kAdded, "B"), L(kSkipped, "1")}},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(Diff(c.oldContent, c.newContent, {}, c.context), ElementsAreArray(c.want))
        << c.name;
  }
}

TEST(Diff, MasksSecretsOfEightBytesOrMore) {
  const std::string oldContent = "key = abcdefg\ntoken = 12345678\n";
  const std::string newContent = "key = abcdefg!\ntoken = 12345678 # 12345678\n";
  // abcdefg has seven bytes, below kMinSecretLength, so it stays visible. The two middle lines
  // share no text, so every choice ties and both removals come before both additions.
  const auto got = Diff(oldContent, newContent, {"abcdefg", "12345678"}, 3);
  EXPECT_THAT(got, ElementsAreArray({L(kRemoved, "key = abcdefg"), L(kRemoved, "token = ********"),
                                     L(kAdded, "key = abcdefg!"),
                                     L(kAdded, "token = ******** # ********")}));
}

TEST(Diff, LineMadeEqualByMaskingIsUnchanged) {
  // Only the secret differs: the preview must not tell which one is new.
  EXPECT_THAT(Diff("k=sk-old-secret\n", "k=sk-new-secret\n", {"sk-old-secret", "sk-new-secret"}, 3),
              ElementsAreArray({L(kSkipped, "1")}));
}

// Middles of n old and m new lines that differ everywhere except one shared line, so a full
// comparison shows it unchanged and the bounded fallback does not.
std::pair<std::string, std::string> Middles(int n, int m) {
  std::string a, b;
  for (int i = 0; i < n; ++i) a += (i == n / 2 ? "shared" : "old " + std::to_string(i)) + "\n";
  for (int j = 0; j < m; ++j) b += (j == m / 2 ? "shared" : "new " + std::to_string(j)) + "\n";
  return {a, b};
}

TEST(Diff, LargeMiddlesFallBackToRemoveThenAdd) {
  {
    // 2001 by 2000 middle lines exceed kMaxDiffCells. Since the first and last lines differ, the
    // whole content is the middle, and every line shows as changed: 2001 removals then 2000
    // additions.
    const auto [a, b] = Middles(2001, 2000);
    const auto got = Diff(a, b, {}, 3);
    ASSERT_EQ(got.size(), 4001u);
    EXPECT_EQ(got[0], L(kRemoved, "old 0"));
    EXPECT_EQ(got[2000], L(kRemoved, "old 2000"));
    EXPECT_EQ(got[2001], L(kAdded, "new 0"));
    EXPECT_EQ(got[4000], L(kAdded, "new 1999"));
  }
  {
    // 2000 by 2000 reaches the limit without passing it, so the table finds shared: 1999 removals,
    // 1999 additions and one unchanged line, all within context of a change.
    const auto [a, b] = Middles(2000, 2000);
    const auto got = Diff(a, b, {}, 3);
    EXPECT_THAT(got, ::testing::Contains(L(kSame, "shared")));
    EXPECT_EQ(got.size(), 2u * 1999 + 1);
  }
}

}  // namespace
}  // namespace quorvex::plan
