// A TOML 1.0 reader that reports where things are rather than what the document means.
//
// The editors change a TOML file line by line, so they need the byte ranges of every table
// header, key-value expression and comment, in file order, with the source text and the decoded
// text of each key part. Decoders build a document and forget positions (or count columns in
// code points, or drop comments), so this reader exists beside the decoder. It checks the whole
// syntax (strings, numbers, dates, arrays, inline tables, line ends) but not the definitions:
// a key or table defined twice is the decoder's business.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace quorvex::edit {

// The payload of every syntax error: the bytes the error points at. `length` is 0 only at the
// end of the text.
struct TOMLSyntaxError {
  std::size_t offset = 0;
  std::size_t length = 0;
};

struct TOMLKeyPart {
  std::string_view source;  // as written, quotes and escapes kept
  // As TOML reads it: the text's own bytes (within `source`) unless the part has escapes, else
  // the reader's copy, which lasts as long as the expression.
  std::string_view decoded;
  std::size_t offset = 0;  // of the part's first byte
};

enum class TOMLExpressionKind { kComment, kTable, kArrayTable, kKeyValue };

// One expression. The reader reuses a single object for all expressions of a text, so a
// visitor copies what it keeps.
struct TOMLExpression {
  TOMLExpressionKind kind = TOMLExpressionKind::kComment;
  std::size_t offset = 0;  // the "#" of a comment line, else the first key part
  std::size_t end = 0;     // one past the comment, or past the last key part
  // The line `offset` stands on (from 0, a line ending in "\n") and where it starts.
  std::size_t line = 0;
  std::size_t lineStart = 0;
  // Where the line starts on which the expression ends: the line of its value's end and of a
  // trailing comment.
  std::size_t lastLineStart = 0;
  std::span<const TOMLKeyPart> key;
  // Key-values only.
  std::size_t valueOffset = 0;
  std::size_t valueEnd = 0;
  bool scalar = true;  // neither an array nor an inline table
  // A string's decoded content, another scalar's literal as written: the text's own bytes unless
  // the string has escapes, else the reader's copy, which lasts as long as the expression.
  std::string_view value;
  // The "#" of a comment on the same line after a header or a key-value; npos when none.
  std::size_t comment = std::string_view::npos;
};

using TOMLVisitor = std::function<core::Status(const TOMLExpression&)>;

// A visitor's answer once it needs no more expressions: it is handed none after this one, and
// the rest of the text is read for its syntax alone (at less cost, nothing of it being kept).
extern const core::Error ErrTOMLEnough;
// A visitor's answer once it needs nothing more of the text, not even whether the rest reads:
// the read ends after this expression as at the end of the text.
extern const core::Error ErrTOMLStop;

// Reads every expression of `text` in order and hands each to `visit` (which may be empty, to
// check the syntax only). A visitor's error ends the read and is returned, but ErrTOMLEnough
// and ErrTOMLStop. Syntax errors carry a TOMLSyntaxError payload. Gives the text's number of
// lines, its line feeds and one, counted as they are read (those read, when the visitor stopped
// the read).
core::Result<std::size_t> ReadTOML(std::string_view text, const TOMLVisitor& visit);

// The content of `quoted` when it is exactly one basic string ("..." with TOML's escapes).
std::optional<std::string> DecodeTOMLBasicString(std::string_view quoted);

}  // namespace quorvex::edit
