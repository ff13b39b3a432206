// The version texts of releases: exactly three dot-separated numbers, each "0" or one to nine
// digits without a leading zero; no prefix, pre-release or build suffix.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvex::update::detail {

// The three numbers of a valid version text; nothing for any other text.
std::optional<std::array<std::int64_t, 3>> versionParts(std::string_view text);

// The difference of the first parts of two valid versions that differ, 0 when all are equal;
// a release is newer only when it is above 0.
std::int64_t compareVersion(std::string_view a, std::string_view b);

}  // namespace quorvex::update::detail
