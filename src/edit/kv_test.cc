#include "edit/kv.h"

#include <gtest/gtest.h>

namespace quorvex::edit {
namespace {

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

}  // namespace
}  // namespace quorvex::edit
