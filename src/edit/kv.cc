#include "edit/kv.h"

namespace quorvex::edit {

namespace {

// Whether some line feed of `text` has no carriage return before it.
bool HasBareLF(std::string_view text) {
  for (std::size_t pos = text.find('\n'); pos != std::string_view::npos;
       pos = text.find('\n', pos + 1)) {
    if (pos == 0 || text[pos - 1] != '\r') return true;
  }
  return false;
}

bool AllLineEndsCRLF(std::string_view text) {
  return text.find('\n') != std::string_view::npos && !HasBareLF(text);
}

}  // namespace

std::string KeepCRLF(std::string next, std::string_view before) {
  if (!AllLineEndsCRLF(before) || !HasBareLF(next)) return next;
  std::string out;
  out.reserve(next.size() + next.size() / 16);
  for (std::size_t i = 0; i < next.size(); ++i) {
    const char c = next[i];
    if (c == '\r' && i + 1 < next.size() && next[i + 1] == '\n') continue;
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace quorvex::edit
