// DecodeTOML's two ways to the same values: the span reader builds them when the definition
// tracker is sure of the text, and the TOML decoder judges every other text. The reader's way
// exists because a client file of thousands of tables costs the decoder many times the read.
#pragma once

#include <string_view>

#include "core/error.h"
#include "json/value.h"

namespace quorvex::edit::detail {

// The text decoded by the TOML decoder alone: what DecodeTOML answers, error texts included.
core::Result<json::Value> decodeTOMLWithDecoder(std::string_view text);

}  // namespace quorvex::edit::detail
