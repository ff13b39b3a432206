#include "edit/check.h"

#include <gtest/gtest.h>

#include "edit/toml_text.h"
#include "edit/yaml.h"

namespace quorvex::edit::check {
namespace {

// A set of a scalar may rewrite its own lines only: the editor's output passes, and a text that
// reads as the same data but changed a byte elsewhere does not.
TEST(EditChecks, BytesAroundASetScalarStayAsTheyWere) {
  const json::Value seven(7);
  struct Case {
    const char* name;
    std::string before;
    std::string forged;
  };
  const Case yamlCases[] = {
      {"a comment below", "a: 1 # one\nb: 2 # two\n", "a: 7 # one\nb: 2 # TWO\n"},
      {"a comment above", "# head\nt:\n  a:\n    1\n", "# HEAD\nt:\n  a: 7\n"},
  };
  for (const auto& c : yamlCases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.before.starts_with("#") ? "t.a" : "a";
    const std::vector<KV> sets = {{path, seven}};
    auto after = PatchYAML(c.before, sets, {});
    ASSERT_TRUE(after) << after.error().Text();
    EXPECT_EQ(YAMLEdit(c.before, sets, {}, *after), std::nullopt);
    auto forged = YAMLEdit(c.before, sets, {}, c.forged);
    ASSERT_TRUE(forged);
    EXPECT_EQ(*forged, "bytes outside the value of " + path + " changed");
  }

  const Case tomlCases[] = {
      {"a comment below", "[t]\nx = 1 # c\ny = 2 # d\n", "[t]\nx = 7 # c\ny = 2 # D\n"},
      {"the header's comment", "[t] # c\nx = 1", "[t]  # c\nx = 7\n"},
  };
  for (const auto& c : tomlCases) {
    SCOPED_TRACE(c.name);
    const TOMLChange change{{"t"}, {"x"}, &seven, false};
    auto after = SetTOMLKeyText(c.before, "t", "x", seven);
    ASSERT_TRUE(after && *after);
    EXPECT_EQ(TOMLEdit(c.before, change, **after), std::nullopt);
    auto forged = TOMLEdit(c.before, change, c.forged);
    ASSERT_TRUE(forged);
    EXPECT_EQ(*forged, "bytes outside the value of the set key changed");
  }
}

// The editor finds the key "null" where a plain null key is written: libyaml's view of the data
// takes the edit for one of that same key.
TEST(EditChecks, AnEditOfTheKeyNullIsOneOfThePlainNullKey) {
  struct Case {
    const char* name;
    const char* before;
    std::vector<KV> sets;
    std::vector<std::string> deletes;
  } cases[] = {
      {"deleted, without a line break", " null:", {}, {"null"}},
      {"deleted beside another key", "null: 1\nb: x\n", {}, {"null"}},
      {"set", "null: 1\nb: 2\n", {{"null", 7}}, {}},
      {"set in a flow mapping", "{null: 1, b: 2}\n", {{"null", 7}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto after = PatchYAML(c.before, c.sets, c.deletes);
    ASSERT_TRUE(after) << after.error().Text();
    EXPECT_EQ(YAMLEdit(c.before, c.sets, c.deletes, *after), std::nullopt) << *after;
  }
}

}  // namespace
}  // namespace quorvex::edit::check
