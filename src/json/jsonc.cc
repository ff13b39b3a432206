#include "json/jsonc.h"

#include "core/strings.h"
#include "json/scan.h"
#include "json/skip.h"

namespace quorvex::json {

namespace {

void BlankRange(std::string& text, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    char& c = text[i];
    if (c != '\n' && c != '\r' && c != '\t') c = ' ';
  }
}

// The bytes outside strings that end a run of plain bytes: a string, a comment or a closing
// bracket begins. Most of a file needs no more than a table look-up per byte.
constexpr core::ByteSet kStops("\"/}]");

std::size_t NextStop(std::string_view text, std::size_t i) {
  while (i < text.size() && !kStops(text[i])) ++i;
  return i;
}

// A comma that only whitespace (blanked comments included) separates from the closing bracket
// at `close`.
std::size_t CommaBefore(std::string_view blanked, std::size_t close) {
  std::size_t i = close;
  while (i > 0 && IsSpace(blanked[i - 1])) --i;
  return i > 0 && blanked[i - 1] == ',' ? i - 1 : std::string_view::npos;
}

}  // namespace

Blanked BlankComments(std::string_view jsonc) {
  Blanked out;
  BlankCommentsInto(jsonc, out);
  return out;
}

void BlankCommentsInto(std::string_view jsonc, Blanked& out, bool lazily) {
  out.text.clear();
  if (!lazily) out.text.assign(jsonc);
  out.trailingCommas.clear();
  out.unclosedComment = false;
  // Until a comment is blanked, an uncopied text reads as its copy would.
  const auto blanked = [&]() -> std::string_view {
    return out.text.empty() ? jsonc : std::string_view(out.text);
  };
  std::size_t i = 0;
  while ((i = NextStop(jsonc, i)) < jsonc.size()) {
    const char c = jsonc[i];
    if (c == '"') {
      i = SkipString(jsonc, i);
    } else if (c == '}' || c == ']') {
      if (const std::size_t comma = CommaBefore(blanked(), i); comma != std::string_view::npos) {
        out.trailingCommas.push_back(comma);
      }
      ++i;
    } else if (const std::size_t end = SkipComment(jsonc, i); end == kUnclosedComment) {
      out.unclosedComment = true;
      break;
    } else if (end > i) {
      if (out.text.empty()) out.text.assign(jsonc);
      BlankRange(out.text, i, end);
      i = end;
    } else {
      ++i;
    }
  }
}

bool IsLoneComma(std::string_view blanked, std::size_t comma) {
  std::size_t i = comma;
  while (i > 0 && IsSpace(blanked[i - 1])) --i;
  if (i == 0) return true;
  const char c = blanked[i - 1];
  return c == '{' || c == '[' || c == ',' || c == ':';
}

std::string ToJSON(std::string_view jsonc) {
  Blanked blanked = BlankComments(jsonc);
  for (std::size_t comma : blanked.trailingCommas) blanked.text[comma] = ' ';
  return std::move(blanked.text);
}

}  // namespace quorvex::json
