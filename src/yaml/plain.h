// How the decoder reads untagged plain scalars and counts values through aliases, for a reader
// that checks a text without building its data and must refuse what the decoder refuses.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvex::yaml::detail {

// Whether the decoder reads the untagged plain scalar (it refuses, say, a hexadecimal integer
// beyond 64 bits).
bool PlainReads(std::string_view text);

// The member name the decoder gives an untagged plain key: "31" for "0x1F", "null" for "~".
core::Result<std::string> PlainKeyName(std::string_view text);

// Whether so many of the values read so far came through aliases that the text is refused.
bool AliasesRepeatTooMuch(std::size_t values, std::size_t throughAliases);

}  // namespace quorvex::yaml::detail
