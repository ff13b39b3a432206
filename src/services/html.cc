#include <array>
#include <charconv>
#include <string>
#include <utility>

#include "core/utf8.h"
#include "services/account.h"

namespace quorvex::services {
namespace {

// The references the relay's console writes when it escapes a name, and the common ones of
// hand-written text.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kNamed{{
    {"amp", "&"},
    {"lt", "<"},
    {"gt", ">"},
    {"quot", "\""},
    {"apos", "'"},
    {"nbsp", "\u00a0"},
    {"copy", "\u00a9"},
    {"reg", "\u00ae"},
    {"trade", "\u2122"},
    {"hellip", "\u2026"},
    {"mdash", "\u2014"},
    {"ndash", "\u2013"},
}};

// The character of a numeric reference body ("#38", "#x26"); invalid code points become the
// replacement character, as browsers read them.
std::optional<char32_t> Numeric(std::string_view body) {
  if (body.size() < 2 || body[0] != '#') return std::nullopt;
  const bool hex = body[1] == 'x' || body[1] == 'X';
  std::string_view digits = body.substr(hex ? 2 : 1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t code = 0;
  auto [end, ec] =
      std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
  if (end != digits.data() + digits.size()) return std::nullopt;
  if (ec != std::errc() || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return core::kReplacementChar;
  }
  return static_cast<char32_t>(code);
}

}  // namespace

std::string DecodeHTMLReferences(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) break;
    out.append(text.substr(i, amp - i));
    const std::size_t semi = text.find(';', amp + 1);
    // A reference is short; a far ";" belongs to other text.
    if (semi != std::string_view::npos && semi - amp <= 10) {
      const std::string_view body = text.substr(amp + 1, semi - amp - 1);
      if (auto code = Numeric(body)) {
        core::AppendRune(out, *code);
        i = semi + 1;
        continue;
      }
      const auto named = std::find_if(kNamed.begin(), kNamed.end(),
                                      [&](const auto& entry) { return entry.first == body; });
      if (named != kNamed.end()) {
        out.append(named->second);
        i = semi + 1;
        continue;
      }
    }
    out += '&';
    i = amp + 1;
  }
  out.append(text.substr(i));
  return out;
}

}  // namespace quorvex::services
