// A predictable random source: bytes count up from a seed.
#pragma once

#include "core/random.h"

namespace quorvex::testsupport {

class FakeRandom final : public core::Random {
 public:
  explicit FakeRandom(std::uint8_t seed = 1) : next_(seed) {}
  void Fill(std::span<std::uint8_t> out) override {
    for (auto& b : out) b = next_++;
  }

 private:
  std::uint8_t next_;
};

}  // namespace quorvex::testsupport
