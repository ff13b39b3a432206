/*
 * Tests KeepCRLF on whole strings and on Splice values. The splice form is checked by brute force
 * against the joined string: every replaced range of a few small texts, with several inserted
 * pieces, must give the same text and the same final line feed, and its head must still view the
 * old text.
 */
#include "edit/kv.h"

#include <gtest/gtest.h>

namespace quorvex::edit {
namespace {

// "lone CR stays" shows that only line feeds gain a carriage return. "no line feed keeps new text"
// shows that a `before` without any line feed never counts as all CR LF.
TEST(KeepCRLF, FollowsTheTextAsRead) {
  const struct {
    std::string name;
    std::string next;
    std::string before;
    std::string want;
  } cases[] = {
      {"all CRLF", "a\nb\r\nc\n", "x\r\ny\r\n", "a\r\nb\r\nc\r\n"},
      {"mixed keeps new text", "a\nb\n", "x\r\ny\n", "a\nb\n"},
      {"no line feed keeps new text", "a\nb", "x\ry", "a\nb"},
      {"plain LF", "a\r\nb\n", "x\ny", "a\r\nb\n"},
      {"lone CR stays", "a\rb\n", "x\r\n", "a\rb\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(KeepCRLF(c.next, c.before), c.want) << c.name;
}

// Every place of every change in a few small texts: the splice reads as the joined text with
// KeepCRLF applied, and leaves the old text in place wherever no line end was added.
TEST(KeepCRLF, OfASpliceGivesTheJoinedTextsLineEnds) {
  const std::string befores[] = {"a\r\nb\r\nc\r\n", "a\r\nbc", "\r\n\r\n", "x\ny\r\n", "a\rb", ""};
  const std::string withs[] = {"", "v", "\n", "x\ny", "\r", "\r\n", "z\r", "\nw\n"};
  for (const std::string& before : befores) {
    for (std::size_t from = 0; from <= before.size(); ++from) {
      for (std::size_t to = from; to <= before.size(); ++to) {
        for (const std::string& with : withs) {
          SCOPED_TRACE(testing::Message() << testing::PrintToString(before) << " [" << from << ", "
                                          << to << ") " << testing::PrintToString(with));
          const std::string joined = before.substr(0, from) + with + before.substr(to);
          const Splice kept = KeepCRLF(Splice(before, from, to, with), before);
          EXPECT_EQ(kept.Text(), KeepCRLF(joined, before));
          EXPECT_EQ(kept.EndsWithLF(), joined.ends_with('\n'));
          const auto pieces = kept.Pieces();
          EXPECT_EQ(pieces[0].data(), before.data());
          // The middle piece is checked to be `with` unchanged only when KeepCRLF changes nothing;
          // otherwise it may have been widened to whole lines and converted.
          if (KeepCRLF(joined, before) == joined) {
            EXPECT_EQ(pieces[1], with);
          }
        }
      }
    }
  }
}

TEST(KeepCRLF, OfAWholeTextSplice) {
  EXPECT_EQ(KeepCRLF(Splice("a\nb"), "x\r\n").Text(), "a\r\nb");
  EXPECT_EQ(KeepCRLF(Splice("a\nb"), "x\n").Text(), "a\nb");
}

}  // namespace
}  // namespace quorvex::edit
