// IP addresses in text, as the proxy rules compare them: IPv4 kept as IPv4-mapped IPv6.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvex::netx {

using IP = std::array<std::uint8_t, 16>;

// "192.0.2.1", "2001:db8::1" or "::ffff:192.0.2.1"; nothing for any other text.
std::optional<IP> ParseIP(std::string_view text);
bool IsIPv4(const IP& ip);
bool IsLoopback(const IP& ip);
// Whether the first `bits` bits of the two addresses agree.
bool SamePrefix(const IP& a, const IP& b, int bits);

}  // namespace quorvex::netx
