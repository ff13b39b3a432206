/*
 * Tests that the emitter writes parsed text back unchanged and confines each edit to the text it
 * touches. Each test parses a test file or an inline text, edits the tree in place through `At`
 * and `Root`, and calls `MustEmit` or `EmitItems`. The expected output is usually the source with
 * the edited substrings swapped by `Replaced`, so any byte that moves elsewhere fails the
 * comparison. Some tests also parse the output again to check that the data reads back as written.
 */
#include "yaml/emit.h"

#include <gtest/gtest.h>

#include "yaml/test_util.h"
#include "yaml/value.h"

namespace quorvex::yaml {
namespace {

using testing::At;
using testing::MustEmit;
using testing::MustParse;
using testing::ReadTestdata;
using testing::Replaced;
using testing::Root;

// A scalar tagged as a string, so the emitter must quote it wherever a plain scalar would read as
// another type.
std::unique_ptr<Node> Str(std::string_view text) { return Node::Scalar(kStrTag, text); }

// Replaces the value at the end of `path`; the new node takes over the old one's comments.
void SetValue(Stream& s, const std::vector<std::string_view>& path, std::unique_ptr<Node> v) {
  // Path steps are strings, and an item is named by its index ("0"); the old node's comments are
  // copied before it is destroyed by the swap below.
  Node& old = At(*s.documents[0], path);
  v->headComment = old.headComment;
  v->lineComment = old.lineComment;
  v->footComment = old.footComment;
  // `path` must be non-empty, since the parent path drops its last step.
  std::vector<std::string_view> parentPath(path.begin(), path.end() - 1);
  Node* parent = &Root(s);
  for (auto step : parentPath) parent = &At(*parent, {step});
  // The old node is found in its parent's content by address, and moving `v` into that slot frees
  // it, so `old` must not be used after this loop.
  for (auto& child : parent->content) {
    if (child.get() == &old) child = std::move(v);
  }
}

// Mapping content alternates key and value, so the key is pushed first; keys are always
// string-tagged scalars.
void AddKey(Node& mapping, std::string_view key, std::unique_ptr<Node> value) {
  mapping.content.push_back(Str(key));
  mapping.content.push_back(std::move(value));
}

const char* const kCorpus[] = {"hermes_config.yaml", "dsh_patch.yaml", "credentials.yaml",
                               "four_spaces.yaml", "edge_cases.yaml"};

// Inserts a CR before each LF, so "a\nb" becomes "a\r\nb"; a text that already held CR LF would
// get "\r\r\n", so inputs are assumed to use LF only.
std::string WithCRLF(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Each file is checked as-is and with CR LF endings, so an untouched tree must reproduce either
// kind of source exactly.
TEST(EmitTest, CorpusRoundTripsByteForByte) {
  for (const char* name : kCorpus) {
    for (bool crlf : {false, true}) {
      std::string text = ReadTestdata(name);
      if (crlf) text = WithCRLF(text);
      Stream s = MustParse(text);
      EXPECT_EQ(MustEmit(s), text) << name << (crlf ? " (CRLF)" : "");
    }
  }
}

TEST(EmitTest, ReplacedValueChangesOnlyItsOwnText) {
  std::string text = ReadTestdata("hermes_config.yaml");
  Stream s = MustParse(text);
  // The quoted old value and its three spaces take 27 + 3 = 30 bytes; the 12-byte plain new value
  // is padded with 18 spaces so that "#" keeps its column.
  SetValue(s, {"model", "default"}, Str("openai/gpt-5"));
  SetValue(s, {"terminal", "timeout"}, Node::Scalar(kIntTag, "300"));
  // The line comment stays in its column.
  std::string want = Replaced(text, "default: \"anthropic/claude-sonnet-4\"   # picked",
                              "default: openai/gpt-5" + std::string(18, ' ') + "# picked");
  want = Replaced(want, "timeout: 180", "timeout: 300");
  EXPECT_EQ(MustEmit(s), want);
}

TEST(EmitTest, EditsKeepTheLayoutOfFourSpaceFiles) {
  std::string text = ReadTestdata("four_spaces.yaml");
  Stream s = MustParse(text);
  SetValue(s, {"server", "port"}, Node::Scalar(kIntTag, "9090"));
  // The new key lines up with its sibling "cert" at 8 spaces rather than taking the 2-space
  // default.
  AddKey(At(Root(s), {"server", "tls"}), "key", Str("/etc/ssl/key.pem"));
  // Item 1 of logging.outputs ends the file, so its new entry is appended at 12 spaces, the column
  // of that item's existing keys.
  AddKey(At(Root(s), {"logging", "outputs", "1"}), "level", Str("warn"));
  std::string want = Replaced(text, "port: 8080", "port: 9090");
  want = Replaced(want, "        cert: /etc/ssl/cert.pem\n",
                  "        cert: /etc/ssl/cert.pem\n        key: /etc/ssl/key.pem\n");
  want += "            level: warn\n";
  EXPECT_EQ(MustEmit(s), want);
}

TEST(EmitTest, DeletedEntryTakesItsCommentsAlong) {
  std::string text = ReadTestdata("hermes_config.yaml");
  Stream s = MustParse(text);
  Node& model = At(Root(s), {"model"});
  // `KeyIndex` gives the key's position in content; erasing it and the next element removes the
  // entry, and the comment line above it goes too, since that head comment lies in the entry's
  // chunk.
  std::size_t at = model.KeyIndex("context_length");
  model.content.erase(model.content.begin() + at, model.content.begin() + at + 2);
  std::string want = Replaced(text,
                              "  # api_key: sk-...   (kept in .env instead)\n"
                              "  context_length: 200000\n",
                              "");
  EXPECT_EQ(MustEmit(s), want);
}

// A new string is written plain only where every reader takes it for that string.
TEST(EmitTest, NewStringsAreQuotedWhereAPlainScalarWouldReadOtherwise) {
  struct Case {
    const char* text;
    const char* written;
  } cases[] = {
      {"plain text", "plain text"},
      {"true", "\"true\""},
      {"123", "\"123\""},
      {"yes", "\"yes\""},
      {"No", "\"No\""},
      {"on", "\"on\""},
      {"OFF", "\"OFF\""},
      {"y", "\"y\""},
      {"n", "\"n\""},
      {"~", "\"~\""},
      {"null", "\"null\""},
      {"", "\"\""},
      {"0o17", "\"0o17\""},
      {"017", "\"017\""},
      {"0x1F", "\"0x1F\""},
      {"1_000", "\"1_000\""},
      {"1:20", "\"1:20\""},
      {"1:20:30.5", "\"1:20:30.5\""},
      {".inf", "\".inf\""},
      {"-.Inf", "\"-.Inf\""},
      {".nan", "\".nan\""},
      {"1e3", "\"1e3\""},
      {"3.14", "\"3.14\""},
      {"2024-01-31", "\"2024-01-31\""},
      {"<<", "\"<<\""},
      {" leading", "\" leading\""},
      {"trailing ", "\"trailing \""},
      {"a: b", "\"a: b\""},
      {"a #b", "\"a #b\""},
      {"#x", "\"#x\""},
      {"- x", "\"- x\""},
      {"-x", "-x"},
      {"*star", "\"*star\""},
      {"@at", "\"@at\""},
      {"---", "\"---\""},
      {"say \"hi\"", "say \"hi\""},
      {"back\\slash", "back\\slash"},
      {"tab\there", "\"tab\\there\""},
      {"bell\a", "\"bell\\a\""},
      {"naïve café ☕", "naïve café ☕"},
      {"two\nlines", "|-\n  two\n  lines"},
      {"line\n", "|\n  line"},
      {"blank end\n\n", "\"blank end\\n\\n\""},
      {" indented\nsecond", "|2-\n   indented\n  second"},
      {"\tafter a tab\nsecond\n", "|2\n  \tafter a tab\n  second"},
      {"nan", "nan"},
      {"1.2.3", "\"1.2.3\""},
      {"http://x.org/#a", "http://x.org/#a"},
  };
  // Each case starts from a stream parsed from "" and adds a fresh document, so nothing is copied
  // from a source and every scalar is laid out anew.
  for (const auto& c : cases) {
    Stream s = MustParse("");
    auto root = Node::Mapping();
    AddKey(*root, "k", Str(c.text));
    s.documents.push_back(Node::Document(std::move(root)));
    std::string out = MustEmit(s);
    EXPECT_EQ(out, "k: " + std::string(c.written) + "\n") << c.text;
    // Reading the output back must give the same text with the string tag, which proves the
    // quoting and the block chomping indicators ("|-", "|", "|2") chosen above.
    Stream back = MustParse(out);
    EXPECT_EQ(At(Root(back), {"k"}).value, c.text) << out;
    EXPECT_EQ(At(Root(back), {"k"}).tag, kStrTag) << out;
  }
}

// Keys follow the same rule as values: "true" and "123" are quoted, while "a:b c" stays plain
// because its colon is not followed by a space.
TEST(EmitTest, KeysTaggedAsTextAreQuotedToo) {
  Stream s = MustParse("a: 1\n");
  AddKey(Root(s), "true", Node::Scalar(kIntTag, "1"));
  AddKey(Root(s), "123", Node::Scalar(kIntTag, "2"));
  AddKey(Root(s), "a:b c", Node::Scalar(kIntTag, "3"));
  EXPECT_EQ(MustEmit(s), "a: 1\n\"true\": 1\n\"123\": 2\na:b c: 3\n");
}

// Kind, tag and value change while the node keeps its origin; the line comment moves from after
// the value to after "a:", above the new nested entry.
TEST(EmitTest, ScalarTurnedIntoMappingKeepsItsLineComment) {
  Stream s = MustParse("a: 1 # one\nb: 2\n");
  Node& a = At(Root(s), {"a"});
  a.kind = Kind::kMapping;
  a.tag = kMapTag;
  a.value.clear();
  AddKey(a, "b", Str("x"));
  EXPECT_EQ(MustEmit(s), "a: # one\n  b: x\nb: 2\n");
}

TEST(EmitTest, ReplacedValueKeepsHeadLineAndFootComments) {
  std::string text =
      "# above\n"
      "key: old   # at the end\n"
      "# below\n"
      "\n"
      "list:\n"
      "  # before the item\n"
      "  - item # on the item\n"
      "  # after the item\n"
      "other: 1\n";
  Stream s = MustParse(text);
  SetValue(s, {"key"}, Str("new"));
  SetValue(s, {"list", "0"}, Node::Scalar(kIntTag, "7"));
  std::string want = Replaced(text, "old   #", "new   #");
  // "item" is 4 bytes and "7" is 1, so three spaces of padding keep the line comment in its
  // column.
  want = Replaced(want, "- item #", "- 7    #");
  EXPECT_EQ(MustEmit(s), want);
}

// A comment after a literal block's indicator stays on the indicator's line.
TEST(EmitTest, BlockScalarKeepsTheCommentOnItsHeader) {
  // The edit changes only the value and keeps the node, so the literal style and the comment after
  // the "|" header remain.
  Stream s = MustParse("a: | # about a\n  text\n# after a\nb: 1\n");
  At(Root(s), {"a"}).value = "other\ntext\n";
  SetValue(s, {"b"}, Node::Scalar(kIntTag, "2"));
  EXPECT_EQ(MustEmit(s), "a: | # about a\n  other\n  text\n# after a\nb: 2\n");
}

TEST(EmitTest, ChangedScalarsKeepTheirStyleWhereItHoldsTheText) {
  // Quoted styles that can hold the new text are kept; the folded value comes out as a literal
  // block, and the single-quoted value with a line break is rewritten double-quoted with an
  // escape.
  Stream s = MustParse("a: 'one'\nb: \"two\"\nc: >\n  three\nd: 'four'\n");
  At(Root(s), {"a"}).value = "uno";
  At(Root(s), {"b"}).value = "dos";
  At(Root(s), {"c"}).value = "tres\n";
  At(Root(s), {"d"}).value = "line\nbreak";
  EXPECT_EQ(MustEmit(s), "a: 'uno'\nb: \"dos\"\nc: |\n  tres\nd: \"line\\nbreak\"\n");
}

TEST(EmitTest, NewEntriesFollowTheExistingOnes) {
  Stream s = MustParse(
      "a: 1\n"
      "nested:\n"
      "  x: 1 # last\n"
      "  # foot of x\n"
      "\n"
      "# foot of the document\n");
  // The new nested entry follows x's foot comment at x's indentation, and "2" is quoted because it
  // is string-tagged.
  AddKey(At(Root(s), {"nested"}), "extra", Str("2"));
  // The new top-level entry goes before the blank line and the document's foot comment, which stay
  // at the end.
  AddKey(Root(s), "z", Node::Scalar(kIntTag, "3"));
  EXPECT_EQ(MustEmit(s),
            "a: 1\n"
            "nested:\n"
            "  x: 1 # last\n"
            "  # foot of x\n"
            "  extra: \"2\"\n"
            "z: 3\n"
            "\n"
            "# foot of the document\n");
}

TEST(EmitTest, FlowCollectionsStayFlow) {
  // New members and items of a flow collection are joined with ", " inside the brackets, and the
  // empty "{}" takes its first member the same way.
  Stream s = MustParse("m: {a: 1}  # flow\nl: [x]\ne: {}\n");
  AddKey(At(Root(s), {"m"}), "b", Node::Scalar(kIntTag, "2"));
  At(Root(s), {"l"}).content.push_back(Str("y z"));
  AddKey(At(Root(s), {"e"}), "c", Str("d"));
  EXPECT_EQ(MustEmit(s), "m: {a: 1, b: 2}  # flow\nl: [x, y z]\ne: {c: d}\n");
  // Trimming back to the parsed content restores m's original text, trailing comment included.
  At(Root(s), {"m"}).content.resize(2);
  EXPECT_EQ(MustEmit(s), "m: {a: 1}  # flow\nl: [x, y z]\ne: {c: d}\n");
}

TEST(EmitTest, EncodedValuesAreWrittenAsBlocks) {
  Stream s = MustParse("# settings\nkeep: me\n");
  json::Object inner{{"b", json::Value("text")}, {"a", json::Value(std::int64_t{1})}};
  json::Object value{{"list", json::Value(json::Array{json::Value("x"), json::Value(inner)})},
                     {"empty", json::Value(json::Object{})},
                     {"none", json::Value(json::Array{})},
                     {"flag", json::Value(true)},
                     {"ratio", json::Value(0.5)},
                     {"whole", json::Value(2.0)}};
  // The members come out in name order (a before b, empty before flag), not the order listed; 2.0
  // keeps ".0", and empty containers are written in flow style.
  auto node = EncodeValue(json::Value(value));
  ASSERT_TRUE(node.has_value());
  AddKey(Root(s), "new", std::move(*node));
  EXPECT_EQ(MustEmit(s),
            "# settings\n"
            "keep: me\n"
            "new:\n"
            "  empty: {}\n"
            "  flag: true\n"
            "  list:\n"
            "    - x\n"
            "    - a: 1\n"
            "      b: text\n"
            "  none: []\n"
            "  ratio: 0.5\n"
            "  whole: 2.0\n");
}

TEST(EmitTest, ItemsAreWrittenInTheFirstColumn) {
  Stream s = MustParse(
      "# patch\n"
      "- id: one   # first\n"
      "  config:\n"
      "    model: a\n"
      "    other: b  # kept\n"
      "- id: two\n");
  Node& first = At(Root(s), {"0"});
  SetValue(s, {"0", "config", "model"}, Str("z"));
  first.headComment.clear();  // the file's head comment is not the item's to repeat
  auto added = Node::Mapping();
  AddKey(*added, "id", Str("three"));
  AddKey(*added, "config", Node::Mapping(kFlowStyle));
  // The first item keeps its line comments and its edited value; the in-memory item's empty flow
  // mapping is written as "{}".
  std::vector<const Node*> items{&first, added.get()};
  auto text = EmitItems(items);
  ASSERT_TRUE(text.has_value()) << text.error().Text();
  EXPECT_EQ(*text,
            "- id: one   # first\n"
            "  config:\n"
            "    model: z\n"
            "    other: b  # kept\n"
            "- id: three\n"
            "  config: {}\n");
}

TEST(EmitTest, FirstEntryWithAHeadCommentLeavesTheDashLine) {
  Stream s = MustParse("- a: 1\n  b: 2\n");
  Node& item = At(Root(s), {"0"});
  // Removing the entry for "a" leaves "b" first in the item; a head comment cannot share the "- "
  // line, so the dash stands alone and the comment and entry go below it.
  item.content.erase(item.content.begin(), item.content.begin() + 2);
  item.content[0]->headComment = "# about b";
  EXPECT_EQ(MustEmit(s), "-\n  # about b\n  b: 2\n");
}

TEST(EmitTest, AliasWithoutItsAnchorIsRefused) {
  Stream s = MustParse("base: &b {x: 1}\nuse: *b\n");
  // Replacing base drops the node that carried anchor &b, so the alias has no anchor before it;
  // the error is ErrEmit and its text names "*b".
  SetValue(s, {"base"}, Str("plain"));
  auto text = Emit(s);
  ASSERT_FALSE(text.has_value());
  EXPECT_TRUE(text.error().Is(ErrEmit));
  EXPECT_NE(text.error().Text().find("*b"), std::string::npos);
}

TEST(EmitTest, StreamWithoutDocumentsKeepsItsComments) {
  // A text of comments alone parses to a stream with no documents; the comment stays in front of
  // the document added later.
  Stream s = MustParse("# only a comment\n");
  auto root = Node::Mapping();
  AddKey(*root, "k", Str("v"));
  s.documents.push_back(Node::Document(std::move(root)));
  EXPECT_EQ(MustEmit(s), "# only a comment\nk: v\n");
}

TEST(EmitTest, LastEntryWithoutLineBreakGetsOneBeforeANewEntry) {
  // The source ends without a line break, so one is written after "a: 1" before the new entry, and
  // the new entry ends with one as well.
  Stream s = MustParse("a: 1");
  AddKey(Root(s), "b", Node::Scalar(kIntTag, "2"));
  EXPECT_EQ(MustEmit(s), "a: 1\nb: 2\n");
}

}  // namespace
}  // namespace quorvex::yaml
