/*
 * Tests for ReadTOML. Most tests read a text through a visitor that copies each expression into a
 * plain record or checks it against values worked out independently: kinds, key ranges, decoded
 * parts, value bytes, trailing comments, and line positions. Rejected texts must carry a
 * TOMLSyntaxError whose offset names the offending byte. Several tests parse the same text with
 * toml++ and require the reader's verdict, and its decoded strings, to match. Other tests cover
 * the visitor's two early answers: ErrTOMLEnough, after which the rest is still checked, and
 * ErrTOMLStop, after which nothing more is read.
 */
#include "edit/toml_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quorvex::edit {
namespace {

using ::testing::ElementsAre;

// An expression reduced to what a test compares.
struct Seen {
  TOMLExpressionKind kind;
  // Bytes from `offset` to `end`: the whole comment for a comment line, otherwise the key parts
  // without brackets or surrounding blanks.
  std::string source;  // the expression's key range, or the comment
  std::vector<std::string> decoded;
  std::string value;
  // Left empty for every kind but a key-value, which alone has a value range.
  std::string valueText;  // the value's bytes
  bool scalar;
  std::string comment;  // the attached trailing comment
  bool operator==(const Seen&) const = default;
  friend void PrintTo(const Seen& s, std::ostream* os) {
    *os << static_cast<int>(s.kind) << " [" << s.source << "] value [" << s.value << "] text ["
        << s.valueText << "] scalar " << s.scalar << " comment [" << s.comment << "]";
  }
};

// Copies each expression as it is handed over, since the reader reuses one object and an escaped
// part's decoded copy lasts only as long as its expression. A syntax error fails the test through
// EXPECT_TRUE but still returns what was seen.
std::vector<Seen> Expressions(std::string_view text) {
  std::vector<Seen> seen;
  auto status = ReadTOML(text, [&](const TOMLExpression& e) {
    Seen s{e.kind, std::string(text.substr(e.offset, e.end - e.offset)),
           {},     std::string(e.value),
           "",     e.scalar,
           ""};
    for (const auto& part : e.key) s.decoded.emplace_back(part.decoded);
    if (e.kind == TOMLExpressionKind::kKeyValue) {
      s.valueText = text.substr(e.valueOffset, e.valueEnd - e.valueOffset);
    }
    if (e.comment != std::string_view::npos) {
      // Stops before a CR as well as an LF, so "# pick\r\n" gives "# pick". With no line end after
      // the comment, the count from npos is clamped by substr to the end of the text.
      s.comment = text.substr(e.comment, text.find_first_of("\r\n", e.comment) - e.comment);
    }
    seen.push_back(s);
    return core::Ok();
  });
  EXPECT_TRUE(status) << status.error().Text();
  return seen;
}

constexpr auto kComment = TOMLExpressionKind::kComment;
constexpr auto kTable = TOMLExpressionKind::kTable;
constexpr auto kArrayTable = TOMLExpressionKind::kArrayTable;
constexpr auto kKeyValue = TOMLExpressionKind::kKeyValue;

// Covers CRLF lines, a comment inside a multi-line array that stays part of the value, blanks
// inside a header that stay out of its key range, and a tab before a key. In the last value, the
// line feed after the opening quotes is dropped, and the backslash at the end of a line removes
// itself, the line feed and the following blanks, leaving "  one two".
TEST(ReadTOML, ReportsExpressionsWithTheirRanges) {
  const std::string text =
      "# top\r\n"
      "model = \"gpt\"   # pick\r\n"
      "flags = [ 1,\r\n  # inside\r\n  2, ]  # after\r\n"
      "[ model_providers . \"x.y\" ]  # header\n"
      "\"base url\" . 'q' = { a = 1, b.c = [] }\n"
      "[[projects]]\n"
      "\tlong = \"\"\"\n  one \\\n    two\"\"\"\n";
  // Arrays and inline tables give an empty value and scalar false; their bytes are checked through
  // valueText.
  EXPECT_THAT(
      Expressions(text),
      ElementsAre(
          Seen{kComment, "# top", {}, "", "", true, ""},
          Seen{kKeyValue, "model", {"model"}, "gpt", "\"gpt\"", true, "# pick"},
          Seen{kKeyValue, "flags", {"flags"}, "", "[ 1,\r\n  # inside\r\n  2, ]", false, "# after"},
          Seen{kTable,
               "model_providers . \"x.y\"",
               {"model_providers", "x.y"},
               "",
               "",
               true,
               "# header"},
          Seen{kKeyValue,
               "\"base url\" . 'q'",
               {"base url", "q"},
               "",
               "{ a = 1, b.c = [] }",
               false,
               ""},
          Seen{kArrayTable, "projects", {"projects"}, "", "", true, ""},
          Seen{kKeyValue,
               "long",
               {"long"},
               "  one two",
               "\"\"\"\n  one \\\n    two\"\"\"",
               true,
               ""}));
}

TEST(ReadTOML, DecodesStringsAndKeepsOtherScalarsAsWritten) {
  struct Case {
    std::string name, literal, value;
  };
  const std::vector<Case> cases = {
      {"escapes", R"("a\tb\n\"\\\u00e9\U0001F600")", "a\tb\n\"\\\xC3\xA9\xF0\x9F\x98\x80"},
      {"literal keeps backslashes", R"('C:\path\x')", R"(C:\path\x)"},
      {"multi-line literal", "'''\nline1\n'line2'\n'''", "line1\n'line2'\n"},
      {"quotes before the closing delimiter", "\"\"\"a\"\"\"\"\"", "a\"\""},
      {"backslash then blanks then CRLF", "\"\"\"a\\  \r\n\r\n   b\"\"\"", "ab"},
      {"CRLF inside a multi-line string", "\"\"\"a\r\nb\"\"\"", "a\nb"},
      {"CRLF inside a multi-line literal", "'''a\r\nb\r\n'''", "a\nb\n"},
      {"CRLF opening a multi-line string", "'''\r\na'''", "a"},
      {"empty multi-line string", "\"\"\"\n\"\"\"", ""},
      {"empty string", "''", ""},
      {"integer with underscores", "1_000", "1_000"},
      {"hexadecimal", "0xDEAD_beef", "0xDEAD_beef"},
      {"float with exponent", "-6.626e-34", "-6.626e-34"},
      {"special float", "-inf", "-inf"},
      {"boolean", "true", "true"},
      {"offset date-time with a space", "1979-05-27 07:32:00.999-07:00",
       "1979-05-27 07:32:00.999-07:00"},
      {"leap day", "2024-02-29", "2024-02-29"},
      {"local time", "07:32:00", "07:32:00"},
      {"largest integer", "9223372036854775807", "9223372036854775807"},
      {"smallest integer", "-9223372036854775808", "-9223372036854775808"},
  };
  for (const Case& c : cases) {
    // The trailing comment means the value range must stop at the literal itself, not at the
    // blanks before "#".
    const auto seen = Expressions("k = " + c.literal + " # c\n");
    ASSERT_EQ(seen.size(), 1u) << c.name;
    EXPECT_EQ(seen[0].value, c.value) << c.name;
    // valueText must equal the literal exactly, so non-strings pass through unchanged and strings
    // keep their delimiters.
    EXPECT_EQ(seen[0].valueText, c.literal) << c.name;
  }
}

