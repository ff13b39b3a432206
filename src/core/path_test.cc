#include "core/path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <type_traits>

#include "core/utf8.h"

namespace quorvex::core {
namespace {

namespace fs = std::filesystem;

// The path of a UTF-8 text names the text's characters, as the standard's UTF-8 form does, and
// gives the same text back: a Chinese user folder, a name beyond the 16-bit range, accents.
TEST(PathTest, Utf8TextNamesItsCharacters) {
  struct Case {
    const char* name;
    std::u8string_view text;
  };
  const Case cases[] = {
      {"chinese user folder", u8"C:/Users/张三/.codex/配置.toml"},
      {"beyond 16 bits", u8"notes/😀𠀀.md"},
      {"accents", u8"Café/ä.json"},
      {"ascii", u8"home/user/.claude.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string utf8(reinterpret_cast<const char*>(c.text.data()), c.text.size());
    const fs::path path = PathFromUtf8(utf8);
    EXPECT_EQ(path, fs::path(c.text));
    EXPECT_EQ(Utf8(path), utf8);
    EXPECT_EQ(Utf8(path.filename()), Utf8(fs::path(c.text).filename()));
  }
  EXPECT_EQ(Utf8(PathFromUtf8("C:/Users") / PathFromUtf8("张三")).substr(9), "张三");
  EXPECT_EQ(Utf8(fs::path(u"张三") / "config.toml"), Utf8(PathFromUtf8("张三") / "config.toml"));
}

// Text from a user's file may be no UTF-8 at all, and a name the system gave no valid UTF-16:
// either still converts, without an exception.
// Where the system's names are bytes they stay as they are; where they are UTF-16 the bad byte
// becomes U+FFFD, as the system's own conversion does.
TEST(PathTest, InvalidTextGivesAPathWithoutThrowing) {
  const fs::path path = PathFromUtf8("bad\xff.json");
  const bool wideNames = std::is_same_v<fs::path::value_type, wchar_t>;
  EXPECT_EQ(Utf8(path), wideNames ? "bad\xef\xbf\xbd.json" : "bad\xff.json");
  EXPECT_EQ(Utf8FromWide(std::wstring{L'a', static_cast<wchar_t>(0xD800)}), "a\xef\xbf\xbd");
  EXPECT_EQ(WideFromUtf8("\xed\xa0\x80"), std::wstring(3, static_cast<wchar_t>(0xFFFD)));
  EXPECT_EQ(Utf8(fs::path()), "");
  EXPECT_EQ(PathFromUtf8(""), fs::path());
}

}  // namespace
}  // namespace quorvex::core
