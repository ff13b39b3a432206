/*
 * Checks the lazily compiled expressions on sample lines: that searching is unanchored, that the
 * whole match comes back with its groups, and that concurrent first uses all see one compiled
 * object.
 */
#include "lazyre/lazyre.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <thread>

namespace quorvex::lazyre {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The two expressions of the TOML top-level reader.
const RE kTableHeader = New(R"(^\s*\[)");
// Group 1 is a bare or double-quoted key. Group 2 is the value: the lazy (.*?) leaves trailing
// spaces to \s*$, so they are trimmed.
const RE kKeyValue = New(R"re(^\s*([A-Za-z0-9_.-]+|"[^"]*")\s*=\s*(.*?)\s*$)re");

TEST(LazyRETest, MatchStringSearchesAnywhereUnlessAnchored) {
  EXPECT_TRUE(kTableHeader.MatchString("  [model_providers.quorvex]"));
  EXPECT_TRUE(kTableHeader.MatchString("[[profiles]]"));
  EXPECT_FALSE(kTableHeader.MatchString("key = [1, 2]"));
  EXPECT_TRUE(New("b+").MatchString("abbbc"));
  EXPECT_FALSE(New("^b").MatchString("ab"));
}

TEST(LazyRETest, FindStringSubmatchGivesTheMatchAndItsGroups) {
  struct Case {
    const char* text;
    std::vector<std::string> want;
  };
  // An empty value still yields a third, empty element, while a line that does not match yields an
  // empty vector, not empty strings.
  const Case cases[] = {
      {R"(model = "gpt-5"  )", {R"(model = "gpt-5"  )", "model", R"("gpt-5")"}},
      {R"(  "quoted key" =  1 )", {R"(  "quoted key" =  1 )", R"("quoted key")", "1"}},
      {"a.b-c_d=", {"a.b-c_d=", "a.b-c_d", ""}},
      {"[table]", {}},
      {"no equals sign", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kKeyValue.FindStringSubmatch(c.text), c.want) << c.text;
  }
  EXPECT_THAT(New("(a)|(b)").FindStringSubmatch("b"), ElementsAre("b", "", "b"))
      << "a group that took no part is empty";
  EXPECT_THAT(New("x").FindStringSubmatch(""), IsEmpty());
}

TEST(LazyRETest, CompilesOnceWhoeverAsksFirst) {
  const RE re = New("[0-9]+");
  std::vector<const re2::RE2*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // Eight threads race on the first Regexp call. Equal addresses show that call_once built a
    // single RE2.
    threads.emplace_back([&, i] { seen[i] = &re.Regexp(); });
  }
  for (auto& t : threads) t.join();
  for (const re2::RE2* r : seen) EXPECT_EQ(r, seen[0]);
  EXPECT_EQ(re.Src(), "[0-9]+");
}

}  // namespace
}  // namespace quorvex::lazyre
