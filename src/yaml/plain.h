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

// Aliases may repeat a value many times over ("billion laughs"). A text is refused once most of
// what it expands to comes through aliases (the share allowed falls from 99% to 10% between
// 400,000 and 4,000,000 values), and beyond 4,000,000 values in any case.
inline constexpr std::size_t kFixedShareValues = 400'000;
inline constexpr std::size_t kMaxValues = 4'000'000;
// Up to this many values through aliases, or this many values in all, the share is not asked.
inline constexpr std::size_t kFreeAliased = 100;
inline constexpr std::size_t kFreeValues = 1000;

// The share of `values` read so far that may have come through aliases.
double AllowedAliasShare(std::size_t values);

// Whether so many of the values read so far came through aliases that the text is refused.
bool AliasesRepeatTooMuch(std::size_t values, std::size_t throughAliases);

}  // namespace quorvex::yaml::detail
