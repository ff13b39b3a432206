// JSON with comments ("//" to the end of the line, "/*" to "*/") and trailing commas, turned
// into plain JSON with every byte at its offset, so that positions found in the plain text are
// positions in the text as written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::json {

struct Blanked {
  // The text with every comment byte a space, except line feeds, carriage returns and tabs.
  std::string text;
  // Offsets of the commas outside strings that only whitespace and comments separate from a
  // following "}" or "]".
  std::vector<std::size_t> trailingCommas;
  // A "/*" without its "*/": it and everything after it are left as they are.
  bool unclosedComment = false;
};

Blanked BlankComments(std::string_view jsonc);
// The same into `out`, whose buffers are reused: an edit of a large file then needs no fresh
// memory for its view. With `lazily`, a text without comments is not copied and `out.text` is
// left empty: the text is its own view, but for the trailing commas that `out` lists.
void BlankCommentsInto(std::string_view jsonc, Blanked& out, bool lazily = false);

// A trailing comma of `blanked` that follows no value: looking back over whitespace (comments are
// blanked), the byte there is an opening bracket, a comma, a colon, or nothing. Such a comma
// makes a text invalid JSONC, and the editors drop it before they edit.
bool IsLoneComma(std::string_view blanked, std::size_t comma);

// The plain-JSON view: comments and trailing commas as spaces. An unclosed "/*" stays in place,
// which leaves the view invalid.
std::string ToJSON(std::string_view jsonc);

}  // namespace quorvex::json
