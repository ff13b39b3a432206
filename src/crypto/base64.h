// Base64 in the two alphabets the program meets: the standard one with "=" padding (stored
// keys) and the URL-safe one without padding (sign-in verifiers and challenges).
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvex::crypto {

std::string Base64Encode(std::string_view data);
// Strict: only the standard alphabet, padded to a multiple of four characters.
core::Result<std::string> Base64Decode(std::string_view text);

std::string Base64URLEncode(std::string_view data);
// Strict: only the URL-safe alphabet, no padding.
core::Result<std::string> Base64URLDecode(std::string_view text);

}  // namespace quorvex::crypto
