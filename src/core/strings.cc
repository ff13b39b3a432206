/*
 * Byte-level text helpers: trimming and splitting on ASCII white space, ASCII case folding,
 * replacing and counting; the views they return point into the caller's text.
 */
#include "core/strings.h"

#include <algorithm>
#include <cstring>

namespace quorvex::core {
namespace {

constexpr std::string_view kSpace = " \t\n\v\f\r";

}  // namespace

std::string_view TrimSpace(std::string_view text) {
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

bool HasSuffixFold(std::string_view text, std::string_view suffix) {
  // The length check keeps text.size() - suffix.size() from wrapping around.
  return suffix.size() <= text.size() &&
         EqualFold(text.substr(text.size() - suffix.size()), suffix);
}

std::vector<std::string_view> Split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(sep);
    // With no separator left, substr with npos takes the rest, so "" gives one empty piece.
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  std::size_t start = 0;
  // Searching the original text after each match means inserted text is never rescanned: "aa" with
  // "a" to "aa" gives "aaaa".
  for (std::size_t at = text.find(from); at != std::string_view::npos;
       at = text.find(from, start)) {
    out.append(text.substr(start, at - start)).append(to);
    start = at + from.size();
  }
  return out.append(text.substr(start));
}

std::size_t CountByte(std::string_view text, char byte) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  constexpr std::uint64_t kEven = 0x00FF00FF00FF00FFull;
  const std::uint64_t pattern = kOnes * static_cast<unsigned char>(byte);
  std::size_t count = 0;
  std::size_t i = 0;
  while (i + 8 <= text.size()) {
    // A count per byte lane, summed before any lane can pass 255.
    std::uint64_t lanes = 0;
    for (int words = 0; words < 255 && i + 8 <= text.size(); ++words, i += 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      word ^= pattern;  // a zero byte where `byte` was
      // Adding 0x7F to a lane's low seven bits sets its high bit unless they are zero, and the OR
      // sets it for a byte with its own high bit; only a zero lane stays clear, and inverting and
      // shifting makes that lane 1. No carry crosses lanes, as 0x7F + 0x7F is 0xFE.
      lanes += (~(((word & kLow7) + kLow7) | word) >> 7) & kOnes;
    }
    // Adjacent lanes add into four 16-bit sums, and the multiply gathers those into the top 16
    // bits; the most a run can count, 8 × 255 = 2040, fits.
    const std::uint64_t pairs = (lanes & kEven) + ((lanes >> 8) & kEven);
    count += (pairs * 0x0001000100010001ull) >> 48;
  }
  for (; i < text.size(); ++i) count += text[i] == byte;
  return count;
}

std::vector<std::string_view> Fields(std::string_view text) {
  std::vector<std::string_view> fields;
  for (auto start = text.find_first_not_of(kSpace); start != std::string_view::npos;
       start = text.find_first_not_of(kSpace, start)) {
    // For the last field find_first_of gives npos; min turns it into the text's end.
    const auto end = std::min(text.find_first_of(kSpace, start), text.size());
    fields.push_back(text.substr(start, end - start));
    start = end;
  }
  return fields;
}

}  // namespace quorvex::core
