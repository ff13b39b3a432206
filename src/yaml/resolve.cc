/*
 * Resolves untagged plain scalars under the YAML 1.2 core schema (ResolvePlain). ReadsAsNonString
 * also reports texts that a YAML 1.1 reader would take as something other than a string:
 * yes/no/on/off booleans, "=", integers with underscores or in binary, loose floats, sexagesimal
 * numbers and dates. Each form is matched by a small scan over a string_view instead of a regular
 * expression, and the matchers share the helpers at the top.
 */
#include "yaml/resolve.h"

#include <cctype>

#include "yaml/node.h"

namespace quorvex::yaml {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsOctal(char c) { return c >= '0' && c <= '7'; }
bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The comparison is exact and case-sensitive, so "nULL" matches none of the null spellings.
bool OneOf(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    if (text == w) return true;
  }
  return false;
}

// Only one sign is removed, so "+-1" keeps its "-" and then fails the digit checks.
std::string_view DropSign(std::string_view t) {
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) t.remove_prefix(1);
  return t;
}

// Every character satisfies `pred` (at least one character).
template <class Pred>
bool AllOf(std::string_view t, Pred pred) {
  // An empty text never matches, so a lone sign such as "-", which DropSign leaves empty, is not a
  // number.
  if (t.empty()) return false;
  for (char c : t) {
    if (!pred(c)) return false;
  }
  return true;
}

