/*
 * Decodes and encodes UTF-8 one code point at a time and converts between UTF-8 and wide strings,
 * with invalid input becoming U+FFFD instead of an error. DecodeRune is the one decoder; ValidUTF8
 * and WideFromUtf8 walk text with it, and AppendRune encodes for Utf8FromWide.
 */
#include "core/utf8.h"

namespace quorvex::core {

// pos must be below text.size(). An invalid sequence gives U+FFFD with size 1, so callers resume
// at the next byte.
Rune DecodeRune(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const Rune invalid{kReplacementChar, 1, false};
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t size = 0;
  char32_t code = 0;
  char32_t min = 0;
  // Leads 0xC0, 0xC1 and 0xF5 up fall to invalid, as do continuation bytes 0x80 to 0xBF.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    size = 2, code = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    size = 3, code = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    size = 4, code = b0 & 0x07, min = 0x10000;
  } else {
    return invalid;
  }
  if (pos + size > text.size()) return invalid;
  for (std::size_t i = 1; i < size; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return invalid;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  // min rejects the remaining overlong forms and the surrogate range is refused: "\xed\xa0\x80"
  // decodes to 0xD800 and so gives three U+FFFD, one per byte.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return invalid;
  return {code, size, true};
}

bool ValidUTF8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Rune r = DecodeRune(text, i);
    if (!r.valid) return false;
    i += r.size;
  }
  return true;
}

// code must be at most 0x10FFFF; U+00E9 becomes 0xC3 0xA9.
void AppendRune(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::wstring WideFromUtf8(std::string_view utf8) {
  std::wstring wide;
  wide.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const Rune rune = DecodeRune(utf8, i);
    i += rune.size;
    if constexpr (sizeof(wchar_t) == 2) {
      if (rune.code >= 0x10000) {
        const char32_t rest = rune.code - 0x10000;
        // U+1F600 gives rest 0xF600, so 0xD83D then 0xDE00.
        wide += static_cast<wchar_t>(0xD800 + (rest >> 10));
        wide += static_cast<wchar_t>(0xDC00 + (rest & 0x3FF));
        continue;
      }
    }
    wide += static_cast<wchar_t>(rune.code);
  }
  return wide;
}

std::string Utf8FromWide(std::wstring_view wide) {
  std::string utf8;
  utf8.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t code = static_cast<char32_t>(wide[i]);
    if constexpr (sizeof(wchar_t) == 2) {
      const bool high = code >= 0xD800 && code <= 0xDBFF;
      const bool pairs =
          high && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF;
      if (pairs) {
        code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<char32_t>(wide[++i]) - 0xDC00);
      }
    }
    // Lone surrogates, and on 32-bit wchar_t values beyond 0x10FFFF, become U+FFFD.
    if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) code = kReplacementChar;
    AppendRune(utf8, code);
  }
  return utf8;
}

}  // namespace quorvex::core
