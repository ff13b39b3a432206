// The write guard of the TOML editors: a text is written only when it loads.
#pragma once

#include <string_view>

#include "core/error.h"

namespace quorvex::edit {

// Checks the syntax with the span reader ("line %d, column %d: %w"), then the definitions
// (keys and tables defined twice, a table over a value, ...) with the TOML decoder, whose
// position is given in the same form with a byte column.
core::Status ValidateTOML(std::string_view text);

}  // namespace quorvex::edit