bool IsInfOrNan(std::string_view t) {
  // Only the infinities take a sign; "-.nan" is not a float here.
  if (OneOf(t, {".nan", ".NaN", ".NAN"})) return true;
  return OneOf(DropSign(t), {".inf", ".Inf", ".INF"});
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool IsCoreFloat(std::string_view t) {
  // ".5" passes with no integer digits, "1." passes with no fraction, while "." and "1e" are both
  // rejected.
  t = DropSign(t);
  std::size_t i = 0;
  std::size_t intDigits = 0;
  while (i < t.size() && IsDigit(t[i])) ++i, ++intDigits;
  std::size_t fracDigits = 0;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && IsDigit(t[i])) ++i, ++fracDigits;
    if (intDigits == 0 && fracDigits == 0) return false;
  } else if (intDigits == 0) {
    return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    std::size_t expDigits = 0;
    while (i < t.size() && IsDigit(t[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  return i == t.size();
}

bool IsCoreInt(std::string_view t) {
  // The octal and hex forms take no sign. "-0x1F" falls through to the decimal check, which fails
  // on the 'x'.
  if (t.size() > 2 && t[0] == '0' && t[1] == 'o') return AllOf(t.substr(2), IsOctal);
  if (t.size() > 2 && t[0] == '0' && t[1] == 'x') return AllOf(t.substr(2), IsHex);
  return AllOf(DropSign(t), IsDigit);
}

bool IsDigitOrUnderscore(char c) { return IsDigit(c) || c == '_'; }

// [1-9][0-9_]*(:[0-5]?[0-9])+ with an optional fraction "\.[0-9_]*" (the float form).
bool IsSexagesimal(std::string_view t) {
  t = DropSign(t);
  std::size_t colon = t.find(':');
  // With "1:30" the colon is found at index 1, and the part before it must be digits or
  // underscores.
  if (colon == std::string_view::npos || colon == 0 || !IsDigit(t[0])) return false;
  if (!AllOf(t.substr(0, colon), IsDigitOrUnderscore)) return false;
  std::string_view rest = t.substr(colon);
  std::size_t dot = rest.find('.');
  if (dot != std::string_view::npos) {
    std::string_view frac = rest.substr(dot + 1);
    if (!frac.empty() && !AllOf(frac, IsDigitOrUnderscore)) return false;
    rest = rest.substr(0, dot);
  }
  while (!rest.empty()) {
    if (rest[0] != ':') return false;
    rest.remove_prefix(1);
    std::size_t n = 0;
    while (n < rest.size() && IsDigit(rest[n])) ++n;
    // Each group after a colon has one or two digits, and a two-digit group starts with 0 to 5;
    // "1:5" and "1:59" pass, "1:60" and "1:123" fail.
    if (n == 0 || n > 2 || (n == 2 && rest[0] > '5')) return false;
    rest.remove_prefix(n);
  }
  return true;
}

// YAML 1.1 integers: binary, octal with a leading 0, decimal and hexadecimal, "_" allowed.
bool IsInt11(std::string_view t) {
  t = DropSign(t);
  if (t.size() > 2 && t[0] == '0' && t[1] == 'b') {
    return AllOf(t.substr(2), [](char c) { return c == '0' || c == '1' || c == '_'; });
  }
  if (t.size() > 2 && t[0] == '0' && t[1] == 'x') {
    return AllOf(t.substr(2), [](char c) { return IsHex(c) || c == '_'; });
  }
  // A leading digit is required, so "_1" is not an integer while "1_000" is.
  return IsDigit(t.empty() ? 'x' : t[0]) && AllOf(t, IsDigitOrUnderscore);
}

// YAML 1.1 floats: [-+]?([0-9][0-9_]*)?\.[0-9.]*([eE][-+][0-9]+)? (taken broadly: any text of
// digits, "_" and "." with at least one "." and an optional exponent).
bool IsFloat11(std::string_view t) {
  t = DropSign(t);
  // When there is no exponent, e is npos and the mantissa is the whole text.
  std::size_t e = t.find_first_of("eE");
  std::string_view mantissa = t.substr(0, e);
  if (mantissa.find('.') == std::string_view::npos) return false;
  if (!AllOf(mantissa, [](char c) { return IsDigitOrUnderscore(c) || c == '.'; })) return false;
  if (!mantissa.empty() && mantissa[0] == '_') return false;
  if (e == std::string_view::npos) return true;
  std::string_view exp = DropSign(t.substr(e + 1));
  return AllOf(exp, IsDigit);
}

// A date as YAML 1.1 timestamps begin: YYYY-M(M)-D(D), then nothing or a time part.
bool IsDate11(std::string_view t) {
  // The shortest date, "2001-1-1", has 8 characters.
  if (t.size() < 8) return false;
  for (int i = 0; i < 4; ++i) {
    if (!IsDigit(t[i])) return false;
  }
  std::size_t i = 4;
  for (int part = 0; part < 2; ++part) {
    if (i >= t.size() || t[i] != '-') return false;
    ++i;
    std::size_t n = 0;
    while (i < t.size() && IsDigit(t[i]) && n < 2) ++i, ++n;
    if (n == 0) return false;
  }
  return i == t.size() || t[i] == 'T' || t[i] == 't' || t[i] == ' ' || t[i] == '\t';
}

}  // namespace

std::string_view ResolvePlain(std::string_view text) {
  // A text whose first character fails MayReadAsNonText is text without any further check.
  if (!text.empty() && !MayReadAsNonText(text[0])) return kStrTag;
  // An empty plain scalar resolves to null, as a bare "---" shows in the tests.
  if (OneOf(text, {"", "~", "null", "Null", "NULL"})) return kNullTag;
  if (text == "<<") return kMergeTag;
  if (OneOf(text, {"true", "True", "TRUE", "false", "False", "FALSE"})) return kBoolTag;
  // Integers are checked before floats, so "123", which the float pattern also matches, resolves
  // to !!int.
  if (IsCoreInt(text)) return kIntTag;
  if (IsCoreFloat(text) || IsInfOrNan(text)) return kFloatTag;
  return kStrTag;
}

bool ReadsAsNonString(std::string_view text) {
  if (ResolvePlain(text) != kStrTag) return true;
  // These are the YAML 1.1 boolean spellings, plus "=".
  if (OneOf(text, {"y", "Y", "yes", "Yes", "YES", "n", "N", "no", "No", "NO", "on", "On", "ON",
                   "off", "Off", "OFF", "="})) {
    return true;
  }
  return IsInt11(text) || IsFloat11(text) || IsSexagesimal(text) || IsDate11(text);
}

}  // namespace quorvex::yaml
