/*
 * Checks and orders version texts by splitting them on ".", "-" and "+" as string views, never
 * parsing numbers, so a part of any length is ordered by its digit count and then its bytes.
 * ValidVersion and PackageVersion only classify. CompareVersions strips a leading v and build
 * data, then hands the cores and the prereleases to CompareParts, which serves both orders.
 */
#include "versions/semver.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "core/strings.h"

namespace quorvex::versions {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Leading zeros pass here; NumericPart below is the stricter semantic form.
bool Numeric(std::string_view part) { return !part.empty() && std::ranges::all_of(part, IsDigit); }

// "0" or a digit 1-9 followed by digits.
bool NumericPart(std::string_view part) {
  return Numeric(part) && (part.size() == 1 || part[0] != '0');
}

// An empty text or an empty identifier between dots fails, so "1.2.3+" and "1.2.3-a..b" are
// rejected.
bool Identifiers(std::string_view text) {
  return std::ranges::all_of(core::Split(text, '.'), [](std::string_view id) {
    return !id.empty() && std::ranges::all_of(id, [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
    });
  });
}

std::string_view WithoutV(std::string_view text) {
  if (!text.empty() && text[0] == 'v') text.remove_prefix(1);
  return text;
}

int Sign(int n) { return (n > 0) - (n < 0); }

}  // namespace

bool ValidVersion(std::string_view text) {
  text = WithoutV(text);
  // Build data is cut off first, so a hyphen inside it, as in "+b-7", is never taken for the start
  // of a prerelease.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    if (!Identifiers(text.substr(plus + 1))) return false;
    text = text.substr(0, plus);
  }
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    if (!Identifiers(text.substr(dash + 1))) return false;
    text = text.substr(0, dash);
  }
  const auto parts = core::Split(text, '.');
  return parts.size() == 3 && std::ranges::all_of(parts, NumericPart);
}

bool PackageVersion(std::string_view text) {
  const auto parts = core::Split(text, '.');
  return (parts.size() == 3 || parts.size() == 4) && std::ranges::all_of(parts, Numeric);
}

int CompareParts(std::string_view a, std::string_view b) {
  const auto as = core::Split(a, '.');
  const auto bs = core::Split(b, '.');
  for (std::size_t i = 0; i < std::min(as.size(), bs.size()); ++i) {
    const bool an = Numeric(as[i]);
    const bool bn = Numeric(bs[i]);
    // Equal-length digit runs order by their bytes, so comparing lengths first ranks 10 above 9
    // without parsing.
    if (an && bn && as[i].size() != bs[i].size()) return as[i].size() < bs[i].size() ? -1 : 1;
    if (an != bn) return an ? -1 : 1;
    if (const int c = Sign(as[i].compare(bs[i])); c != 0) return c;
  }
  // When all shared parts are equal, as in 1.2 against 1.2.0, the result is -1.
  return Sign(static_cast<int>(as.size()) - static_cast<int>(bs.size()));
}

int CompareVersions(std::string_view a, std::string_view b) {
  struct Split {
    std::string_view core;
    std::string_view pre;
    bool hasPre = false;
  };
  const auto split = [](std::string_view v) {
    v = WithoutV(v);
    v = v.substr(0, v.find('+'));
    const auto dash = v.find('-');
    if (dash == std::string_view::npos) return Split{v, {}, false};
    return Split{v.substr(0, dash), v.substr(dash + 1), true};
  };
  const Split x = split(a);
  const Split y = split(b);
  // Example: 1.0.0-beta.11 against 1.0.0-beta.2 has equal cores and both have prereleases;
  // CompareParts finds beta equal, then 11 longer than 2, giving 1.
  if (const int c = CompareParts(x.core, y.core); c != 0) return c;
  if (x.hasPre != y.hasPre) return x.hasPre ? -1 : 1;
  if (!x.hasPre || x.pre == y.pre) return 0;
  return CompareParts(x.pre, y.pre);
}

std::string_view Major(std::string_view version) {
  version = WithoutV(version);
  return version.substr(0, version.find('.'));
}

bool KnownVersion(std::string_view text) { return !text.empty() && text != kUnknownVersion; }

}  // namespace quorvex::versions
