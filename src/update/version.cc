/*
 * Parses release version texts into three numbers and orders two of them: compareVersion calls
 * versionParts, which splits on dots and checks each piece with Part.
 */
#include "update/version.h"

#include "core/strings.h"

namespace quorvex::update::detail {
namespace {

std::optional<std::int64_t> Part(std::string_view text) {
  // At most nine digits keep n below 10^9, so it cannot overflow; "", "07" and "1234567890" are
  // all rejected here.
  if (text.empty() || text.size() > 9 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

std::optional<std::array<std::int64_t, 3>> versionParts(std::string_view text) {
  const std::vector<std::string_view> parts = core::Split(text, '.');
  if (parts.size() != 3) return std::nullopt;
  std::array<std::int64_t, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) {
    auto n = Part(parts[i]);
    if (!n) return std::nullopt;
    out[i] = *n;
  }
  return out;
}

std::int64_t compareVersion(std::string_view a, std::string_view b) {
  // An invalid text counts as 0.0.0, so comparing "1.0.0" with "junk" gives 1.
  const auto pa = versionParts(a).value_or(std::array<std::int64_t, 3>{});
  const auto pb = versionParts(b).value_or(std::array<std::int64_t, 3>{});
  for (std::size_t i = 0; i < 3; ++i) {
    if (pa[i] != pb[i]) return pa[i] - pb[i];
  }
  return 0;
}

}  // namespace quorvex::update::detail
