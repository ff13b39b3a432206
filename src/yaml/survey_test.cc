// The quick survey must never answer where the full reader would read otherwise: every text it
// takes is read by the full reader and the decoder without error, with the same top-level keys
// starting on the same lines. Checked on a table of shapes, and on the corpus, the YAML test
// suite (its invalid cases too) and many damaged variants of the corpus.
#include "yaml/survey.h"

#include <gtest/gtest.h>

#include <functional>

#include "testsupport/setup.h"
#include "yaml/plain.h"
#include "yaml/test_util.h"
#include "yaml/value.h"

namespace quorvex::yaml {
namespace {

using testing::Text;

bool Anchored(const Node& n) {
  if (!n.anchor.empty() || n.kind == Kind::kAlias) return true;
  for (const auto& child : n.content) {
    if (Anchored(*child)) return true;
  }
  return false;
}

std::string KeyName(const Node& key) {
  if (key.tag == kStrTag || key.tag.empty()) return key.value;
  auto name = detail::PlainKeyName(key.value);
  return name ? *name : "?";
}

std::size_t LineStartOf(std::string_view text, std::size_t offset) {
  std::size_t at = text.rfind('\n', offset == 0 ? 0 : offset - 1);
  return offset == 0 || at == std::string_view::npos ? 0 : at + 1;
}

// What the full reader says of a text the survey took; empty when they agree.
std::string Disagreement(std::string_view text, const Survey& survey) {
  auto documents = DecodeText(text);
  if (!documents) return "the decoder refuses it: " + documents.error().Text();
  if (documents->size() != 1) return "it holds " + std::to_string(documents->size()) + " documents";
  auto stream = Parse(text);
  if (!stream) return "the reader refuses it: " + stream.error().Text();
  const Node& top = *stream->documents[0]->content[0];
  if (top.kind != Kind::kMapping || (top.style & kFlowStyle)) return "its top is no block mapping";
  if (top.content.size() / 2 != survey.entries.size()) {
    return "the reader finds " + std::to_string(top.content.size() / 2) + " entries";
  }
  for (std::size_t i = 0; i < survey.entries.size(); ++i) {
    const TopEntry& entry = survey.entries[i];
    const Node& key = *top.content[2 * i];
    const Node& value = *top.content[2 * i + 1];
    std::string at = " (entry " + std::to_string(i) + ")";
    if (KeyName(key) != entry.name) return "the reader names it " + KeyName(key) + at;
    if (key.value != entry.key) return "the reader's key text is " + key.value + at;
    std::size_t start = i == 0 ? 0 : LineStartOf(text, key.offset);
    if (start != entry.start) return "its key's line starts at " + std::to_string(start) + at;
    std::size_t end = i + 1 < survey.entries.size() ? survey.entries[i + 1].start : text.size();
    if (entry.end != end) return "it ends elsewhere" + at;
    if (entry.standsAlone == (Anchored(key) || Anchored(value))) return "anchors differ" + at;
  }
  return "";
}

void ExpectAgreement(const Text& text) {
  auto survey = SurveyMapping(text.yaml);
  if (!survey) return;
  EXPECT_FALSE(text.fails) << text.name << ": an invalid suite case was taken\n" << text.yaml;
  if (text.fails) return;
  std::string why = Disagreement(text.yaml, *survey);
  EXPECT_EQ(why, "") << text.name << "\n" << text.yaml;
}

TEST(SurveyMapping, FindsTheEntriesOfCommonShapes) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<std::string> names;
  } cases[] = {
      {"plain", "a: 1\nb: two words\n", {"a", "b"}},
      {"comments and blanks go with the entry above",
       "# head\n\na: 1 # line\n  # foot\n\n# above b\nb:\n  c: 3\n",
       {"a", "b"}},
      {"nested mappings and sequences",
       "a:\n  b:\n    - 1\n    - x: 2\n      y: [3, '4', \"5\"]\n  c: {}\nd:\n- e\n- f: g\n",
       {"a", "d"}},
      {"block scalars",
       "a: |\n  line\n\n  # not a comment\nb: >-\n    folded\n  \nc: 1\n",
       {"a", "b", "c"}},
      {"keys as the decoder names them",
       "0x1F: a\n~: b\n'q''d': c\n\"d q\": d\nTrue: e\n",
       {"31", "null", "q'd", "d q", "true"}},
      {"anchors and aliases", "a: &x\n  b: 1\nc: *x\nd: &y 2\n", {"a", "c", "d"}},
      {"a merge", "a: &x\n  b: 1\nc:\n  b: 2\n  <<: *x\n  <<: *x\n", {"a", "c"}},
      {"CR LF", "a: 1\r\nb:\r\n  c: 2\r\n", {"a", "b"}},
      {"no final line break", "a: 1\nb: |\n  x", {"a", "b"}},
      {"empty values are nulls", "a:\nb: &n\nc:\n  # only a comment\nd: 1\n", {"a", "b", "c", "d"}},
  };
  for (const Case& c : cases) {
    auto survey = SurveyMapping(c.text);
    ASSERT_TRUE(survey.has_value()) << c.name;
    std::vector<std::string> names;
    for (const TopEntry& entry : survey->entries) names.emplace_back(entry.name);
    EXPECT_EQ(names, c.names) << c.name;
    EXPECT_EQ(Disagreement(c.text, *survey), "") << c.name;
  }
  auto anchored = SurveyMapping("a: &x\n  b: 1\nc: *x\nd: 2\n");
  ASSERT_TRUE(anchored.has_value());
  EXPECT_FALSE(anchored->entries[0].standsAlone);
  EXPECT_FALSE(anchored->entries[1].standsAlone);
  EXPECT_TRUE(anchored->entries[2].standsAlone);
  auto breaks = SurveyMapping("a: 1\r\n# c\nb: 2\r\n");
  ASSERT_TRUE(breaks.has_value());
  EXPECT_EQ(breaks->crlfs, 2u);
  EXPECT_EQ(breaks->lineFeeds, 1u);
}

