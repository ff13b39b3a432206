/*
 * Tests for Parse that build a Stream with MustParse and walk it with Root and At, or call Parse
 * directly where a refusal is expected. They check where each comment of a text is attached (head,
 * line or foot), the kind, Style bits and resolved tag of each root node, the line, column and
 * byte offset of nodes, anchors and aliases, and the documents of a stream. They also check which
 * texts are refused, with which sentinel and message, and that unusual line breaks inside scalars
 * and CRLF line ends are handled.
 */
#include "yaml/parse.h"

#include <gtest/gtest.h>

#include "yaml/test_util.h"

namespace quorvex::yaml {
namespace {

using testing::At;
using testing::MustParse;
using testing::Root;

// Where each comment of a text ends up: the node at `path` and which of its comments.
TEST(ParseTest, CommentsAttachToTheirNodes) {
  // The path leads from the root through keys or item indexes to the node being checked, and an
  // empty path is the root itself; head, line and foot give the three comments expected on that
  // node.
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string_view> path;
    const char* head;
    const char* line;
    const char* foot;
  } cases[] = {
      {"line comment of a value", "a: 1 # one\n", {"a"}, "", "# one", ""},
      {"head on the key", "# about a\na: 1\n", {}, "", "", ""},
      {"comment after a key goes to its mapping value", "a: # m\n  b: 1\n", {"a"}, "", "# m", ""},
      {"comment on a literal header", "a: |  # lit\n  # not a comment\n", {"a"}, "", "# lit", ""},
      {"foot ended by a blank line", "a: 1\n# below a\n\nb: 2\n", {"a"}, "", "", "# below a"},
      {"block right above the next key is its head", "a: 1\n# c\nb: 2\n", {"a"}, "", "", ""},
      {"deeper comment after a nested map",
       "a:\n  b: 1\n  # end of a\nc: 2\n",
       {"a", "b"},
       "",
       "",
       "# end of a"},
      {"shallower comment after a nested map",
       "a:\n  b: 1\n# before c\nc: 2\n",
       {"a", "b"},
       "",
       "",
       ""},
      {"item head, line and foot", "- x\n# h\n- y # l\n# f\n\n- z\n", {"1"}, "# h", "# l", "# f"},
      {"comment after a dash", "- # d\n  k: v\n", {"0"}, "", "# d", ""},
      {"flow element", "a: [\n  # h\n  x, # l\n  y\n]\n", {"a", "0"}, "# h", "# l", ""},
      {"no comment in quotes or plain text", "a: \"x # y\"\nb: c#d\n", {"a"}, "", "", ""},
      {"root scalar", "# h\nscalar # l\n", {}, "# h", "# l", ""},
  };
  // The case name goes into every failure message, so a failing row can be told from the others in
  // the table.
  for (const auto& c : cases) {
    Stream s = MustParse(c.text);
    Node& node = At(Root(s), c.path);
    EXPECT_EQ(node.headComment, c.head) << c.name;
    EXPECT_EQ(node.lineComment, c.line) << c.name;
    EXPECT_EQ(node.footComment, c.foot) << c.name;
  }
}

TEST(ParseTest, HeadCommentsOfKeysAndDocuments) {
  // Five comments land in four places: the header, set off by a blank line, goes to the document,
  // each block goes to the key below it, the one inside the literal scalar is its content, and the
  // last one is the document's foot.
  Stream s = MustParse(
      "# file header\n"
      "\n"
      "# about a\n"
      "a: 1\n"
      "\n"
      "# loose\n"
      "\n"
      "# about b\n"
      "b: |\n"
      "  # content\n"
      "\n"
      "# trailing\n");
  Node& doc = *s.documents[0];
  EXPECT_EQ(doc.headComment, "# file header");
  EXPECT_EQ(Root(s).content[0]->headComment, "# about a");
  // The mapping's content lists keys and values in turn, so index 2 is key b; "# loose" is joined
  // to the head of b together with the blank line that separated the two blocks.
  EXPECT_EQ(Root(s).content[2]->headComment, "# loose\n\n# about b");
  EXPECT_EQ(At(Root(s), {"b"}).value, "# content\n");
  EXPECT_EQ(doc.footComment, "# trailing");
}

TEST(ParseTest, NodesKnowTheirKindStyleAndTag) {
  // Each text is a whole document whose root is checked. Style is a mask, so "!!set {a}" expects
  // flow and tagged together. Quoting keeps "123" a string while plain 123 resolves to an integer.
  // "yes" stays a string, and a bare "---" gives an empty scalar with the null tag.
  struct Case {
    const char* text;
    Kind kind;
    unsigned style;
    const char* tag;
    const char* value;
  } cases[] = {
      {"plain", Kind::kScalar, 0, "!!str", "plain"},
      {"'single'", Kind::kScalar, kSingleQuotedStyle, "!!str", "single"},
      {"\"dou\\tble\"", Kind::kScalar, kDoubleQuotedStyle, "!!str", "dou\tble"},
      {"|\n  lit\n", Kind::kScalar, kLiteralStyle, "!!str", "lit\n"},
      {">-\n  fol\n  ded\n", Kind::kScalar, kFoldedStyle, "!!str", "fol ded"},
      {"123", Kind::kScalar, 0, "!!int", "123"},
      {"\"123\"", Kind::kScalar, kDoubleQuotedStyle, "!!str", "123"},
      {"!!str 123", Kind::kScalar, kTaggedStyle, "!!str", "123"},
      {"0o17", Kind::kScalar, 0, "!!int", "0o17"},
      {"1.5e3", Kind::kScalar, 0, "!!float", "1.5e3"},
      {"-.inf", Kind::kScalar, 0, "!!float", "-.inf"},
      {"~", Kind::kScalar, 0, "!!null", "~"},
      {"---", Kind::kScalar, 0, "!!null", ""},
      {"True", Kind::kScalar, 0, "!!bool", "True"},
      {"yes", Kind::kScalar, 0, "!!str", "yes"},
      {"!local x", Kind::kScalar, kTaggedStyle, "!local", "x"},
      {"[a]", Kind::kSequence, kFlowStyle, "!!seq", ""},
      {"{a: 1}", Kind::kMapping, kFlowStyle, "!!map", ""},
      {"- a", Kind::kSequence, 0, "!!seq", ""},
      {"!!set {a}", Kind::kMapping, kFlowStyle | kTaggedStyle, "!!set", ""},
  };
  for (const auto& c : cases) {
    Stream s = MustParse(c.text);
    ASSERT_EQ(s.documents.size(), 1u) << c.text;
    const Node& n = Root(s);
    EXPECT_EQ(n.kind, c.kind) << c.text;
    EXPECT_EQ(n.style, c.style) << c.text;
    EXPECT_EQ(n.tag, c.tag) << c.text;
    EXPECT_EQ(n.value, c.value) << c.text;
  }
}

TEST(ParseTest, PositionsCountLinesAndBytes) {
  // The UTF-8 "é" takes two bytes, which is why columns and offsets differ from character counts.
  Stream s = MustParse("# é\na: é\nlist:\n  - x\n");
  const Node& a = At(Root(s), {"a"});
  EXPECT_EQ(a.line, 2);
  EXPECT_EQ(a.column, 4);
  EXPECT_EQ(a.offset, 8u);  // "# é\n" is 5 bytes, "a: " 3 more
  Node& list = At(Root(s), {"list"});
  EXPECT_EQ(list.line, 4);
  EXPECT_EQ(At(list, {"0"}).line, 4);
  EXPECT_EQ(Root(s).line, 2);
}

TEST(ParseTest, AnchorsAndAliases) {
  // The alias node keeps the anchor name as its value and points to the anchored node itself.
  Stream s = MustParse("a: &x {k: v}\nb: *x\n");
  const Node& a = At(Root(s), {"a"});
  const Node& b = At(Root(s), {"b"});
  EXPECT_EQ(a.anchor, "x");
  EXPECT_EQ(b.kind, Kind::kAlias);
  EXPECT_EQ(b.value, "x");
  EXPECT_EQ(b.alias, &a);
}

TEST(ParseTest, EveryDocumentOfAStream) {
  // "..." ends the second document, and the "---" that follows opens a third one with no content,
  // whose root is an empty null scalar. Text that is empty or holds only comments gives no
  // documents at all.
  Stream s = MustParse("a: 1\n---\nb: 2\n...\n---\n");
  ASSERT_EQ(s.documents.size(), 3u);
  EXPECT_EQ(At(*s.documents[1], {"b"}).value, "2");
  EXPECT_EQ(s.documents[2]->content[0]->tag, kNullTag);
  EXPECT_TRUE(MustParse("").documents.empty());
  EXPECT_TRUE(MustParse("# only comments\n\n").documents.empty());
}

TEST(ParseTest, FirstDocumentOnlyIgnoresWhatFollows) {
  // With firstDocumentOnly the unclosed flow sequence of the second document is never read. The
  // same text is refused when that option is off.
  auto s = Parse("a: 1\n---\n[unclosed\n", ParseOptions{.firstDocumentOnly = true});
  ASSERT_TRUE(s.has_value()) << s.error().Text();
  EXPECT_EQ(s->documents.size(), 1u);
  EXPECT_FALSE(Parse("a: 1\n---\n[unclosed\n").has_value());
}

TEST(ParseTest, RefusedTexts) {
  struct Case {
    const char* name;
    std::string text;
    const core::Error* sentinel;
    const char* message;
  } cases[] = {
      {"syntax", "a: 1\nb: [\n", &ErrSyntax, "line 3"},
      {"tab indentation", "a:\n\tb: 1\n", &ErrSyntax, "line 2"},
      {"unknown anchor", "a: *nope\n", &ErrSyntax, "unknown anchor \"nope\""},
      {"alias inside its own value", "a: &x [*x]\n", &ErrSyntax, "*x"},
      {"invalid UTF-8", "a: \xff\n", &ErrSyntax, "line 1"},
      {"nested too deeply", std::string(300, '[') + std::string(300, ']'), &ErrTooDeep, "256"},
      // libyaml ends a line at these too, the layout does not: it would see a comment where
      // libyaml sees a key.
      {"LS in a comment",
       "#a\xE2\x80\xA8"
       "b:\n",
       &ErrSyntax, "line 1: a NEL, LS or PS line break outside a quoted or plain scalar"},
      {"NEL between entries",
       "a: 1\nb: 2\xC2\x85"
       "c: 3\n",
       &ErrSyntax, "line 2: a NEL"},
      {"PS after a key", "a:\xE2\x80\xA9  b: 1\n", &ErrSyntax, "line 1: a NEL"},
      {"PS in a block scalar's header", "- | #c\xE2\x80\xA9---\r- x\n", &ErrSyntax,
       "line 1: a NEL"},
      {"LS in a block scalar", "a: |\n  x\xE2\x80\xA8  y\nb: 1\n", &ErrSyntax, "line 2: a NEL"},
  };
  // Is matches the sentinel error, while message only has to appear somewhere in the error text.
  for (const auto& c : cases) {
    auto s = Parse(c.text);
    ASSERT_FALSE(s.has_value()) << c.name;
    EXPECT_TRUE(s.error().Is(*c.sentinel)) << c.name << ": " << s.error().Text();
    EXPECT_NE(s.error().Text().find(c.message), std::string::npos)
        << c.name << ": " << s.error().Text();
  }
}

// Inside a quoted or plain scalar they are the scalar's own: the text parses and is written
// back as it was.
TEST(ParseTest, YAML11LineBreaksInsideScalarsAreKept) {
  // The three texts put an LS in double quotes, a NEL in single quotes followed by a comment, and
  // a PS in a plain scalar; each must parse and be emitted back byte for byte.
  for (std::string_view text :
       {"a: \"x\xE2\x80\xA8y\"\n", "a: 'x\xC2\x85y' # c\n", "a: x\xE2\x80\xA9  y\n"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(testing::MustEmit(MustParse(text)), text);
  }
}

TEST(ParseTest, CRLFLineEndsStayOutOfComments) {
  Stream s = MustParse("a: 1 # one\r\n# foot\r\n\r\nb: 2\r\n");
  EXPECT_EQ(At(Root(s), {"a"}).lineComment, "# one");
  EXPECT_EQ(At(Root(s), {"a"}).footComment, "# foot");
  EXPECT_EQ(At(Root(s), {"b"}).line, 4);
}

}  // namespace
}  // namespace quorvex::yaml
