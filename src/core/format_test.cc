/*
 * Checks Sprintf against tables of got and wanted text, one for the verbs and one for flags and
 * widths; a failure prints its case's name.
 */
#include "core/format.h"

#include <gtest/gtest.h>

namespace quorvex::core {
namespace {

TEST(Sprintf, Verbs) {
  struct Case {
    std::string name;
    std::string got;
    std::string want;
  };
  // A missing or ill-typed argument is marked in the output, naming the verb, instead of failing;
  // %q keeps printable Unicode and escapes control bytes, invalid UTF-8 and U+2028.
  const Case cases[] = {
      {"decimal", Sprintf("line %d, column %d", 3, -7), "line 3, column -7"},
      {"text", Sprintf("%s: %s", "a", std::string("b")), "a: b"},
      {"value", Sprintf("%v %v %v", 1.5, true, 42u), "1.5 true 42"},
      {"percent", Sprintf("100%%"), "100%"},
      {"hex", Sprintf("%x", 255), "ff"},
      {"missing", Sprintf("%d"), "%!d(MISSING)"},
      {"wrong type", Sprintf("%d", "x"), "%!d(x)"},
      {"quote plain", Sprintf("%q", "a.b"), "\"a.b\""},
      {"quote escapes", Sprintf("%q", "a\"b\\c\n\t\x01"), "\"a\\\"b\\\\c\\n\\t\\x01\""},
      {"quote unicode kept", Sprintf("%q", "模型"), "\"模型\""},
      {"quote invalid utf8", Sprintf("%q", "\xff"), "\"\\xff\""},
      {"quote line separator", Sprintf("%q", "\u2028"), "\"\\u2028\""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(Sprintf, FlagsAndWidth) {
  struct Case {
    std::string name;
    std::string got;
    std::string want;
  };
  // Widths count characters, not bytes: "模型" is two characters in six bytes, so width 4 adds two
  // spaces; a %q width includes the quotes, so width 6 around "a" adds three.
  const Case cases[] = {
      {"zero-padded hex byte", Sprintf("\\x%02x", 1u), "\\x01"},
      {"zero-padded hex code point", Sprintf("\\u%04x", 0xFEFFu), "\\ufeff"},
      {"wider than the width", Sprintf("%02x", 0x1234), "1234"},
      {"right-aligned", Sprintf("[%5d]", 42), "[   42]"},
      {"left-aligned", Sprintf("[%-5s]", "ab"), "[ab   ]"},
      {"zero pad after the sign", Sprintf("%05d", -42), "-0042"},
      {"sign on positive numbers", Sprintf("%+d %+d", 3, -3), "+3 -3"},
      {"left wins over zero", Sprintf("[%-05d]", 7), "[7    ]"},
      {"text pads with spaces, by characters", Sprintf("[%4s]", "模型"), "[  模型]"},
      {"quoted text padded whole", Sprintf("[%6q]", "a"), "[   \"a\"]"},
      {"no verb after the flags", Sprintf("50%-"), "50%!(NOVERB)"},
      {"a wrong type stays marked", Sprintf("%05d", "x"), "%!d(x)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

}  // namespace
}  // namespace quorvex::core
