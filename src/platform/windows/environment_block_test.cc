/*
 * Checks EnvironmentBlock against a table of cases. Entries splits each block back into its
 * entries and also verifies the NUL framing.
 */
#include "platform/windows/environment_block.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows/text.h"

namespace quorvex::platform::windows {
namespace {

using ::testing::ElementsAreArray;

// The block's entries, each checked to end with a NUL and the whole with one more.
std::vector<std::string> Entries(const std::wstring& block) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < block.size() && block[at] != L'\0') {
    const std::size_t end = block.find(L'\0', at);
    if (end == std::wstring::npos) {
      ADD_FAILURE() << "an entry without its NUL";
      return out;
    }
    out.push_back(Utf8(block.substr(at, end - at)));
    at = end + 1;
  }
  // An empty block must be exactly two NULs. Otherwise at is just past the last entry's NUL, so
  // one more NUL makes the size at + 1; for {"B=2"}, at is 4 and the size 5.
  EXPECT_EQ(block.size(), (out.empty() ? std::size_t{2} : at + 1))
      << "the block ends with one more NUL";
  return out;
}

TEST(EnvironmentBlockTest, EachNameOnceWithItsLastValueInTheSystemsOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    std::vector<std::string> block;
  };
  // In the "no variable" row, "NOT A VARIABLE", "=" and "" have no "=" after their first
  // character, and the entry holding a NUL is dropped whole, leaving only "B=2".
  const Case cases[] = {
      {"nothing", {}, {}},
      {"sorted without letter case", {"b=1", "C=2", "A=3"}, {"A=3", "b=1", "C=2"}},
      // The system compares upper-case forms: "_" (after "Z") follows every letter.
      {"as upper case", {"_X=1", "a=2", "Z=3"}, {"a=2", "Z=3", "_X=1"}},
      {"by name, not the whole entry", {"AB=1", "A=2"}, {"A=2", "AB=1"}},
      {"one name in any case, the last value wins",
       {"Path=C:\\a", "OTHER=1", "PATH=C:\\b", "path=C:\\c"},
       {"OTHER=1", "path=C:\\c"}},
      {"a value holding \"=\"", {"A==b=c"}, {"A==b=c"}},
      {"a drive's current folder", {"PATH=x", "=C:=C:\\work"}, {"=C:=C:\\work", "PATH=x"}},
      {"no variable", {"NOT A VARIABLE", "=", "", std::string("A=1\0B=2", 7), "B=2"}, {"B=2"}},
      {"not ASCII", {"\xe5\x90\x8d=\xe4\xb8\xad", "Z=1"}, {"Z=1", "\xe5\x90\x8d=\xe4\xb8\xad"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(Entries(EnvironmentBlock(c.env)), ElementsAreArray(c.block));
  }
}

}  // namespace
}  // namespace quorvex::platform::windows
