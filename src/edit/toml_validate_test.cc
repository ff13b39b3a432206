#include "edit/toml_validate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/path.h"
#include "edit/toml.h"
#include "edit/toml_decode.h"
#include "edit/toml_reader.h"
#include "edit/toml_span.h"
#include "testsupport/setup.h"

namespace quorvex::edit {
namespace {

TEST(ValidateTOML, DefinitionErrorsGiveLineAndByteColumn) {
  struct Case {
    std::string name, text, prefix;
  };
  const std::vector<Case> cases = {
      // The decoder counts "é" as one column; the message counts its two bytes.
      {"key defined twice", "[t]\n\"é\" = 1\n\"é\" = 2\n", "line 3, column 8: "},
      {"table defined twice", "[a]\nx = 1\n\n[a]\n", "line 4, column 1: "},
      {"table over a value", "a = 1\n[a]\n", "line 2, column 1: "},
  };
  for (const Case& c : cases) {
    auto status = ValidateTOML(c.text);
    ASSERT_FALSE(status) << c.name;
    EXPECT_TRUE(status.error().Text().starts_with(c.prefix))
        << c.name << ": " << status.error().Text();
  }
}

TEST(ValidateTOML, SyntaxErrorsComeFromTheReader) {
  auto status = ValidateTOML("a = 1\nb = \n");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Text(), "line 2, column 5: expected a value");
  EXPECT_NE(status.error().As<TOMLSyntaxError>(), nullptr);
}

// Most texts are judged without the decoder; the verdict must be the decoder's all the same.
TEST(ValidateTOML, JudgesDefinitionsAsTheDecoderDoes) {
  struct Case {
    std::string name, text;
  };
  const std::vector<Case> cases = {
      {"sub-table of a dotted table", "[a]\nb.c = 1\n[a.b.d]\nx = 1\n"},
      {"dotted table made a header", "[a]\nb.c = 1\n[a.b]\n"},
      {"dotted keys into a header's table", "[a.b]\nx = 1\n[a]\nb.y = 2\n"},
      {"dotted keys into an implied table", "[a.b.c]\n[a]\nb.d = 1\n"},
      {"implied table defined later", "[[a.b]]\nx = 1\n[a]\ny = 2\n"},
      {"array of tables over an implied table", "[[a.b]]\n[[a]]\n"},
      {"key through a value", "a.b = 1\na.b.c = 2\n"},
      {"dotted keys in one block", "a.b = 1\na.c = 2\n"},
      {"dotted table reopened from the root", "a.b = 1\n[a]\n"},
      {"header through an inline table", "a = { b = 1 }\n[a.c]\n"},
      {"header through an array of values", "a = [1]\n[a.b]\n"},
      {"inline table with a repeated key", "a = { b = 1, b = 2 }\n"},
      {"nested inline tables", "a = { b = { c = [1, { d = 2 }] } }\n[x]\n"},
      {"tables under array elements", "[[a]]\n[a.b]\n[[a]]\n[a.b]\n"},
      {"one table twice under an element", "[[a]]\n[a.b]\n[a.b]\n"},
      {"quoted and bare key are one", "a = 1\n\"a\" = 2\n"},
      {"header over a root key", "a = 1\n[a]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ValidateTOML(c.text).has_value(), DecodeTOML(c.text).has_value());
  }
}

struct SureCase {
  std::string name, text;
  bool sure;  // the definitions followed through it are sure that it loads, and it does
};

// The definitions followed through each text are sure of it exactly when it loads.
void ExpectSureOfWhatLoads(const std::vector<SureCase>& cases) {
  for (const SureCase& c : cases) {
    SCOPED_TRACE(c.name);
    TOMLDefinitions definitions(c.text);
    ASSERT_TRUE(ReadTOML(c.text, [&](const TOMLExpression& e) {
      definitions.Add(e);
      return core::Ok();
    }));
    EXPECT_EQ(definitions.Sure(), c.sure);
    EXPECT_EQ(ValidateTOML(c.text).has_value(), c.sure);
  }
}

// A large file names hundreds of thousands of values, and some pairs of them share the lower
// half of their hash (these two do, under the root): taken for one name, they would leave every
// edit of such a file to a full decode.
TEST(TOMLDefinitions, TellsValuesApartThatShareHalfTheirHash) {
  ExpectSureOfWhatLoads({
      {"two values", "k87637 = 1\nk135710 = 2\n", true},
      {"the first defined again", "k87637 = 1\nk135710 = 2\nk87637 = 3\n", false},
      {"a header over the second", "k87637 = 1\nk135710 = 2\n[k135710]\n", false},
  });
}

// The keys of a table that its own header made are told apart on their own until anything looks
// under the table again: the check is sure of such tables and still sees every name defined
// twice.
TEST(TOMLDefinitions, SeesKeysTwiceInTablesTheirHeaderMade) {
  std::string many = "[a]\n";
  for (int i = 0; i < 20; ++i) many += "k" + std::to_string(i) + " = 1\n";
  ExpectSureOfWhatLoads({
      {"tables of one key each, one reopened below",
       "[p.\"a\"]\nt = 1\n[p.\"b\"]\nt = 1\n[p.\"a\".s]\n", true},
      {"a key twice", "[a]\nx = 1\ny = 2\nx = 3\n", false},
      {"a key twice among many", many + "k0 = 2\n", false},
      {"a key twice after many", many + "k19 = 2\n", false},
      {"a header over an earlier table's key", "[a]\nx = 1\n[b]\n[a.x]\n", false},
      {"dotted keys over a key", "[a]\nx = 1\nx.y = 2\n", false},
      {"a key after dotted keys", "[a]\nx.y = 1\nx = 2\n", false},
      {"a header over an element's key", "[[a]]\nx = 1\n[a.x]\n", false},
      {"one key in two elements", "[[a]]\nx = 1\n[[a]]\nx = 1\n", true},
      {"a root key, then a header over it", "x = 1\n[t]\n[x.y]\n", false},
      {"a table implied first keeps its keys apart", "[a.b]\n[a]\nx = 1\nb = 2\n", false},
  });
}

// Headers that begin with the parts of the one before lead through the same tables, but past an
// array of tables only into its latest element.
TEST(TOMLDefinitions, FollowsHeadersThatShareTheirLeadingParts) {
  ExpectSureOfWhatLoads({
      {"sibling tables", "[a.b.c]\n[a.b.d]\n[a.b]\n", true},
      {"a table twice through shared parts", "[a.b.c]\nx = 1\n[a.b.c]\n", false},
      {"a header over a key through shared parts", "[a.b]\nx = 1\n[a.c]\n[a.b.x]\n", false},
      {"one table in two elements", "[[a]]\n[a.b.c]\n[[a]]\n[a.b.c]\n", true},
      {"a header over the latest element's key", "[[a]]\n[a.b.c]\n[[a]]\nb = 1\n[a.b.d]\n", false},
  });
}

// A header's own table is looked up only once the next expression is read, or when asked: the
// answer is the same wherever the header stands, the text's last expression included.
TEST(TOMLDefinitions, JudgesAHeaderWhereverItStands) {
  ExpectSureOfWhatLoads({
      {"a new table last", "[a]\nx = 1\n[b]\n", true},
      {"a table twice, the second last", "[a]\nx = 1\n[a]\n", false},
      {"a table twice, then a comment", "[a]\n[a]\n# note\n", false},
      {"a header over a key, last", "[a]\nx = 1\n[a.x]", false},
      {"an implied table opened last", "[a.b]\nx = 1\n[a]\n", true},
      {"an array table over a table, last", "[a]\n[[a]]\n", false},
  });
}

// The public toml-test corpus, when the machine has it (scripts/setup installs it).
const std::filesystem::path kCorpus =
    "/usr/share/gocode/src/github.com/BurntSushi/toml/internal/toml-test/tests";

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(ValidateTOML, AgreesWithTheConformanceCorpus) {
  if (!std::filesystem::exists(kCorpus)) {
    return testsupport::MissingFromSetup("the toml-test corpus at " + core::Utf8(kCorpus));
  }
  int checked = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kCorpus)) {
    if (entry.path().extension() != ".toml") continue;
    const std::string name = entry.path().lexically_relative(kCorpus).generic_string();
    if (name == "valid/string/escape-esc.toml") continue;  // \e comes with TOML 1.1
    const std::string text = Slurp(entry.path());
    const auto status = ValidateTOML(text);
    if (name.starts_with("valid/")) {
      EXPECT_TRUE(status) << name << ": " << status.error().Text();
      EXPECT_TRUE(ParseTOMLSource(text)) << name;
    } else {
      EXPECT_FALSE(status) << name;
    }
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

// Equal values, where a NaN equals a NaN of the same sign.
bool SameValues(const json::Value& a, const json::Value& b) {
  const double* x = a.Get<double>();
  const double* y = b.Get<double>();
  if (x && y && std::isnan(*x) && std::isnan(*y)) return std::signbit(*x) == std::signbit(*y);
  const json::Object* objectA = a.AsObject();
  const json::Object* objectB = b.AsObject();
  if (objectA && objectB) {
    return std::ranges::equal(*objectA, *objectB, [](const auto& m, const auto& n) {
      return m.first == n.first && SameValues(m.second, n.second);
    });
  }
  const json::Array* arrayA = a.AsArray();
  const json::Array* arrayB = b.AsArray();
  if (arrayA && arrayB) return std::ranges::equal(*arrayA, *arrayB, SameValues);
  return a == b;
}

// DecodeTOML builds most documents from the reader; it must answer what the decoder answers,
// values and error texts alike. A text the reader refuses is refused with the reader's syntax
// error, as the validator words it, and never reaches the decoder.
void ExpectDecodedAsByTheDecoder(const std::string& text) {
  const auto decoded = DecodeTOML(text);
  if (auto syntax = ValidateTOML(text); !syntax && !ReadTOML(text, {})) {
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().Text(), syntax.error().Text());
    return;
  }
  const auto reference = detail::decodeTOMLWithDecoder(text);
  ASSERT_EQ(decoded.has_value(), reference.has_value());
  if (decoded) {
    EXPECT_TRUE(SameValues(*decoded, *reference));
  } else {
    EXPECT_EQ(decoded.error().Text(), reference.error().Text());
  }
}

TEST(DecodeTOML, BuildsWhatTheDecoderBuilds) {
  struct Case {
    std::string name, text;
  };
  const std::vector<Case> cases = {
      {"escapes", R"(a = "tab\t \u00e9 \U0001F600 \"q\" \\"
b = 'C:\x'
)"},
      {"quoted keys", R"("a.b" = 1
'c' = 2
"\u0064" = 3
["t\"x".'y z']
k = 4
)"},
      {"integers",
       "a = +5\nb = -0\nc = 1_000\nd = 9223372036854775807\ne = -9223372036854775808\n"},
      {"other numbers",
       "a = 0xff\nb = 0o17\nc = 0b101\nd = 1.5e3\ne = -inf\nf = nan\ng = 1_0.2_5\n"},
      {"dates and times",
       "a = 1979-05-27T07:32:00Z\nb = 1979-05-27 07:32:00.999999-07:00\nc = 1979-05-27\n"
       "d = 07:32:00\ne = 1979-05-27t07:32:00\n"},
      {"multi-line strings",
       "a = \"\"\"\r\none\r\ntwo \\\r\n   three\"\"\"\r\nb = '''\nx\r\ny'''\n"},
      {"arrays and inline tables", "a = [1, [\"x\"], { b.c = 2 }]\nd = { e = { f = [] } }\n"},
      {"arrays of tables", "[[a]]\nx = 1\n[a.b]\ny = 2\n[[a]]\n[[a.c]]\nz = 3\n"},
      {"dotted and implied tables",
       "x.y.z = 1\n[a.b.c]\n[a]\nb.d = 2\n[p]\nq.r = 1\n[p.q.s]\nt = 2\n"},
      {"empty tables", "[a]\n[b.c]\n# comment\n"},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "a = 1\n"},
      {"empty text", ""},
      {"syntax error", "a = \n"},
      {"defined twice", "a = 1\na = 2\n"},
      {"dotted table reopened", "a.b = 1\n[a]\n"},
      {"integer out of range", "a = 9223372036854775808\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectDecodedAsByTheDecoder(c.text);
  }
  for (const auto& entry : std::filesystem::directory_iterator(QUORVEX_TOML_TESTDATA)) {
    SCOPED_TRACE(entry.path().filename().string());
    ExpectDecodedAsByTheDecoder(Slurp(entry.path()));
  }
  if (!std::filesystem::exists(kCorpus)) {
    return testsupport::MissingFromSetup("the toml-test corpus at " + core::Utf8(kCorpus));
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kCorpus)) {
    if (entry.path().extension() != ".toml") continue;
    SCOPED_TRACE(entry.path().lexically_relative(kCorpus).string());
    ExpectDecodedAsByTheDecoder(Slurp(entry.path()));
  }
}

}  // namespace
}  // namespace quorvex::edit