// A part with escapes is decoded into a copy of its own, which lasts as long as its expression;
// every other part is its own bytes.
TEST(ReadTOML, DecodesEveryPartOfAKey) {
  struct Case {
    std::string name, text;
    std::vector<std::string> parts;
  };
  const std::vector<Case> cases = {
      {"bare and plain quoted", "a.\"b c\".'d' = 1\n", {"a", "b c", "d"}},
      {"escapes in several parts", "\"a\\tb\".x.\"\\u0041\\\"\" = 1\n", {"a\tb", "x", "A\""}},
      {"a literal keeps its backslash", "'a\\tb' = 1\n", {"a\\tb"}},
      {"empty quoted parts", "\"\".'' = 1\n", {"", ""}},
      {"a header with escapes", "[ \"x\\\\y\" . z ]\n", {"x\\y", "z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is followed by a line whose first part has an escape. Its expected parts {"B",
    // "q"} check that decoded copies are made for every expression, not only the first.
    const auto seen = Expressions(c.text + "\"\\u0042\".q = 2\n");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].decoded, c.parts);
    EXPECT_EQ(seen[1].decoded, (std::vector<std::string>{"B", "q"}));
  }
}

TEST(ReadTOML, RejectsBadSyntaxAtTheOffendingByte) {
  struct Case {
    std::string name, text;
    std::size_t offset;
  };
  // Each offset is the byte the error points at. For example, in "a = 1 b = 2" offset 6 is the
  // second key's "b", and in "a = 1\rb = 2" offset 5 is the lone carriage return.
  const std::vector<Case> cases = {
      {"missing equals", "a 1\n", 2},
      {"missing value", "a =\n", 3},
      {"two keys on a line", "a = 1 b = 2\n", 6},
      {"lone carriage return", "a = 1\rb = 2\n", 5},
      {"newline in a basic string", "a = \"x\ny\"\n", 6},
      {"bad escape", "a = \"\\q\"\n", 5},
      {"surrogate escape", "a = \"\\uD800\"\n", 5},
      {"leading zero", "a = 012\n", 4},
      {"double underscore", "a = 1__0\n", 4},
      {"integer overflow", "a = 9223372036854775808\n", 4},
      {"float too large for a double", "a = 3e400\n", 4},
      {"float longer than the decoder takes", "a = 0." + std::string(127, '1') + "\n", 4},
      {"signed hexadecimal", "a = +0x1\n", 4},
      {"February 29 of a common year", "a = 2023-02-29\n", 4},
      {"hour 24", "a = 24:00:00\n", 4},
      {"leap second, which the decoder refuses", "a = 23:59:60\n", 4},
      {"fraction of 65 digits", "a = 00:00:00." + std::string(65, '1') + "\n", 4},
      {"trailing comma in an inline table", "a = { b = 1, }\n", 13},
      {"newline in an inline table", "a = { b = 1,\n c = 2 }\n", 12},
      {"unterminated array", "a = [1,\n", 8},
      {"array without comma", "a = [1 2]\n", 7},
      {"multi-line key", "\"\"\"k\"\"\" = 1\n", 0},
      {"array-table header with a blank", "[[a] ]\n", 3},
      {"empty header", "[]\n", 1},
      {"text after a header", "[a] b\n", 4},
      {"control character in a comment", "# a\x01\n", 3},
      {"invalid UTF-8 in a string", "a = \"\xC3\x28\"\n", 5},
      {"six quotes closing", "a = \"\"\"x\"\"\"\"\"\"\n", 8},
      {"unterminated multi-line string", "a = '''x\n", 9},
      {"bare word", "a = yes\n", 4},
  };
  for (const Case& c : cases) {
    // An empty visitor asks for a syntax check only.
    auto status = ReadTOML(c.text, {});
    ASSERT_FALSE(status) << c.name;
    const auto* at = status.error().As<TOMLSyntaxError>();
    ASSERT_NE(at, nullptr) << c.name;
    EXPECT_EQ(at->offset, c.offset) << c.name << ": " << status.error().Text();
  }
}

