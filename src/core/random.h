// The injectable random source: ids, temporary names, keys and nonces come from it, so tests
// can make them predictable.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace quorvex::core {

class Random {
 public:
  virtual ~Random() = default;
  // Fills `out` with random bytes; the system source is suitable for keys and tokens.
  virtual void Fill(std::span<std::uint8_t> out) = 0;

  std::uint64_t Uint64();
  // `bytes` random bytes as lowercase hexadecimal.
  std::string Hex(std::size_t bytes);
  // `chars` random characters of the base32 alphabet (A to Z, 2 to 7), each from one byte.
  std::string Base32(std::size_t chars);
};

// The operating system's cryptographically secure source.
Random& SystemRandom();

}  // namespace quorvex::core
