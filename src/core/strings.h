// Small text helpers shared by every component. Letter case is ASCII only: the names, hosts and
// keys compared this way are ASCII, and locale-dependent folding would differ between machines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvex::core {

// `text` without leading and trailing spaces, tabs, line ends, vertical tabs and form feeds.
std::string_view TrimSpace(std::string_view text);

std::string AsciiLower(std::string_view text);

// The pieces between the separators, empty ones included: "a..b" gives "a", "", "b".
std::vector<std::string_view> Split(std::string_view text, char sep);

// The runs of non-white-space characters, in order.
std::vector<std::string_view> Fields(std::string_view text);
std::string AsciiUpper(std::string_view text);

// Whether the texts are equal without regard to ASCII letter case.
bool EqualFold(std::string_view a, std::string_view b);

}  // namespace quorvex::core
