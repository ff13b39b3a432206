// The write guard of the TOML editors: a text is written only when it loads.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "core/error.h"
#include "edit/toml_reader.h"

namespace quorvex::edit {

// Checks the syntax with the span reader ("line %d, column %d: %w"), then the definitions
// (keys and tables defined twice, a table over a value, ...) with the TOML decoder, whose
// position is given in the same form with a byte column.
core::Status ValidateTOML(std::string_view text);

// The definitions of a text followed expression by expression, as ValidateTOML does before it
// asks the decoder: Sure() tells that the expressions seen so far define nothing twice, with
// no doubt left that the decoder loads them. An editor that reads a text anyway hands the
// expressions over, so that a change it can show leaves the definitions alone needs no decode.
class TOMLDefinitions {
 public:
  explicit TOMLDefinitions(std::string_view text);
  ~TOMLDefinitions();
  TOMLDefinitions(const TOMLDefinitions&) = delete;
  TOMLDefinitions& operator=(const TOMLDefinitions&) = delete;

  void Add(const TOMLExpression& e);
  bool Sure();
  // Reads `more`, a text that follows the texts added so far from a line start, and adds its
  // expressions: true when it reads and Sure() still holds. The reader meets a line start in
  // the same state wherever it stands, so this answers for the texts joined. Names are viewed
  // in `more`: nothing may be added once it is gone.
  bool AddFollowing(std::string_view more);
  // Reads `line`, a line (with its line end) to stand among the root's keys, before the first
  // header: true when it is one key-value expression whose key has one part, and Sure() still
  // holds. Such a name is defined once wherever it stands among the root's keys, since anything
  // else of that name under the root (a key, a header, a dotted key) makes the check unsure.
  bool AddRootKey(std::string_view line);

 private:
  class Tree;
  std::unique_ptr<Tree> tree_;
  bool sure_ = true;
};

// ValidateTOML following the definitions in `definitions`, made for `text` and given nothing
// yet: an editor that goes on changing the text adds to them what it changes.
core::Status ValidateTOML(std::string_view text, TOMLDefinitions& definitions);

}  // namespace quorvex::edit
