#include "core/random.h"

#include <fmt/format.h>

#include <mutex>
#include <random>
#include <vector>

namespace quorvex::core {
namespace {

// std::random_device reads the kernel's generator (getrandom) with libstdc++ on Linux and
// RtlGenRandom on Windows: both are suitable for secrets.
class DeviceRandom final : public Random {
 public:
  void Fill(std::span<std::uint8_t> out) override {
    std::lock_guard lock(mu_);
    for (std::size_t i = 0; i < out.size(); i += 4) {
      const unsigned int word = device_();
      for (std::size_t j = 0; j < 4 && i + j < out.size(); ++j) {
        out[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
      }
    }
  }

 private:
  std::mutex mu_;
  std::random_device device_;
};

}  // namespace

std::uint64_t Random::Uint64() {
  std::uint8_t bytes[8];
  Fill(bytes);
  std::uint64_t v = 0;
  for (std::uint8_t b : bytes) v = (v << 8) | b;
  return v;
}

std::string Random::Hex(std::size_t bytes) {
  std::vector<std::uint8_t> buf(bytes);
  Fill(buf);
  std::string out;
  out.reserve(2 * bytes);
  for (std::uint8_t b : buf) out += fmt::format("{:02x}", b);
  return out;
}

std::string Random::Base32(std::size_t chars) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::vector<std::uint8_t> buf(chars);
  Fill(buf);
  // 32 divides 256, so keeping five bits of each byte keeps the draw uniform.
  std::string out;
  out.reserve(chars);
  for (std::uint8_t b : buf) out += kAlphabet[b & 31];
  return out;
}

Random& SystemRandom() {
  static auto* random = new DeviceRandom();
  return *random;
}

}  // namespace quorvex::core
