// The program's one JSON encoder. Its output reaches client files, hashes and request bodies,
// so its form is fixed:
// - members in ascending byte order of name; integers in decimal; floating-point numbers in the
//   shortest text that reads back, with an exponent only below 1e-6 and from 1e21 up ("1e-7",
//   "1e+21"); a `Number` as its text; null for an absent value;
// - strings with \" \\ \b \f \n \r \t, other control characters as \u00xx, "<" ">" "&" as
//   \u003c \u003e \u0026, U+2028 and U+2029 escaped, invalid UTF-8 as \ufffd, "/" and all other
//   characters as they are;
// - raw JSON re-laid-out like any other value, its member order and number texts kept and its
//   strings escaped as above.
// A `RawJSON` or `Number` that is not valid JSON, or a NaN or infinity, cannot be encoded.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "json/value.h"

namespace quorvex::json {

extern const core::Error ErrUnsupported;

// No whitespace at all.
core::Result<std::string> Encode(const Value& value);

// One member or element per line, each line after the first starting with `prefix` and `unit`
// once per depth; empty containers stay "{}" and "[]".
core::Result<std::string> EncodeIndent(const Value& value, std::string_view prefix,
                                       std::string_view unit);

// A text as a JSON string literal.
std::string Quote(std::string_view text);

// The number form of a floating-point value (finite).
std::string FormatFloat(double d);

// JSON text laid out again, compact or indented as above, its member order and number texts
// kept and its strings escaped as above; text that is not valid JSON is an error.
core::Result<std::string> Compact(std::string_view json);
core::Result<std::string> Indent(std::string_view json, std::string_view prefix,
                                 std::string_view unit);

}  // namespace quorvex::json
