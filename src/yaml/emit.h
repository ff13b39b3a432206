// Writing node trees as YAML text. Parts whose nodes equal what was parsed are written as the
// source had them, byte for byte; everything else is laid out anew: indentation of 2 spaces
// below a new entry (siblings line up with the entries already there), characters outside
// ASCII as they are, new lines ending in CR LF where most lines of the source do, no folding
// of long lines, each node in its own style where that style can
// hold its text, and strings quoted wherever a plain scalar would read as something else.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/error.h"
#include "yaml/node.h"

namespace quorvex::yaml {

// A tree that cannot be written: an alias whose anchor is not written before it, text that is
// not UTF-8, a tree nested too deeply, a malformed document.
extern const core::Error ErrEmit;

// The line break that new lines take in a text with these counts of line breaks: LF, CR LF or
// a lone CR, whichever most of the text's lines end with, LF when even.
std::string_view NewlineFor(std::size_t lineFeeds, std::size_t crlfs, std::size_t crs);
// The same for a text, counted.
std::string_view NewlineOf(std::string_view text);

// Every document of the stream, in order. A stream whose text held no document (only comments)
// keeps that text in front of documents added to it.
core::Result<std::string> Emit(const Stream& stream);

// `items` as the items of a block sequence in the first column ("- " lines), each with its own
// comments but without the blank lines that stood above it; an empty list writes nothing.
core::Result<std::string> EmitItems(std::span<const Node* const> items);

}  // namespace quorvex::yaml