// A float the reader takes must load, since the editors skip the decoder for texts the reader
// is sure of: the verdicts agree at the decoder's limits.
TEST(ReadTOML, TakesTheFloatsTheDecoderLoads) {
  // "0." plus 126 ones gives 128 characters; the cases around it step one character past that
  // length and cross the double range in both directions.
  const std::string longest = "0." + std::string(126, '1');  // 128 characters
  const std::string texts[] = {
      longest,
      "-" + longest,
      longest + "1",
      "0.1_1" + std::string(125, '1'),
      "1.7976931348623157e308",
      "1.8e308",
      "4.9e-324",
      "2e-324",
      "1e-400",
      "0e-400",
      "-0.0e999999999999",
  };
  for (const std::string& value : texts) {
    const std::string text = "a = " + value + "\n";
    bool loads = true;
    try {
      (void)toml::parse(text);
    } catch (const toml::parse_error&) {
      loads = false;
    }
    // The reader may accept a float only when toml++ loads it, and must reject it only when toml++
    // does not.
    EXPECT_EQ(bool(ReadTOML(text, {})), loads) << value;
  }
}

// Strings and comments are scanned a word at a time: every byte that may end one is judged
// wherever it stands in a word, and as the decoder judges it.
TEST(ReadTOML, JudgesEveryByteOfStringsAndCommentsWhereverItStands) {
  // Control bytes, DEL, a two-byte UTF-8 sequence, a stray 0xFF, a valid and an invalid escape,
  // both quotes and "#": each is a byte that may end or break a string or comment.
  const std::string bytes[] = {"\t",  "\x01", "\x1F", "\x7F", "\xC3\xA9", "\xFF",
                               "\\n", "\\q",  "'",    "\"",   "#"};
  const std::string forms[] = {"k = \"%\"\n",   "k = '%'\n", "k = \"\"\"%\"\"\"\n",
                               "k = '''%'''\n", "# %\n",     "\"%\" = 1\n"};
  for (const std::string& form : forms) {
    for (const std::string& byte : bytes) {
      // From 0 to 16 leading "a"s shift the tested byte across 17 positions, and the "z" after it
      // keeps text behind it inside the string or comment.
      for (std::size_t at = 0; at < 17; ++at) {
        std::string text = form;
        text.replace(text.find('%'), 1, std::string(at, 'a') + byte + "z");
        SCOPED_TRACE(testing::PrintToString(text));
        bool loads = true;
        std::string value;
        try {
          const toml::table table = toml::parse(text);
          // value_or gives an empty string when there is no "k" string, as for the comment form.
          value = table["k"].value_or(std::string());
        } catch (const toml::parse_error&) {
          loads = false;
        }
        std::string read;
        const auto status = ReadTOML(text, [&](const TOMLExpression& e) {
          read = e.value;
          return core::Ok();
        });
        EXPECT_EQ(bool(status), loads);
        // Only forms that give "k" a value are compared; in the quoted-key form the byte sits in
        // the key, and the comment form has no value.
        if (status && form.starts_with("k")) {
          EXPECT_EQ(read, value);
        }
      }
    }
  }
}

