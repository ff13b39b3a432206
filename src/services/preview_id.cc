#include "services/preview_id.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace quorvex::services {

std::string NewPreviewID(core::Random& random) {
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  // 32 divides 256, so keeping five bits of each byte keeps the draw uniform.
  std::array<std::uint8_t, 26> bytes{};
  random.Fill(bytes);
  std::string id;
  for (std::uint8_t b : bytes) id += kAlphabet[b & 31];
  return id;
}

}  // namespace quorvex::services
