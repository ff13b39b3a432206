// Small text helpers shared by every component. Letter case is ASCII only: the names, hosts and
// keys compared this way are ASCII, and locale-dependent folding would differ between machines.
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::core {

// `text` without leading and trailing spaces, tabs, line ends, vertical tabs and form feeds.
std::string_view TrimSpace(std::string_view text);

// One byte in lower or upper case; bytes outside A-Z (a-z), UTF-8 ones included, stay as they are.
char AsciiLower(char c);
char AsciiUpper(char c);
std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);

// Whether the texts are equal without regard to ASCII letter case.
bool EqualFold(std::string_view a, std::string_view b);
// `text` ends with `suffix`, ASCII letters compared without their case.
bool HasSuffixFold(std::string_view text, std::string_view suffix);

// The pieces between the separators, empty ones included: "a..b" gives "a", "", "b".
std::vector<std::string_view> Split(std::string_view text, char sep);

// The runs of non-white-space characters, in order.
std::vector<std::string_view> Fields(std::string_view text);

// `text` with every occurrence of `from` (not empty) replaced by `to`, left to right, never
// inside a replacement.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// How many times `byte` occurs in `text`: eight bytes at a time, several times faster than a
// byte loop over a large file's text.
std::size_t CountByte(std::string_view text, char byte);

// A set of bytes as a table, for the scanners' loops that test every byte of a text: one look-up
// per byte. Made from the bytes it holds, or from a test of each byte.
class ByteSet {
 public:
  constexpr explicit ByteSet(std::string_view bytes) {
    for (char c : bytes) has_[static_cast<unsigned char>(c)] = true;
  }
  template <std::predicate<char> Test>
  constexpr explicit ByteSet(Test test) {
    for (int c = 0; c < 256; ++c) has_[c] = test(static_cast<char>(c));
  }
  constexpr bool operator()(char c) const { return has_[static_cast<unsigned char>(c)]; }

 private:
  bool has_[256] = {};
};

inline bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// A quick hash of a short text (a key, a table name) with a seed (what the text stands under):
// eight bytes at a time, and every bit mixed into the low ones, which pick a table's slot. The
// texts come from the user's own files; it is no defence against texts made to collide.
inline std::uint64_t QuickHash(std::string_view text, std::uint64_t seed = 0) {
  std::uint64_t h = text.size() ^ (seed * 0x9E3779B97F4A7C15ull);
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    h = std::rotl((h ^ word) * 0xFF51AFD7ED558CCDull, 29);
  }
  std::uint64_t tail = 0;
  for (; i < text.size(); ++i) tail = tail << 8 | static_cast<unsigned char>(text[i]);
  h = (h ^ tail) * 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  return h ^ (h >> 33);
}

}  // namespace quorvex::core
