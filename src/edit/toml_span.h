// The span model of a TOML file: the file as a list of lines, and every table header and
// key-value expression as a span of those lines. The editors replace, insert and remove whole
// lines located through it; the queries answer from it.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "edit/toml_reader.h"

namespace quorvex::edit {

// One key-value expression.
struct TOMLKeySpan {
  int from = 0;       // line of the key
  int to = -1;        // one past the value's last line, blank lines after it excluded
  int column = 0;     // 1-based byte column of the key in line `from`
  std::string name;   // the key parts as TOMLKeyName joins them
  std::string value;  // a string's decoded content, another scalar's literal as written
  // The value as written; a value over several lines keeps its line ends.
  std::string_view text;
  // Line `from` up to the value: indentation, the key as written, "=" and the blanks after it.
  std::string_view prefix;
  // The rest of the value's last line: blanks, a trailing comment, a final "\r".
  std::string_view suffix;
  int comment = -1;  // byte index of the trailing comment's "#" in the value's last line
  bool scalar = true;
};

// The root (the keys before the first header) or one header with its block of lines.
struct TOMLTableSpan {
  int from = 0;      // the header's line; 0 for the root
  int to = 0;        // the next header's line, or the number of lines
  int column = 0;    // 1-based byte column of the header's first key part; 0 for the root
  std::string name;  // the key parts as written (quotes kept) joined by "."; empty for the root
  bool array = false;
  std::vector<TOMLKeySpan> keys;
};

struct TOMLFile {
  TOMLTableSpan root;
  std::vector<TOMLTableSpan> tables;  // every header in file order
  // Names of the ordinary tables in file order; only memoized parses fill it.
  std::vector<std::string_view> names;
  // Keeps the bytes that the keys' text, prefix and suffix (and `names`) view.
  std::shared_ptr<const void> storage;
};

// A table found by name in a parse of its lines.
struct TOMLTableLookup {
  TOMLFile file;
  int index = -1;  // into file.tables; -1 when the table is absent
  bool Found() const { return index >= 0; }
  const TOMLTableSpan& Table() const { return file.tables[static_cast<std::size_t>(index)]; }
};

// The lines of a text (without a byte-order mark): split at "\n", each keeping a "\r" before
// it. An empty text is one empty line. The views point into `text`.
std::vector<std::string_view> SplitTOMLLines(std::string_view text);
// The lines joined with line feeds, without one after the last.
std::string JoinTOMLLines(std::span<const std::string_view> lines);

// A key's decoded parts joined by ".", each part that is not a bare key written as a basic
// string, so that a quoted `"with.dot"` and a dotted `with.dot` have different names.
std::string TOMLKeyName(std::span<const TOMLKeyPart> parts);
// The name of a key as callers write it, with TOML's quotes and escapes: `"k"` and `k` are one
// key. A text that is no key is taken as it is.
std::string TOMLKeyNameOf(std::string_view written);

// Empty or only white space ("\r" included).
bool IsBlankLine(std::string_view line);

// Parses `text`. The spans view it, which the caller keeps alive; `storage` stays empty.
core::Result<TOMLFile> ParseTOMLSource(std::string_view text);

// Parses the lines joined by "\n". The result views the lines' own bytes when they are one
// text's lines in order (which the caller keeps alive), else a joined copy that it owns. Every
// expression read is handed to `also` too.
core::Result<TOMLFile> ParseTOMLFile(std::span<const std::string_view> lines,
                                     const TOMLVisitor& also = {});

// Parses the lines and finds the first table whose name is `name` byte for byte. An array
// table of that name is an error. Every expression read is handed to `also` too.
core::Result<TOMLTableLookup> ParseTOMLTable(std::span<const std::string_view> lines,
                                             std::string_view name, const TOMLVisitor& also = {});

// ParseTOMLTable for an editor that needs only the table: the same answer, but only the root
// and that table are built (`file.tables` holds it alone), so a file of thousands of tables
// costs one read of its syntax. Every expression read is handed to `also` too.
core::Result<TOMLTableLookup> FindTOMLTable(std::span<const std::string_view> lines,
                                            std::string_view name, const TOMLVisitor& also = {});

// FindTOMLTable on the text itself, without a list of its lines; the spans view `text`.
core::Result<TOMLTableLookup> FindTOMLTableInText(std::string_view text, std::string_view name,
                                                  const TOMLVisitor& also = {});

// The text parsed for its root alone: `tables` stays empty. Every expression read is handed to
// `also` too.
core::Result<TOMLFile> ParseTOMLRoot(std::string_view text, const TOMLVisitor& also = {});
// ParseTOMLRoot that reads the text up to its first table header and no further: the root of a
// text that does not parse after it, and at the cost of the root alone.
core::Result<TOMLFile> ParseTOMLRootAlone(std::string_view text);

// Whether a header's key is `name` as TOMLTableSpan names it, compared without building it.
bool TOMLHeaderNamed(std::span<const TOMLKeyPart> key, std::string_view name);

// A reader's syntax error as "line %d, column %d: %w" with the byte position it points at;
// any other error unchanged.
core::Error TOMLParseError(std::string_view text, const core::Error& err);

// "line %d, column %d: %q is an array table, expected an ordinary table"
core::Error TOMLArrayTableError(const TOMLTableSpan& table);

}  // namespace quorvex::edit
