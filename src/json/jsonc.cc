#include "json/jsonc.h"

#include <algorithm>

namespace quorvex::json {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void BlankRange(std::string& text, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    char& c = text[i];
    if (c != '\n' && c != '\r' && c != '\t') c = ' ';
  }
}

// The offset after the string that starts with the quotation mark at `quote`.
std::size_t SkipString(std::string_view text, std::size_t quote) {
  std::size_t i = quote + 1;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') return i + 1;
    i += c == '\\' ? 2 : 1;
  }
  return text.size();
}

}  // namespace

Blanked BlankComments(std::string_view jsonc) {
  Blanked out{std::string(jsonc), {}, false};
  constexpr std::size_t kNone = std::string_view::npos;
  std::size_t pendingComma = kNone;
  std::size_t i = 0;
  while (i < jsonc.size()) {
    const char c = jsonc[i];
    if (c == '"') {
      pendingComma = kNone;
      i = SkipString(jsonc, i);
      continue;
    }
    if (c == '/' && i + 1 < jsonc.size() && jsonc[i + 1] == '/') {
      const std::size_t end = std::min(jsonc.find('\n', i + 2), jsonc.size());
      BlankRange(out.text, i, end);
      i = end;
      continue;
    }
    if (c == '/' && i + 1 < jsonc.size() && jsonc[i + 1] == '*') {
      const std::size_t close = jsonc.find("*/", i + 2);
      if (close == kNone) {
        out.unclosedComment = true;
        break;
      }
      BlankRange(out.text, i, close + 2);
      i = close + 2;
      continue;
    }
    if (c == '}' || c == ']') {
      if (pendingComma != kNone) out.trailingCommas.push_back(pendingComma);
      pendingComma = kNone;
    } else if (c == ',') {
      pendingComma = i;
    } else if (!IsSpace(c)) {
      pendingComma = kNone;
    }
    ++i;
  }
  return out;
}

std::string ToJSON(std::string_view jsonc) {
  Blanked blanked = BlankComments(jsonc);
  for (std::size_t comma : blanked.trailingCommas) blanked.text[comma] = ' ';
  return std::move(blanked.text);
}

}  // namespace quorvex::json
