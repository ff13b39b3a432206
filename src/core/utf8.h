// UTF-8 decoding shared by the quoting of messages and the JSON encoder.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvex::core {

inline constexpr char32_t kReplacementChar = 0xFFFD;

struct Rune {
  char32_t code;     // kReplacementChar for an invalid sequence
  std::size_t size;  // bytes consumed: at least 1
  bool valid;
};

// Decodes the character starting at `pos`; an invalid or truncated sequence, an overlong form
// or a surrogate gives an invalid rune of size 1.
Rune DecodeRune(std::string_view text, std::size_t pos);

// Every character of `text` is valid UTF-8.
bool ValidUTF8(std::string_view text);

// Appends the UTF-8 form of `code`.
void AppendRune(std::string& out, char32_t code);

// The system's wide text (UTF-16 where wchar_t has 16 bits, as on Windows; UTF-32 elsewhere) and
// back. An invalid sequence, a lone surrogate included, becomes U+FFFD, as the system's own
// conversions do; neither throws.
std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view wide);

}  // namespace quorvex::core