TEST(SurveyMapping, LeavesWhatItIsNotSureOfToTheFullReader) {
  struct Case {
    const char* name;
    const char* text;
  } cases[] = {
      // What the full reader refuses.
      {"a key given twice", "a: 1\nb: 2\na: 3\n"},
      {"a nested key given twice", "a:\n  b: 1\n  b: 2\n"},
      {"keys the decoder names alike", "31: a\n0x1F: b\n"},
      {"a value that is a mapping on its line", "a: b: c\n"},
      {"an unknown anchor", "a: *x\n"},
      {"an alias inside what it names", "a: &x\n  b: *x\n"},
      {"a hexadecimal number beyond 64 bits", "a: 0x1FFFFFFFFFFFFFFFFF\n"},
      {"a bad escape", "a: \"\\q\"\n"},
      {"a surrogate escape", "a: \"\\uD800\"\n"},
      {"an unclosed quote", "a: 'b\n"},
      {"a sequence where a key belongs", "a: 1\n- b\n"},
      {"a tab for indentation", "a:\n\tb: 1\n"},
      {"a tab before a block's first line", "a: |\n \tx\n"},
      {"deeper blank lines before a block's first", "a: |\n    \n  x\n"},
      {"invalid UTF-8", "a: \xC3\x28\n"},
      {"a control character", "a: \x01\n"},
      {"an odd indentation", "a:\n    b: 1\n  c: 2\n"},
      // What it reads only in full.
      {"a top that is not a mapping", "- a\n"},
      {"comments only", "# nothing\n"},
      {"an indented top", "  a: 1\n"},
      {"a plain scalar over two lines", "a: b\n  c\n"},
      {"a quoted scalar over two lines", "a: \"b\n  c\"\n"},
      {"a tag", "a: !!str 1\n"},
      {"a merge at the top", "a: &x {}\n<<: *x\n"},
      {"a merge of a sequence", "a: &x [1]\nb:\n  <<: *x\n"},
      {"a merge written out", "b:\n  <<: {c: 1}\n"},
      {"a complex key", "? a\n: 1\n"},
      {"a flow mapping with entries", "a: {b: 1}\n"},
      {"a flow sequence over two lines", "a: [1,\n  2]\n"},
      {"a document marker", "---\na: 1\n"},
      {"a directive", "%YAML 1.2\n---\na: 1\n"},
      {"a lone CR", "a: 1\rb: 2\r"},
      {"a Unicode line separator",
       "a: b\xE2\x80\xA8"
       "c\n"},
      {"an explicit block indentation", "a: |2\n   x\n"},
      {"a value on the line after its key", "a:\n  text\n"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(SurveyMapping(c.text).has_value()) << c.name;
  }
  // A billion laughs: each level names the one above ten times.
  std::string laughs = "a0: &a0 [x]\n";
  for (int i = 1; i < 8; ++i) {
    std::string n = std::to_string(i), m = std::to_string(i - 1);
    laughs += "a" + n + ": &a" + n + " \n";
    for (int k = 0; k < 10; ++k) laughs += "  - *a" + m + "\n";
  }
  EXPECT_FALSE(DecodeText(laughs).has_value());
  EXPECT_FALSE(SurveyMapping(laughs).has_value());
}

// A flow sequence of `items` values and its line break.
std::string FlowList(int items) {
  std::string text = "[0";
  for (int i = 1; i < items; ++i) text += ",1";
  return text + "]\n";
}

// Past 400,000 values the decoder allows a falling share of aliased values (about 84% at a
// million): a large text is surveyed under the same rule, checked as the values come.
TEST(SurveyMapping, JudgesTheAliasShareOfALargeTextAsTheDecoderDoes) {
  const std::string thousand = FlowList(1000), few = FlowList(25);
  enum Line { kPlain, kAlias, kAliasAndFew };
  struct Lines {
    Line line;
    int count;
  };
  const auto text = [&](const std::vector<Lines>& lines) {
    std::string t = "a: &a " + thousand;
    int n = 0;
    for (const Lines& l : lines) {
      for (int i = 0; i < l.count; ++i, ++n) {
        const std::string key = "k" + std::to_string(n) + ": ";
        if (l.line == kPlain) t += key + thousand;
        if (l.line != kPlain) t += key + "*a\n";
        if (l.line == kAliasAndFew) t += "f" + key + few;
      }
    }
    return t;
  };
  struct Case {
    std::string name;
    std::vector<Lines> lines;
    bool reads;
  };
  const std::vector<Case> cases = {
      {"80% aliased", {{kPlain, 198}, {kAlias, 800}}, true},
      {"88% aliased", {{kPlain, 118}, {kAlias, 880}}, false},
      {"97% aliased up to half a million, then plain", {{kAliasAndFew, 500}, {kPlain, 500}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string t = text(c.lines);
    EXPECT_EQ(DecodeText(t).has_value(), c.reads);
    EXPECT_EQ(SurveyMapping(t).has_value(), c.reads);
  }
}

// Each entry's counts are those of the text before it.
TEST(SurveyMapping, CountsTheValuesBeforeEachEntry) {
  std::vector<Text> texts = testing::Corpus();
  for (Text& text : testing::SuiteCases()) texts.push_back(std::move(text));
  for (const Text& text : texts) {
    auto survey = SurveyMapping(text.yaml);
    if (!survey) continue;
    for (std::size_t i = 1; i < survey->entries.size(); ++i) {
      SCOPED_TRACE(text.name + " entry " + std::to_string(i));
      const TopEntry& entry = survey->entries[i];
      auto before = SurveyMapping(std::string_view(text.yaml).substr(0, entry.start));
      ASSERT_TRUE(before.has_value());
      EXPECT_EQ(entry.valuesBefore, before->values);
      EXPECT_EQ(entry.throughAliasesBefore, before->throughAliases);
    }
  }
}

// An entry rewritten with more or fewer values moves every point after it against the alias
// share, which falls past 400,000 values: more values before the aliases can take a text past
// it as well as fewer, and the counts must tell so just where the decoder does.
TEST(CountsStillHold, AnswersForARewrittenEntryAsTheDecoderDoes) {
  // The entry "pad" with `pad` values, then `plain` entries of 1,000 values, then `aliases`
  // entries repeating the 1,001 values named at the top.
  struct Shape {
    int pad, plain, aliases;
  };
  const auto text = [](const Shape& s) {
    std::string t = "a: &a " + FlowList(1000) + "pad: " + FlowList(s.pad);
    const std::string thousand = FlowList(1000);
    for (int i = 0; i < s.plain; ++i) t += "p" + std::to_string(i) + ": " + thousand;
    for (int i = 0; i < s.aliases; ++i) t += "r" + std::to_string(i) + ": *a\n";
    return t;
  };
  // Each a few hundred aliased values short of the share allowed at its end.
  const Shape rising{1000, 21, 512};   // about 536,000 values, 95.6% aliased
  const Shape falling{1, 1100, 1195};  // about 2,300,000 values, 52.0% aliased
  struct Case {
    std::string name;
    Shape shape;
    int pad;  // the rewritten entry's values
    bool holds;
  };
  const std::vector<Case> cases = {
      {"half a million values, 1,000 more", rising, 2000, true},
      {"half a million values, 500 fewer", rising, 500, false},
      {"two million values and more, 1 more", falling, 2, true},
      {"two million values and more, 10,000 more", falling, 10'001, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto survey = SurveyMapping(text(c.shape));
    ASSERT_TRUE(survey.has_value());
    Shape rewritten = c.shape;
    rewritten.pad = c.pad;
    ASSERT_EQ(DecodeText(text(rewritten)).has_value(), c.holds);
    const GrownEntry grown{1, c.pad - c.shape.pad};
    EXPECT_EQ(CountsStillHold(*survey, std::span(&grown, 1)), c.holds);
  }
}

// Variants of a text with one line changed the way hand edits and damage change lines.
std::vector<std::string> Damaged(const std::string& text) {
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') starts.push_back(i + 1);
  }
  std::vector<std::string> variants;
  for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
    const std::size_t from = starts[k], to = starts[k + 1];
    const std::string line = text.substr(from, to - from);
    auto with = [&](const std::string& replacement) {
      variants.push_back(text.substr(0, from) + replacement + text.substr(to));
    };
    with("");
    with(line + line);
    with(" " + line);
    if (line.starts_with(" ")) with(line.substr(1));
    with(line.substr(0, line.size() / 2) + "\n");
    with("\t" + line);
    variants.push_back(text.substr(0, to));
  }
  return variants;
}

TEST(SurveyMapping, AgreesWithTheFullReaderOnTheCorpusAndItsDamage) {
  for (const Text& text : testing::Corpus()) {
    // Files of the common shape; the others have a sequence on top, or gather odd corners
    // (the Hermes sample holds a complex key).
    bool common = text.name == "credentials.yaml" || text.name == "four_spaces.yaml" ||
                  text.name == "client_config.yaml";
    EXPECT_EQ(SurveyMapping(text.yaml).has_value(), common) << text.name;
    ExpectAgreement(text);
    int n = 0;
    for (const std::string& variant : Damaged(text.yaml)) {
      ExpectAgreement({text.name + " variant " + std::to_string(n++), variant});
    }
  }
}

TEST(SurveyMapping, AgreesWithTheFullReaderOnTheTestSuite) {
  std::vector<Text> suite = testing::SuiteCases();
  if (suite.empty()) return testsupport::MissingFromSetup("the YAML test suite");
  for (const Text& text : suite) ExpectAgreement(text);
}

}  // namespace
}  // namespace quorvex::yaml
