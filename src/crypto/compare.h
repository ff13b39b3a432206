// Comparison of secrets in time that does not depend on where they differ.
#pragma once

#include <string_view>

namespace quorvex::crypto {

// True when `a` and `b` are equal; only their lengths can be learnt from the time taken.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

}  // namespace quorvex::crypto
