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

// Every line end of `next` as CR LF.
std::string AllCRLF(std::string_view next) {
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

// Whether the splice's text has a line feed without a carriage return before it, where the
// head and the tail have none of their own: in the new part, or first in the tail.
bool MakesBareLF(std::string_view head, std::string_view with, std::string_view tail) {
  char previous = head.empty() ? '\0' : head.back();
  for (char c : with) {
    if (c == '\n' && previous != '\r') return true;
    previous = c;
  }
  return tail.starts_with('\n') && previous != '\r';
}

}  // namespace

std::string KeepCRLF(std::string next, std::string_view before) {
  if (!AllLineEndsCRLF(before) || !HasBareLF(next)) return next;
  return AllCRLF(next);
}

std::string Splice::Text() const {
  std::string text;
  text.reserve(head_.size() + with_.size() + tail_.size());
  text.append(head_).append(with_).append(tail_);
  return text;
}

bool Splice::EndsWithLF() const {
  if (!tail_.empty()) return tail_.ends_with('\n');
  return with_.empty() ? head_.ends_with('\n') : with_.ends_with('\n');
}

// A head and a tail taken from `before` have no bare line feed of their own when `before` has
// none, so only the new part and the tail's first byte can need one: the check of the whole old
// text waits until those do. The new part is then widened to whole lines, so that converted
// alone it reads as it does in the whole text (no line end there straddles a piece's edge).
Splice KeepCRLF(Splice next, std::string_view before) {
  if (!MakesBareLF(next.head_, next.with_, next.tail_) || !AllLineEndsCRLF(before)) return next;
  const std::size_t lineStart = next.head_.rfind('\n') + 1;  // 0 when there is none
  const std::size_t lineFeed = next.tail_.find('\n');
  const std::size_t lineEnd = lineFeed == std::string_view::npos ? next.tail_.size() : lineFeed + 1;
  std::string with;
  with.append(next.head_.substr(lineStart))
      .append(next.with_)
      .append(next.tail_.substr(0, lineEnd));
  next.with_ = AllCRLF(with);
  next.head_ = next.head_.substr(0, lineStart);
  next.tail_ = next.tail_.substr(lineEnd);
  return next;
}

}  // namespace quorvex::edit
