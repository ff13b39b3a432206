// The byte-level pieces of the JSON editors, shared by the member edits and the array edits.
//
// Every edit works on two texts of equal length: the text as read (comments and all) and its
// plain-JSON view, where comments and trailing commas are spaces. Positions are found in the view
// and bytes are cut from and inserted into the text as read at the same positions, so nothing
// outside the edited span moves.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/error.h"
#include "json/value.h"

namespace quorvex::edit {

extern const core::Error ErrInvalidJSON;   // "invalid JSON/JSONC"
extern const core::Error ErrTopNotObject;  // "top level is not a JSON object"
// "the edit would leave invalid JSON/JSONC; not written"
extern const core::Error ErrEditBreaksJSON;

inline constexpr std::size_t kNoPos = std::string_view::npos;

// Space, tab, carriage return and line feed.
bool IsJSONSpace(char c);
bool IsBlank(std::string_view text);

// The run of spaces and tabs at the start of the line that holds `pos`.
std::string_view LineIndent(std::string_view text, std::size_t pos);
// The unit of one nesting level below a line indented by `indent`, learnt from the line after
// `pos`, else a tab where the file indents with tabs, else two spaces.
std::string IndentUnit(std::string_view text, std::size_t pos, std::string_view indent);
// `value` encoded to stand at `pos`: compact in a one-line text, else indented like that line.
core::Result<std::string> MarshalAt(std::string_view text, std::size_t pos, const json::Value& v);

// The first position at or after `pos` that is neither whitespace nor inside a comment; the
// text's length for an unclosed comment or the end.
std::size_t NextToken(std::string_view text, std::size_t pos);
// After a CR LF pair or a line feed that starts exactly at `pos`, else `pos`.
std::size_t PastLineEnd(std::string_view text, std::size_t pos);
// The start of the line that holds `pos`.
std::size_t LineStart(std::string_view text, std::size_t pos);

// Removes the commas that stand before a closing bracket without following a value.
std::string DropLoneCommas(std::string_view text);
// JSON text with "//" and "/*" comments, one trailing comma per container and a leading
// byte-order mark; a lone comma, an unclosed comment or an empty text is not.
bool ValidJSONC(std::string_view text);
// Refuses `next` when it is not valid JSONC and `before` was.
core::Status CheckJSONC(std::string_view next, std::string_view before);

// Sets the value at a dotted path, creating members on the way; the top level must be an object.
core::Result<std::string> SetJSONBytes(std::string_view text, std::string_view path,
                                       const json::Value& value);

struct Deleted {
  std::string text;
  bool changed;
};
// Deletes the member at a dotted path with its comma and, when it has its own line, that line.
core::Result<Deleted> DelJSONBytes(std::string_view text, std::string_view path);

}  // namespace quorvex::edit
