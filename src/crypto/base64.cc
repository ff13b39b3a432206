/*
 * Encodes bytes as base64 in either alphabet and decodes it strictly. Encoding packs three bytes
 * into a 24-bit number, read as four 6-bit alphabet indexes, then handles a one- or two-byte tail.
 * Decoding shifts six bits per character into an accumulator through a reverse table. The padded
 * decoder strips at most two trailing '=' and then requires a length that is a multiple of four.
 */
#include "crypto/base64.h"

#include <array>
#include <cstdint>

#include "core/format.h"

namespace quorvex::crypto {
namespace {

constexpr std::string_view kStandard =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kURL =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string Encode(std::string_view data, std::string_view alphabet, bool pad) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const std::uint32_t n = static_cast<std::uint8_t>(data[i]) << 16 |
                            static_cast<std::uint8_t>(data[i + 1]) << 8 |
                            static_cast<std::uint8_t>(data[i + 2]);
    out += alphabet[n >> 18 & 63];
    out += alphabet[n >> 12 & 63];
    out += alphabet[n >> 6 & 63];
    out += alphabet[n & 63];
  }
  const std::size_t rest = data.size() - i;
  if (rest == 0) return out;
  // A one-byte tail gives two characters and a two-byte tail gives three; "f" (0x66) gives indexes
  // 25 and 32, so "Zg", then "==" when padded.
  std::uint32_t n = static_cast<std::uint8_t>(data[i]) << 16;
  if (rest == 2) n |= static_cast<std::uint8_t>(data[i + 1]) << 8;
  out += alphabet[n >> 18 & 63];
  out += alphabet[n >> 12 & 63];
  if (rest == 2) out += alphabet[n >> 6 & 63];
  if (pad) out.append(3 - rest, '=');
  return out;
}

core::Error IllegalAt(std::size_t offset) {
  return core::Errorf("illegal base64 data at input byte %d", offset);
}

// Decodes text of the alphabet without padding.
core::Result<std::string> DecodeUnpadded(std::string_view text, std::string_view alphabet) {
  std::array<int, 256> value;
  value.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    value[static_cast<std::uint8_t>(alphabet[i])] = static_cast<int>(i);
  }
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int v = value[static_cast<std::uint8_t>(text[i])];
    if (v < 0) return std::unexpected(IllegalAt(i));
    acc = acc << 6 | static_cast<std::uint32_t>(v);
    bits += 6;
    // Each time eight bits have gathered, a byte is emitted; the mask keeps only that byte, so
    // older bits left high in acc do no harm.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(acc >> bits & 0xff);
    }
  }
  // A single character left over carries less than a byte.
  if (text.size() % 4 == 1) return std::unexpected(IllegalAt(text.size() - 1));
  return out;
}

}  // namespace

std::string Base64Encode(std::string_view data) { return Encode(data, kStandard, true); }

core::Result<std::string> Base64Decode(std::string_view text) {
  std::size_t padding = 0;
  // Padding is stripped only from a length that is a multiple of four, and at most two characters:
  // "Z===" keeps one "=" and fails at offset 1.
  while (text.size() % 4 == 0 && padding < 2 && padding < text.size() &&
         text[text.size() - 1 - padding] == '=') {
    ++padding;
  }
  auto out = DecodeUnpadded(text.substr(0, text.size() - padding), kStandard);
  // Input whose length is not a multiple of four fails at the start of its last, incomplete group,
  // so "Zg" fails at offset 0.
  if (out && text.size() % 4 != 0) return std::unexpected(IllegalAt(text.size() / 4 * 4));
  return out;
}

std::string Base64URLEncode(std::string_view data) { return Encode(data, kURL, false); }

core::Result<std::string> Base64URLDecode(std::string_view text) {
  return DecodeUnpadded(text, kURL);
}

}  // namespace quorvex::crypto
