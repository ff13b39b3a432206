#include "crypto/random.h"

#include <openssl/rand.h>

#include <climits>
#include <cstdint>
#include <span>

namespace quorvex::crypto {
namespace {

class OpenSSLRandom final : public core::Random {
 public:
  void Fill(std::span<std::uint8_t> out) override {
    while (!out.empty()) {
      const std::size_t n = std::min<std::size_t>(out.size(), INT_MAX);
      // RAND_bytes fails only when OpenSSL cannot seed itself; the kernel's generator behind
      // SystemRandom is just as suitable, and neither ever hands out predictable bytes.
      if (RAND_bytes(out.data(), static_cast<int>(n)) != 1) core::SystemRandom().Fill(out.first(n));
      out = out.subspan(n);
    }
  }
};

}  // namespace

core::Random& SecureRandom() {
  static auto* random = new OpenSSLRandom();
  return *random;
}

std::string RandomBytes(std::size_t n, core::Random& random) {
  std::string out(n, '\0');
  random.Fill(std::span(reinterpret_cast<std::uint8_t*>(out.data()), n));
  return out;
}

}  // namespace quorvex::crypto
