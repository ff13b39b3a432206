/*
 * Tests the value layer in both directions. YAML texts are decoded to plain data and compared as
 * compact JSON text; refusals are checked by message and by ErrDecode. Plain values are encoded,
 * emitted, read again and decoded, and must come back in their canonical kinds. ReadsAsMapping is
 * checked against data built by DecodeText from JSON, so both sides carry the kinds the decoder
 * gives.
 */
#include "yaml/value.h"

#include <gtest/gtest.h>

#include <cmath>

#include "json/encode.h"
#include "yaml/test_util.h"

namespace quorvex::yaml {
namespace {

using testing::MustEmit;
using testing::MustParse;

// The compact JSON text of the decoded document, for comparing at a glance.
std::string DecodedJSON(std::string_view text) {
  Stream s = MustParse(text);
  auto value = DecodeNode(*s.documents.at(0));
  // Errors come back as text, so a single string compare checks data and failures alike.
  if (!value) return "error: " + value.error().Text();
  auto json = json::Encode(*value);
  return json ? *json : "unencodable";
}

TEST(ValueTest, DecodesWhatAReaderSees) {
  // The cases follow the YAML 1.2 core types. "yes" and "on" stay text, and "017" is decimal 17,
  // not octal. A 20-digit integer becomes floating point, and a key becomes its decoded text. Keys
  // written in a mapping win over merged ones (y stays 3). In a merge list the first mapping wins,
  // so x is 1 from *a. A quoted "<<" is an ordinary key, which the encoder writes with "<"
  // escaped.
  struct Case {
    const char* text;
    const char* json;
  } cases[] = {
      {"a: 1\nb: -2\nc: 0o17\nd: 0x1F\n", R"({"a":1,"b":-2,"c":15,"d":31})"},
      {"a: 1.5\nb: 1e3\nc: .5\n", R"({"a":1.5,"b":1000,"c":0.5})"},
      {"a: true\nb: False\nc: yes\nd: on\n", R"({"a":true,"b":false,"c":"yes","d":"on"})"},
      {"a: ~\nb: null\nc:\nd: ''\n", R"({"a":null,"b":null,"c":null,"d":""})"},
      {"a: \"1\"\nb: !!str 2\nc: 017\n", R"({"a":"1","b":"2","c":17})"},
      {"99999999999999999999: big\nn: 99999999999999999999\n",
       R"({"99999999999999999999":"big","n":100000000000000000000})"},
      {"list: [a, {b: c}]\n", R"({"list":["a",{"b":"c"}]})"},
      {"1: int key\ntrue: bool key\n", R"({"1":"int key","true":"bool key"})"},
      {"base: &b {x: 1, y: 2}\nuse:\n  <<: *b\n  y: 3\n",
       R"({"base":{"x":1,"y":2},"use":{"x":1,"y":3}})"},
      {"a: &a {x: 1}\nb: &b {x: 2, z: 2}\nc: {<<: [*a, *b]}\n",
       R"({"a":{"x":1},"b":{"x":2,"z":2},"c":{"x":1,"z":2}})"},
      {"'<<': quoted is a plain key\n", R"({"\u003c\u003c":"quoted is a plain key"})"},
      {"a: !custom text\n", R"({"a":"text"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodedJSON(c.text), c.json) << c.text;
}

TEST(ValueTest, RefusesWhatIsNotPlainData) {
  // Each case matches only part of the message, so the wording around it may change.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"a: 1\nb: 2\na: 3\n", "line 3: mapping key \"a\" already defined at line 1"},
      {"? [x]\n: y\n", "line 1: a mapping key must be a scalar"},
      {"a: !!int abc\n", "\"abc\" is not an integer"},
      {"a: !!bool maybe\n", "\"maybe\" is not a boolean"},
      {"a: !!float x1\n", "\"x1\" is not a number"},
      {"a: {<<: 1}\n", "merges mappings only"},
  };
  for (const auto& c : cases) {
    std::string got = DecodedJSON(c.text);
    EXPECT_NE(got.find(c.message), std::string::npos) << c.text << " gave " << got;
  }
  // A duplicate key is also checked for its error kind, not only its text.
  Stream s = MustParse("a: 1\na: 2\n");
  auto value = DecodeNode(*s.documents[0]);
  ASSERT_FALSE(value.has_value());
  EXPECT_TRUE(value.error().Is(ErrDecode));
}

// Nine levels of nine aliases each stand for 9^9 values: refused, not expanded.
TEST(ValueTest, RefusesAliasesThatRepeatTooMuch) {
  // l0 holds nine scalars, and each later line holds nine aliases of the line before. So l1 stands
  // for 81 values and l8 for 387,420,489.
  std::string text = "l0: &l0 [x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i < 9; ++i) {
    std::string prev = "*l" + std::to_string(i - 1);
    text += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " [" + prev;
    for (int j = 1; j < 9; ++j) text += ", " + prev;
    text += "]\n";
  }
  EXPECT_NE(DecodedJSON(text).find("aliases repeat values too many times"), std::string::npos);
}

TEST(ValueTest, EncodedValuesReadBackAsThemselves) {
  // The values cover each kind Canonical rewrites (Int64, number text, raw JSON, string map and
  // list). They also cover strings such as "0o17", which would read back as the integer 15 if
  // written plain.
  json::Value values[] = {
      json::Value(),
      json::Value(true),
      json::Value(std::int64_t{-42}),
      json::Value(json::Int64{7}),
      json::Value(0.25),
      json::Value(1e21),
      json::Value(3.0),
      json::Value("yes"),
      json::Value("0o17"),
      json::Value("line\nbreaks\n"),
      json::Value("ünïcödé ✓"),
      json::Value(json::Object{{"b", json::Value("1")}, {"a", json::Value(json::Object{})}}),
      json::Value(json::Array{json::Value("x"), json::Value(json::Array{}),
                              json::Value(json::Object{{"k", json::Value("v w")}})}),
      json::Value(json::StringMap{{"true", "false"}}),
      json::Value(json::StringList{"- a", "b: c"}),
      json::Value(json::Number{"1.50"}),
      json::Value(json::RawJSON{R"({"z":[1,"two"]})"}),
  };
  for (const auto& v : values) {
    auto canonical = Canonical(v);
    ASSERT_TRUE(canonical.has_value());
    auto node = EncodeValue(v);
    ASSERT_TRUE(node.has_value()) << node.error().Text();
    // The encoded node is wrapped as a document in a stream parsed from empty text, so that it can
    // be emitted.
    Stream s = MustParse("");
    s.documents.push_back(Node::Document(std::move(*node)));
    std::string text = MustEmit(s);
    Stream back = MustParse(text);
    auto decoded = DecodeNode(*back.documents.at(0));
    ASSERT_TRUE(decoded.has_value()) << text;
    // The result is compared with the canonical value, not the original: a string map comes back
    // as an object and "1.50" as 1.5.
    EXPECT_EQ(*decoded, *canonical) << text;
  }
}

TEST(ValueTest, EncodesMapsSortedAndEmptiesInFlowStyle) {
  // Members are given b first, yet the node must list "a" first. content holds key-value pairs, so
  // index 1 is a's value and index 3 is b's.
  auto node = EncodeValue(json::Value(
      json::Object{{"b", json::Value(json::Array{})}, {"a", json::Value(json::Object{})}}));
  ASSERT_TRUE(node.has_value());
  const Node& n = **node;
  ASSERT_EQ(n.content.size(), 4u);
  EXPECT_EQ(n.content[0]->value, "a");
  EXPECT_EQ(n.content[0]->tag, kStrTag);
  EXPECT_EQ(n.content[1]->kind, Kind::kMapping);
  EXPECT_EQ(n.content[1]->style, unsigned{kFlowStyle});
  EXPECT_EQ(n.content[3]->kind, Kind::kSequence);
  EXPECT_EQ(n.content[3]->style, unsigned{kFlowStyle});
  EXPECT_EQ(n.style, 0u);
}

TEST(ValueTest, RefusesTextThatIsNotUTF8) {
  // The bad byte sits in a member value, so the error must travel up through the object case.
  auto node = EncodeValue(json::Value(json::Object{{"k", json::Value("bad \xff byte")}}));
  ASSERT_FALSE(node.has_value());
  EXPECT_TRUE(node.error().Is(ErrEncode));
}

// The quick check of a rewrite may answer yes only where the full read gives exactly the
// expected data; where it cannot follow the text it answers no and the full read decides.
TEST(ValueTest, ReadsAsMappingOnlyWhenTheFullReadAgrees) {
  // Several cases are near matches: the number 1 against the text "1", one member or item too many
  // or too few. A merge key gets no even though its data matches exactly.
  struct Case {
    const char* name;
    const char* text;
    const char* json;
    bool reads;
  } cases[] = {
      {"plain, quoted and block", "a: x\nb: 'y'\nc: |\n  z\n", R"({"a":"x","b":"y","c":"z\n"})",
       true},
      {"core types", "i: 0x1F\nf: .5\nb: true\nn: ~\n", R"({"b":true,"f":0.5,"i":31,"n":null})",
       true},
      {"keys by their value", "0x1F: x\n~: y\n", R"({"31":"x","null":"y"})", true},
      {"nested and flow", "a: [1, {b: [c]}]\nd: {}\n", R"({"a":[1,{"b":["c"]}],"d":{}})", true},
      {"an alias repeats its anchor", "a: &x {b: 1}\nc: *x\n", R"({"a":{"b":1},"c":{"b":1}})",
       true},
      {"a number is not its text", "a: 1\n", R"({"a":"1"})", false},
      {"quoted text is not a number", "a: '1'\n", R"({"a":1})", false},
      {"a member missing", "a: 1\n", R"({"a":1,"b":2})", false},
      {"a member too many", "a: 1\nb: 2\n", R"({"a":1})", false},
      {"an item too many", "a: [1, 2]\n", R"({"a":[1]})", false},
      {"a key given twice", "a: 1\na: 1\n", R"({"a":1})", false},
      {"an alias of other data", "a: &x 1\nb: *x\n", R"({"a":1,"b":2})", false},
      {"a merge key", "a: &x {b: 1}\nc:\n  <<: *x\n", R"({"a":{"b":1},"c":{"b":1}})", false},
      {"a second document", "a: 1\n---\nb: 2\n", R"({"a":1})", false},
      {"a sequence on top", "- 1\n", R"({})", false},
      {"not YAML", "a: [1\n", R"({"a":[1]})", false},
      {"a scalar of its tag that does not read", "a: !!int x\n", R"({"a":"x"})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The data in the kinds the reader gives: JSON is YAML too.
    auto expected = DecodeText(c.json);
    ASSERT_TRUE(expected.has_value() && expected->size() == 1);
    EXPECT_EQ(ReadsAsMapping(c.text, (*expected)[0].value), c.reads);
  }
  std::string deep = "a: " + std::string(300, '[') + std::string(300, ']') + "\n";
  json::Value nested = json::Value(json::Array{});
  // One empty list wrapped 299 times gives 300 levels, one for each bracket pair in deep, yet the
  // answer must still be no.
  for (int i = 1; i < 300; ++i) nested = json::Value(json::Array{std::move(nested)});
  EXPECT_FALSE(ReadsAsMapping(deep, json::Value(json::Object{{"a", std::move(nested)}})));
}

}  // namespace
}  // namespace quorvex::yaml
