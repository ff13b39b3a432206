// Reading YAML text into node trees. The YAML library reads the syntax; comments, which it
// skips, are found again in the text between the nodes and attached to them, and the layout of
// every block collection is noted so that the emitter can write unchanged parts back as they
// were.
#pragma once

#include <string_view>

#include "core/error.h"
#include "yaml/node.h"

namespace quorvex::yaml {

// Text that is not valid YAML; the message names the line and the column.
extern const core::Error ErrSyntax;
// Collections nested deeper than the limit of ParseOptions.
extern const core::Error ErrTooDeep;

struct ParseOptions {
  // Stop after the first document; what follows is not read, so it may even be malformed.
  bool firstDocumentOnly = false;
  // Attach comments and note the layout; without it the tree holds no comments and is written
  // out anew as a whole.
  bool keepLayout = true;
  // Collections nested deeper than this are refused: the text may come from another program.
  int maxDepth = 256;
};

// The documents of `text` (UTF-8; a leading byte-order mark is the caller's to drop).
core::Result<Stream> Parse(std::string_view text, const ParseOptions& options = {});

}  // namespace quorvex::yaml
