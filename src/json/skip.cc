/*
 * Skips strings and comments at the byte level without validating them. StringClose looks at the
 * backslashes before each quotation mark, so an escaped backslash does not hide a closing mark.
 */
#include "json/skip.h"

namespace quorvex::json {

std::size_t StringClose(std::string_view text, std::size_t quote) {
  std::size_t i = quote + 1;
  while ((i = text.find('"', i)) != std::string_view::npos) {
    // The opening quotation mark ends the run of backslashes at the latest.
    std::size_t backslashes = 0;
    while (text[i - 1 - backslashes] == '\\') ++backslashes;
    // For "a\\" the two backslashes pair up and the quotation mark closes the string; for "a\" the
    // single backslash escapes it, and the search continues past it.
    if (backslashes % 2 == 0) return i;
    ++i;
  }
  return std::string_view::npos;
}

std::size_t SkipString(std::string_view text, std::size_t quote) {
  const std::size_t close = StringClose(text, quote);
  return close == std::string_view::npos ? text.size() : close + 1;
}

std::size_t SkipComment(std::string_view text, std::size_t at) {
  // A comment needs two bytes, so a '/' in the last position is never a comment.
  if (at + 1 >= text.size() || text[at] != '/') return at;
  if (text[at + 1] == '/') {
    const std::size_t nl = text.find('\n', at + 2);
    // A // comment ends at the line feed itself, not after it, leaving the line feed to be skipped
    // as white space.
    return nl == std::string_view::npos ? text.size() : nl;
  }
  if (text[at + 1] == '*') {
    const std::size_t close = text.find("*/", at + 2);
    return close == std::string_view::npos ? kUnclosedComment : close + 2;
  }
  return at;
}

}  // namespace quorvex::json
