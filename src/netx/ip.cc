/*
 * Parses textual IPv4 and IPv6 addresses into one 16-byte form, with IPv4 placed after the ::ffff:
 * prefix, and compares addresses by family, loopback and leading bits. Parsing is strict: it
 * refuses leading zeros, over-long groups and misplaced compression.
 */
#include "netx/ip.h"

#include <vector>

namespace quorvex::netx {
namespace {

// The first 12 bytes of an IPv4-mapped address; the last four bytes hold the IPv4 octets.
constexpr IP kV4Prefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0, 0, 0};

// Requires exactly four dotted decimal parts. The digit loop reads at most four digits, so "1234"
// is caught by n > 3 rather than growing the value without end. Any trailing text refuses the
// address.
std::optional<std::array<std::uint8_t, 4>> ParseIPv4(std::string_view text) {
  std::array<std::uint8_t, 4> out{};
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (text.empty() || text[0] != '.') return std::nullopt;
      text.remove_prefix(1);
    }
    std::size_t n = 0;
    unsigned value = 0;
    while (n < text.size() && n < 4 && text[n] >= '0' && text[n] <= '9') {
      value = value * 10 + unsigned(text[n] - '0');
      ++n;
    }
    // Leading zeros are refused: some readers take them as octal.
    if (n == 0 || n > 3 || value > 255 || (n > 1 && text[0] == '0')) return std::nullopt;
    out[part] = static_cast<std::uint8_t>(value);
    text.remove_prefix(n);
  }
  if (!text.empty()) return std::nullopt;
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Groups before :: go to head and groups after it to tail. The tail is later aligned to the end of
// the address, and the gap between is zeros. An embedded IPv4 part is accepted only as the last
// piece, once no colon follows.
std::optional<IP> ParseIPv6(std::string_view text) {
  std::vector<std::uint8_t> head, tail;
  std::vector<std::uint8_t>* out = &head;
  bool compressed = false;
  if (text.starts_with("::")) {
    compressed = true;
    out = &tail;
    text.remove_prefix(2);
  }
  while (!text.empty()) {
    if (text.find('.') != std::string_view::npos && text.find(':') == std::string_view::npos) {
      auto v4 = ParseIPv4(text);
      if (!v4) return std::nullopt;
      out->insert(out->end(), v4->begin(), v4->end());
      text = {};
      break;
    }
    std::size_t n = 0;
    unsigned group = 0;
    while (n < text.size() && HexValue(text[n]) >= 0) {
      group = group * 16 + unsigned(HexValue(text[n]));
      // A group of more than four hex digits is refused.
      if (++n > 4) return std::nullopt;
    }
    if (n == 0) return std::nullopt;
    out->push_back(static_cast<std::uint8_t>(group >> 8));
    out->push_back(static_cast<std::uint8_t>(group & 0xff));
    text.remove_prefix(n);
    if (text.empty()) break;
    if (text[0] != ':') return std::nullopt;
    text.remove_prefix(1);
    if (text.starts_with(':')) {
      if (compressed) return std::nullopt;
      compressed = true;
      out = &tail;
      text.remove_prefix(1);
    } else if (text.empty()) {
      return std::nullopt;
    }
  }
  const std::size_t total = head.size() + tail.size();
  // Without :: exactly 16 bytes are needed. With :: at least one group must be left out, so 16
  // bytes plus :: is refused. Example: "2001:db8::1" gives a 4-byte head and a 2-byte tail, with
  // 10 zero bytes between them.
  if (total > 16 || (!compressed && total != 16) || (compressed && total == 16)) {
    return std::nullopt;
  }
  IP ip{};
  std::copy(head.begin(), head.end(), ip.begin());
  std::copy(tail.begin(), tail.end(), ip.end() - static_cast<std::ptrdiff_t>(tail.size()));
  return ip;
}

}  // namespace

std::optional<IP> ParseIP(std::string_view text) {
  if (text.find(':') == std::string_view::npos) {
    auto v4 = ParseIPv4(text);
    if (!v4) return std::nullopt;
    IP ip = kV4Prefix;
    std::copy(v4->begin(), v4->end(), ip.begin() + 12);
    return ip;
  }
  return ParseIPv6(text);
}

bool IsIPv4(const IP& ip) {
  return std::equal(kV4Prefix.begin(), kV4Prefix.begin() + 12, ip.begin());
}

bool IsLoopback(const IP& ip) {
  if (IsIPv4(ip)) return ip[12] == 127;
  IP one{};
  one[15] = 1;
  return ip == one;
}

// Compares whole bytes while 8 or more bits remain, then masks the top bits of one last byte.
// Example: 20 bits compares bytes 0 and 1 whole and the top 4 bits of byte 2 (mask 0xf0). Zero or
// negative bits always agree.
bool SamePrefix(const IP& a, const IP& b, int bits) {
  for (int i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
    const int mask = bits >= 8 ? 0xff : (0xff << (8 - bits)) & 0xff;
    if ((a[i] & mask) != (b[i] & mask)) return false;
  }
  return true;
}

}  // namespace quorvex::netx
