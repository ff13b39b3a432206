// Small text helpers shared by every component. Letter case is ASCII only: the names, hosts and
// keys compared this way are ASCII, and locale-dependent folding would differ between machines.
#pragma once

#include <string>
#include <string_view>

namespace quorvex::core {

// `text` without leading and trailing spaces, tabs, line ends, vertical tabs and form feeds.
std::string_view TrimSpace(std::string_view text);

// One byte in lower or upper case; bytes outside A-Z (a-z), UTF-8 ones included, stay as they are.
char AsciiLower(char c);
char AsciiUpper(char c);
std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);

// Equal texts when ASCII letters are compared without their case.
bool EqualFold(std::string_view a, std::string_view b);
// `text` ends with `suffix`, ASCII letters compared without their case.
bool HasSuffixFold(std::string_view text, std::string_view suffix);

}  // namespace quorvex::core