TEST(ReadTOML, BoundsNesting) {
  // One hundred nested arrays must read. One hundred thousand unclosed brackets must fail with a
  // syntax-error payload.
  EXPECT_TRUE(ReadTOML("a = " + std::string(100, '[') + std::string(100, ']') + "\n", {}));
  auto deep = ReadTOML("a = " + std::string(100000, '['), {});
  ASSERT_FALSE(deep);
  EXPECT_NE(deep.error().As<TOMLSyntaxError>(), nullptr);
}

TEST(ReadTOML, StopsAtTheVisitorsError) {
  const core::Error stop("stop");
  int calls = 0;
  auto status = ReadTOML("a = 1\nb = 2\n", [&](const TOMLExpression&) -> core::Status {
    ++calls;
    return std::unexpected(stop);
  });
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().Is(stop));
  // A single call shows that the second expression was never handed over.
  EXPECT_EQ(calls, 1);
}

// A visitor that has enough is handed nothing more, and the rest is still read for its syntax:
// the same error as a full read where it breaks, success where it does not.
TEST(ReadTOML, ReadsOnForTheSyntaxAloneOnceTheVisitorHasEnough) {
  struct Case {
    std::string name, text;
    bool reads;
  };
  const std::vector<Case> cases = {
      {"valid rest", "a = 1\n[t]\nk = \"\\u00e9\" # c\n[[u]]\nx.\"y\" = [1, {z = 2}]\n", true},
      {"bad escape in the rest", "a = 1\n[t]\nk = \"\\q\"\n", false},
      {"bad key in the rest", "a = 1\n[t.]\n", false},
      {"bad value in the rest", "a = 1\nb = 01\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    // ErrTOMLEnough on the first expression; the same text is then read in full for comparison.
    auto lean = ReadTOML(c.text, [&](const TOMLExpression&) -> core::Status {
      ++calls;
      return std::unexpected(ErrTOMLEnough);
    });
    auto full = ReadTOML(c.text, {});
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(lean.has_value(), c.reads);
    ASSERT_EQ(full.has_value(), c.reads);
    if (!c.reads) {
      // Where the rest breaks, the lean read must report the same message and the same offset as
      // the full read.
      EXPECT_EQ(lean.error().Text(), full.error().Text());
      EXPECT_EQ(lean.error().As<TOMLSyntaxError>()->offset,
                full.error().As<TOMLSyntaxError>()->offset);
    }
  }
}

// A visitor that stops the read is handed nothing more, and nothing after its expression is
// read: a rest that does not parse is no error, and the lines counted are those read.
TEST(ReadTOML, ReadsNothingMoreOnceTheVisitorStopsIt) {
  struct Case {
    std::string name, text;
  };
  const std::vector<Case> cases = {
      {"valid rest", "a = 1 # c\n[t]\nk = 2\n"},
      {"bad key in the rest", "a = 1 # c\n[t.]\n"},
      {"unterminated string in the rest", "a = 1 # c\nb = \"\n\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    auto read = ReadTOML(c.text, [&](const TOMLExpression&) -> core::Status {
      ++calls;
      return std::unexpected(ErrTOMLStop);
    });
    ASSERT_TRUE(read) << read.error().Text();
    // Only the first line is counted: the read ends on it before its line feed is read.
    EXPECT_EQ(*read, 1u);
    EXPECT_EQ(calls, 1);
  }
}

