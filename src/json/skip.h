// The one way over JSON strings and JSONC comments, shared by the strict scanner, the lenient
// query, the JSONC converter and the editors, so that all of them agree on where a string or a
// comment ends.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorvex::json {

// The offset of the quotation mark that closes the string opened at `quote`: the first one
// that no odd run of backslashes stands right before. npos when the text ends first.
std::size_t StringClose(std::string_view text, std::size_t quote);

// The offset after the string whose opening quotation mark is at `quote`: a quotation mark ends
// it unless an odd run of backslashes stands right before it. The text's length when it ends
// first.
std::size_t SkipString(std::string_view text, std::size_t quote);

// A comment that `/*` opens and nothing closes.
inline constexpr std::size_t kUnclosedComment = std::string_view::npos;

// Where the comment starting at `at` ends: for "//" the line feed that ends it (or the text's
// length), for "/*" the offset after its "*/" (kUnclosedComment without one); `at` itself when
// no comment starts there.
std::size_t SkipComment(std::string_view text, std::size_t at);

}  // namespace quorvex::json
