// Reading JSON text into a `Value`. Objects become maps of values (a repeated name keeps its last
// value), arrays lists of values, strings text (invalid UTF-8 and lone surrogates read as U+FFFD),
// and numbers keep their source text as a `Number`. Malformed input, however deep or broken,
// gives an error wrapping `ErrSyntax`.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "json/value.h"

namespace quorvex::json {

core::Result<Value> Decode(std::string_view text);

// The content of a quoted JSON string token (as the scanner gives it), escapes resolved.
std::string Unquote(std::string_view quoted);

}  // namespace quorvex::json