// The reader counts every line feed it reads, wherever it stands: the editors take their line
// numbers from it, so one missed or counted twice would move an edit to another line.
TEST(ReadTOML, NamesTheLineOfEachExpressionAndCountsTheLines) {
  struct Case {
    std::string name, text;
  };
  const std::vector<Case> cases = {
      {"empty", ""},
      {"blank lines only", "\n \n\t\n"},
      {"no final line end", "a = 1\n# c"},
      {"CR LF", "a = 1\r\n\r\n[t]\r\nb = 2 # c\r\n"},
      {"multi-line strings", "a = \"\"\"\nx\ny\"\"\"\nb = '''\r\nx\r\n'''\nc = 1\n"},
      {"a multi-line string with escapes, decoded on a second read",
       "a = \"\"\"\n\\t\n\\u00e9\n\"\"\" # after\nb = 1\n"},
      {"line-ending backslashes", "a = \"\"\"x \\\n\n   y \\  \r\n z\"\"\"\nb = 1\n"},
      {"an array over lines with comments", "a = [\n1, # one\n\n2,\n] # end\n# below\nb = 1"},
      {"headers and inline tables", "[a]\nx = {y = 1}\n\n[[b]]\n  z = [ [1], \"s\" ]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string_view text = c.text;
    // Every line starts at 0 or just after a line feed; CRs play no part, as in the reader's line
    // numbering.
    std::vector<std::size_t> starts{0};  // of each line
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') starts.push_back(i + 1);
    }
    const auto lineOf = [&](std::size_t offset) {
      return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), offset) -
                                      starts.begin() - 1);
    };
    auto read = ReadTOML(text, [&](const TOMLExpression& e) {
      const std::size_t line = lineOf(e.offset);
      EXPECT_EQ(e.line, line) << text.substr(e.offset, e.end - e.offset);
      EXPECT_EQ(e.lineStart, starts[line]);
      // A key-value's last line is where its value ends, which also holds any trailing comment;
      // other kinds end at `end`.
      const std::size_t last = e.kind == kKeyValue ? e.valueEnd : e.end;
      EXPECT_EQ(e.lastLineStart, starts[lineOf(last)]);
      return core::Ok();
    });
    ASSERT_TRUE(read) << read.error().Text();
    // Line feeds plus one, so the empty text counts as 1 line.
    EXPECT_EQ(*read, starts.size());
  }
}

}  // namespace
}  // namespace quorvex::edit
