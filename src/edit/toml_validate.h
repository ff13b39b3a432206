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
  // `lines`, the text's count of lines where the caller has it, lets the check make its
  // table at once.
  explicit TOMLDefinitions(std::string_view text, std::size_t lines = 0);
  ~TOMLDefinitions();
  TOMLDefinitions(const TOMLDefinitions&) = delete;
  TOMLDefinitions& operator=(const TOMLDefinitions&) = delete;

  void Add(const TOMLExpression& e);
  bool Sure() const { return sure_; }

 private:
  class Tree;
  std::unique_ptr<Tree> tree_;
  bool sure_ = true;
};

}  // namespace quorvex::edit
