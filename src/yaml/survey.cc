#include "yaml/survey.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <unordered_map>

#include "core/strings.h"
#include "yaml/node.h"
#include "yaml/plain.h"
#include "yaml/resolve.h"

namespace quorvex::yaml {
namespace {

// Limits below the full reader's: past them the quick reading leaves the text to it.
constexpr std::size_t kMaxKey = 512;         // bytes of a key (the reader allows 1024 characters)
constexpr std::size_t kMaxSurveyDepth = 64;  // nested block collections (the reader allows 256)
constexpr int kMaxFlowDepth = 16;            // nested flow sequences
constexpr std::size_t kOpen = static_cast<std::size_t>(-1);  // an anchor whose node is open

using core::ByteSet;
using detail::kFixedShareValues;
using detail::kMaxValues;

// What cannot start a plain scalar here; '-' is left out, and so are '?' and ':' even where
// YAML would let them start one.
constexpr ByteSet Indicator(",[]{}#&*!|>'\"%@`?:");
constexpr ByteSet SimpleEscape("0abt\tnvfre \"/\\N_LP");
constexpr ByteSet FlowStop("[{}:#\t");
// What a plain key's scan stops at.
constexpr ByteSet KeyStop(": \t");
// What may not follow an anchor on its line here.
constexpr ByteSet AnchoredAlone("&*!|>");

bool AnchorChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
         c == '-';
}

bool HexDigit(char c, unsigned& value) {
  if (c >= '0' && c <= '9') return value = value * 16 + unsigned(c - '0'), true;
  if (c >= 'a' && c <= 'f') return value = value * 16 + unsigned(c - 'a' + 10), true;
  if (c >= 'A' && c <= 'F') return value = value * 16 + unsigned(c - 'A' + 10), true;
  return false;
}

// Where the line that starts at `at` ends (its line feed, or the text's end), or npos unless
// every character on it is one the reader takes inside a text and the line ends in a line feed
// or CR LF: no control characters but tab, valid UTF-8, no Unicode line breaks or byte-order
// mark (which a YAML 1.1 reader treats apart). Each line is checked as it is found: a pass of
// its own over the whole text would cost as much again.
std::size_t PrintableLineEnd(std::string_view text, std::size_t at) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = at;
  while (i < n) {
    // Eight printable ASCII bytes at a time: none below 0x20, none at 0x7F or above.
    if (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, s + i, 8);
      constexpr std::uint64_t kOnes = 0x0101010101010101ull;
      if ((((w - 0x20 * kOnes) | w | (w + kOnes)) & (0x80 * kOnes)) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned char c = s[i];
    if ((c >= 0x20 && c < 0x7F) || c == '\t') {
      ++i;
      continue;
    }
    if (c == '\n') return i;
    if (c == '\r') return i + 1 < n && s[i + 1] == '\n' ? i + 1 : npos;
    std::size_t length = c >= 0xC2 && c <= 0xDF   ? 2
                         : c >= 0xE0 && c <= 0xEF ? 3
                         : c >= 0xF0 && c <= 0xF4 ? 4
                                                  : 0;
    if (length == 0 || i + length > n) return npos;
    char32_t cp = c & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return npos;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return npos;
    if (cp < 0xA0 || cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF || cp == 0xFFFE || cp == 0xFFFF) {
      return npos;
    }
    i += length;
  }
  return n;
}

class Surveyor {
 public:
  // How many keys of a mapping AddKey searches one by one.
  static constexpr std::size_t kSearched = 16;

  // With `entries`, the top-level entries expected, whose lists are then made at their size:
  // grown by doubling, they would hold three times their memory while they grow.
  Surveyor(std::string_view text, std::size_t entries) : t_(text) {
    survey_.entries.reserve(entries);
    if (entries > kSearched) {
      slots_.resize(std::bit_ceil(std::max<std::size_t>(1024, entries / 3 * 4 + 4)));
    }
  }

  bool Run();
  // The entries trimmed to their number: the survey is kept while the edited text is surveyed.
  Survey Take() {
    survey_.entries.shrink_to_fit();
    survey_.values = values_;
    survey_.throughAliases = throughAliases_;
    return std::move(survey_);
  }

 private:
  struct Frame {
    bool mapping = true;
    bool indentless = false;  // a sequence in the column of the key it belongs to
    int column = 0;
    std::size_t count = 1;  // values, as the decoder counts them: itself and all below
    std::string_view anchor;
    std::uint32_t id = 0;
    std::size_t keysFrom = 0;  // where its keys start in keys_
    std::size_t keyCount = 0;
  };
  struct SeenKey {
    std::uint64_t hash = 0;  // QuickHash of the name
    std::string_view name;
  };
  // A key of a large mapping in the table: 0 is a free slot.
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t id = 0;
    std::string_view name;
  };

  bool Line(std::size_t start, std::size_t end);
  bool Content(std::size_t at, std::size_t end, int indent);
  bool Entry(std::size_t at, std::size_t end);
  bool Item(std::size_t at, std::size_t end);
  bool Value(std::size_t at, std::size_t end);
  bool Inline(std::size_t at, std::size_t end, std::string_view anchor);
  bool BlockHeader(std::size_t at, std::size_t end);
  bool Alias(std::size_t at, std::size_t end);

  // Scanners of one piece on the line; each gives where the piece ends, or npos.
  std::size_t Key(std::size_t at, std::size_t end, std::string_view& name);
  std::size_t DoubleQuoted(std::size_t at, std::size_t end) const;
  std::size_t SingleQuoted(std::size_t at, std::size_t end) const;
  std::size_t Plain(std::size_t at, std::size_t end) const;
  std::size_t FlowPlain(std::size_t at, std::size_t end) const;
  std::size_t FlowSequence(std::size_t at, std::size_t end, int depth, std::size_t& count) const;
  // A scalar or flow collection `depth` flow collections deep (0: a block value), and the values
  // it holds.
  std::size_t Piece(std::size_t at, std::size_t end, int depth, std::size_t& count) const;
  std::size_t EmptyFlowMapping(std::size_t at, std::size_t end) const;
  std::size_t AnchorEnd(std::size_t at, std::size_t end) const;
  bool SpaceOrEnd(std::size_t at, std::size_t end) const { return at >= end || t_[at] == ' '; }
  std::size_t SkipSpaces(std::size_t at, std::size_t end) const {
    while (at < end && t_[at] == ' ') ++at;
    return at;
  }
  // Where a piece ended: only blanks and a comment may follow on its line.
  bool EndsLine(std::size_t at, std::size_t end) const {
    std::size_t rest = SkipSpaces(at, end);
    return rest == end || (t_[rest] == '#' && rest > at);
  }
  bool ReadsPlain(std::string_view text) const;

  bool Count(std::size_t values, bool throughAlias = false);
  bool Add(std::size_t values, std::string_view anchor = {}, bool mapping = false);
  bool Open(bool mapping, int column, bool indentless, std::string_view anchor);
  void Close();
  bool AddKey(std::string_view name);
  bool AddToTable(std::uint32_t id, const SeenKey& key);
  void NotAlone() { survey_.entries.back().standsAlone = false; }

  std::string_view t_;
  Survey survey_;
  std::vector<Frame> frames_;
  std::uint32_t ids_ = 0;
  std::size_t line_ = 0;  // where the current line starts
  bool started_ = false;
  // A key or "-" with nothing after it on its line: its value starts on a later line, or is
  // null. pendingAnchor_ is the anchor given on the line.
  bool pending_ = false;
  bool pendingInMapping_ = false;
  std::string_view pendingAnchor_;
  // After a value on its line, a deeper line would continue it: the column it must not pass.
  int noDeeperThan_ = -1;
  // Inside a literal or folded block: the column of the collection around it, the block's
  // indentation once its first line has set it, the deepest blank line before that.
  bool inBlock_ = false;
  int blockParent_ = 0;
  int blockIndent_ = 0;
  int blockLead_ = 0;
  // What each anchor names: how many values, and whether a mapping (what "<<" may merge).
  struct Named {
    std::size_t count = kOpen;
    bool mapping = false;
  };
  std::unordered_map<std::string_view, Named> anchors_;
  // The key just read: whether it is the merge key "<<", and its text as the tree holds it.
  bool merge_ = false;
  std::string_view keyText_;
  std::size_t values_ = 0;
  std::size_t throughAliases_ = 0;
  // The keys of the open mappings, each mapping's together: its keys come in only once the
  // mappings inside it have closed. A mapping with many keys has them in the table instead.
  std::vector<SeenKey> keys_;
  std::vector<Slot> slots_;
  std::size_t usedSlots_ = 0;
};

bool Surveyor::Run() {
  const std::size_t n = t_.size();
  std::size_t pos = 0;
  while (pos < n) {
    // Each line end is looked for where the line starts: a list of them all would be a large
    // part of a large text's edit's memory.
    const std::size_t eol = PrintableLineEnd(t_, pos);
    if (eol == npos) return false;
    const bool broken = eol < n;
    std::size_t end = eol;
    if (broken) {
      if (end > pos && t_[end - 1] == '\r') {
        --end;
        ++survey_.crlfs;
      } else {
        ++survey_.lineFeeds;
      }
    }
    line_ = pos;
    if (!Line(pos, end)) return false;
    pos = broken ? eol + 1 : n;
  }
  if (!started_) return false;
  if (pending_ && !Add(1, pendingAnchor_)) return false;
  while (frames_.size() > 1) Close();
  survey_.entries.back().end = n;
  return true;
}

bool Surveyor::Line(std::size_t start, std::size_t end) {
  std::size_t at = SkipSpaces(start, end);
  const int indent = static_cast<int>(at - start);
  if (inBlock_) {
    if (at == end) {
      if (blockIndent_ == 0) blockLead_ = std::max(blockLead_, indent);
      return true;
    }
    // The reader refuses a tab where the block's indentation is still to come.
    if (t_[at] == '\t' && (blockIndent_ == 0 || indent < blockIndent_)) return false;
    if (blockIndent_ ? indent >= blockIndent_ : indent > blockParent_) {
      // Deeper blank lines before the first one would set the indentation past it.
      if (blockIndent_ == 0 && blockLead_ > indent) return false;
      if (blockIndent_ == 0) blockIndent_ = indent;
      return true;
    }
    inBlock_ = false;
  }
  if (at == end) return true;
  const char c = t_[at];
  if (c == '#') return true;
  if (c == '\t') return false;
  if (indent == 0) {
    if (c == '%') return false;
    std::string_view line = t_.substr(at, end - at);
    if ((line.starts_with("---") || line.starts_with("...")) && SpaceOrEnd(at + 3, end)) {
      return false;
    }
  }
  return Content(at, end, indent);
}

bool Surveyor::Content(std::size_t at, std::size_t end, int indent) {
  const bool dash = t_[at] == '-' && (at + 1 == end || t_[at + 1] == ' ');
  if (!started_) {
    if (indent != 0 || dash) return false;
    started_ = true;
    if (!Open(true, 0, false, {})) return false;
  }
  if (pending_) {
    pending_ = false;
    const Frame& holder = frames_.back();
    bool deeper = indent > holder.column;
    bool indentless = !deeper && dash && pendingInMapping_ && indent == holder.column;
    if (deeper || indentless) {
      if (!Open(!dash, indent, indentless, pendingAnchor_)) return false;
    } else if (!Add(1, pendingAnchor_)) {
      return false;
    }
  } else if (noDeeperThan_ >= 0 && indent > noDeeperThan_) {
    return false;
  }
  noDeeperThan_ = -1;
  while (frames_.back().column > indent ||
         (frames_.back().indentless && frames_.back().column == indent && !dash)) {
    Close();
  }
  const Frame& f = frames_.back();
  if (f.column != indent || f.mapping == dash) return false;
  return dash ? Item(at, end) : Entry(at, end);
}

bool Surveyor::Entry(std::size_t at, std::size_t end) {
  std::string_view name;
  std::size_t after = Key(at, end, name);
  if (after == npos) return false;
  if (merge_) {
    // "<<: *name" below the top merges a mapping named before; other merges are left to the
    // full reader. Merged keys may repeat the mapping's own, which win.
    std::size_t value = SkipSpaces(after, end);
    if (frames_.size() == 1 || value == end || t_[value] != '*' || !Add(1)) return false;
    bool merged = Alias(value, end);
    merge_ = false;
    return merged;
  }
  if (frames_.size() == 1) {
    auto& entries = survey_.entries;
    if (!entries.empty()) entries.back().end = line_;
    entries.push_back(TopEntry{name, keyText_, entries.empty() ? 0 : line_, 0,
                               static_cast<std::uint32_t>(values_),
                               static_cast<std::uint32_t>(throughAliases_), true});
  }
  if (!AddKey(name) || !Add(1)) return false;
  std::size_t value = SkipSpaces(after, end);
  if (value == end || t_[value] == '#') {
    pending_ = true;
    pendingInMapping_ = true;
    pendingAnchor_ = {};
    return true;
  }
  pendingInMapping_ = true;
  return Value(value, end);
}

bool Surveyor::Item(std::size_t at, std::size_t end) {
  std::size_t value = SkipSpaces(at + 1, end);
  pendingInMapping_ = false;
  if (value == end || t_[value] == '#') {
    pending_ = true;
    pendingAnchor_ = {};
    return true;
  }
  if (t_[value] == '-' && SpaceOrEnd(value + 1, end)) return false;
  std::string_view name;
  if (Key(value, end, name) != npos) {
    // "- key: value" starts a mapping in the column of its key.
    if (!Open(true, static_cast<int>(value - line_), false, {})) return false;
    return Entry(value, end);
  }
  return Value(value, end);
}

bool Surveyor::Value(std::size_t at, std::size_t end) {
  switch (t_[at]) {
    case '&': {
      std::size_t name = AnchorEnd(at + 1, end);
      if (name == npos) return false;
      NotAlone();
      std::string_view anchor = t_.substr(at + 1, name - at - 1);
      std::size_t rest = SkipSpaces(name, end);
      if (rest == end || t_[rest] == '#') {
        pending_ = true;
        pendingAnchor_ = anchor;
        return true;
      }
      if (AnchoredAlone(t_[rest])) return false;
      return Inline(rest, end, anchor);
    }
    case '*':
      return Alias(at, end);
    case '!':
      return false;
    case '|':
    case '>':
      return BlockHeader(at, end);
    default:
      return Inline(at, end, {});
  }
}

bool Surveyor::Inline(std::size_t at, std::size_t end, std::string_view anchor) {
  std::size_t count = 1;
  const std::size_t stop = Piece(at, end, 0, count);
  if (stop == npos || !EndsLine(stop, end)) return false;
  noDeeperThan_ = frames_.back().column;
  return Add(count, anchor, t_[at] == '{');
}

bool Surveyor::BlockHeader(std::size_t at, std::size_t end) {
  std::size_t i = at + 1;
  if (i < end && (t_[i] == '-' || t_[i] == '+')) ++i;
  // An explicit indentation is left to the full reader.
  if (i < end && t_[i] != ' ') return false;
  if (!EndsLine(i, end)) return false;
  inBlock_ = true;
  blockParent_ = frames_.back().column;
  blockIndent_ = 0;
  blockLead_ = 0;
  return Add(1);
}

bool Surveyor::Alias(std::size_t at, std::size_t end) {
  std::size_t name = AnchorEnd(at + 1, end);
  if (name == npos || !EndsLine(name, end)) return false;
  NotAlone();
  auto it = anchors_.find(t_.substr(at + 1, name - at - 1));
  if (it == anchors_.end() || it->second.count == kOpen) return false;
  // A merge takes mappings only.
  if (merge_ && !it->second.mapping) return false;
  if (!Count(it->second.count, true)) return false;
  frames_.back().count += it->second.count;
  noDeeperThan_ = frames_.back().column;
  return true;
}

std::size_t Surveyor::Key(std::size_t at, std::size_t end, std::string_view& name) {
  const char c = t_[at];
  std::size_t colon = npos;
  merge_ = false;
  if (c == '"' || c == '\'') {
    std::size_t close = c == '"' ? DoubleQuoted(at, end) : SingleQuoted(at, end);
    if (close == npos || close - at > kMaxKey || close >= end || t_[close] != ':') return npos;
    std::string_view inner = t_.substr(at + 1, close - at - 2);
    if (c == '"' && inner.find('\\') != std::string_view::npos) return npos;
    if (c == '\'' && inner.find('\'') != std::string_view::npos) {
      std::string unquoted;
      for (std::size_t i = 0; i < inner.size(); ++i) {
        unquoted += inner[i];
        if (inner[i] == '\'') ++i;
      }
      inner = survey_.names.emplace_back(std::move(unquoted));
    }
    name = keyText_ = inner;
    colon = close;
  } else {
    if (c == '-' || Indicator(c)) return npos;
    std::size_t last = at;  // past the key's last non-blank
    for (std::size_t i = at; i < end; ++i) {
      const char ch = t_[i];
      if (!KeyStop(ch)) {
        last = i + 1;
        continue;
      }
      if (ch == ':' && (i + 1 == end || t_[i + 1] == ' ')) {
        colon = i;
        break;
      }
      if (ch == '\t') return npos;
      if (ch == ' ') {
        if (i + 1 < end && t_[i + 1] == '#') return npos;
        continue;
      }
      last = i + 1;
    }
    if (colon == npos || colon - at > kMaxKey) return npos;
    std::string_view text = keyText_ = t_.substr(at, last - at);
    std::string_view tag = MayReadAsNonText(text[0]) ? ResolvePlain(text) : kStrTag;
    merge_ = tag == kMergeTag;
    if (tag == kStrTag || merge_) {
      name = text;
    } else {
      auto canonical = detail::PlainKeyName(text);
      if (!canonical) return npos;
      name = survey_.names.emplace_back(std::move(*canonical));
    }
  }
  if (colon + 1 < end && t_[colon + 1] != ' ') return npos;
  return colon + 1;
}

std::size_t Surveyor::DoubleQuoted(std::size_t at, std::size_t end) const {
  for (std::size_t i = at + 1; i < end; ++i) {
    const char ch = t_[i];
    if (ch == '"') return i + 1;
    if (ch != '\\') continue;
    // An escape; a backslash that ends the line joins it to the next, which is left out here.
    if (i + 1 >= end) return npos;
    const char e = t_[++i];
    if (SimpleEscape(e)) continue;
    std::size_t digits = e == 'x' ? 2 : e == 'u' ? 4 : e == 'U' ? 8 : 0;
    if (digits == 0 || i + digits >= end) return npos;
    unsigned value = 0;
    for (std::size_t k = 1; k <= digits; ++k) {
      if (!HexDigit(t_[i + k], value)) return npos;
    }
    if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return npos;
    i += digits;
  }
  return npos;
}

std::size_t Surveyor::SingleQuoted(std::size_t at, std::size_t end) const {
  for (std::size_t i = at + 1; i < end; ++i) {
    if (t_[i] != '\'') continue;
    if (i + 1 < end && t_[i + 1] == '\'') {
      ++i;
      continue;
    }
    return i + 1;
  }
  return npos;
}

bool Surveyor::ReadsPlain(std::string_view text) const {
  return !MayReadAsNonText(text[0]) || detail::PlainReads(text);
}

std::size_t Surveyor::Plain(std::size_t at, std::size_t end) const {
  const char c = t_[at];
  if (Indicator(c) || (c == '-' && SpaceOrEnd(at + 1, end))) return npos;
  std::size_t last = at;
  for (std::size_t i = at; i < end; ++i) {
    const char ch = t_[i];
    if (ch == ' ') {
      if (i + 1 < end && t_[i + 1] == '#') break;
      continue;
    }
    // "a: b" after a key is a mapping where none may start.
    if ((ch == ':' && (i + 1 == end || t_[i + 1] == ' ')) || ch == '\t') return npos;
    last = i + 1;
  }
  return ReadsPlain(t_.substr(at, last - at)) ? last : npos;
}

std::size_t Surveyor::FlowPlain(std::size_t at, std::size_t end) const {
  const char c = t_[at];
  if (Indicator(c)) return npos;
  if (c == '-' && !(at + 1 < end && (AnchorChar(t_[at + 1]) || t_[at + 1] == '.'))) return npos;
  std::size_t last = at;
  for (std::size_t i = at; i < end; ++i) {
    const char ch = t_[i];
    if (ch == ',' || ch == ']') break;
    if (ch == ' ') {
      std::size_t next = SkipSpaces(i, end);
      if (next < end && (t_[next] == ',' || t_[next] == ']')) break;
      if (next < end && t_[next] == '#') return npos;
      i = next - 1;
      continue;
    }
    if (FlowStop(ch)) return npos;
    last = i + 1;
  }
  return ReadsPlain(t_.substr(at, last - at)) ? last : npos;
}

std::size_t Surveyor::FlowSequence(std::size_t at, std::size_t end, int depth,
                                   std::size_t& count) const {
  if (depth > kMaxFlowDepth) return npos;
  count = 1;
  std::size_t i = SkipSpaces(at + 1, end);
  if (i < end && t_[i] == ']') return i + 1;
  while (i < end) {
    std::size_t items = 1;
    const std::size_t stop = Piece(i, end, depth, items);
    if (stop == npos) return npos;
    count += items;
    i = SkipSpaces(stop, end);
    if (i >= end) return npos;
    if (t_[i] == ']') return i + 1;
    if (t_[i] != ',') return npos;
    i = SkipSpaces(i + 1, end);
    // A comma before the closing bracket is left to the full reader.
    if (i < end && t_[i] == ']') return npos;
  }
  return npos;
}

std::size_t Surveyor::Piece(std::size_t at, std::size_t end, int depth, std::size_t& count) const {
  count = 1;
  switch (t_[at]) {
    case '"':
      return DoubleQuoted(at, end);
    case '\'':
      return SingleQuoted(at, end);
    case '[':
      return FlowSequence(at, end, depth + 1, count);
    case '{':
      return EmptyFlowMapping(at, end);
    default:
      return depth == 0 ? Plain(at, end) : FlowPlain(at, end);
  }
}

std::size_t Surveyor::EmptyFlowMapping(std::size_t at, std::size_t end) const {
  std::size_t i = SkipSpaces(at + 1, end);
  return i < end && t_[i] == '}' ? i + 1 : npos;
}

std::size_t Surveyor::AnchorEnd(std::size_t at, std::size_t end) const {
  std::size_t i = at;
  while (i < end && AnchorChar(t_[i])) ++i;
  return i > at && (i == end || t_[i] == ' ') ? i : npos;
}

bool Surveyor::Count(std::size_t values, bool throughAlias) {
  values_ += values;
  if (throughAlias) throughAliases_ += values;
  // The common cases need no division: few aliased values, fewer than the least share the
  // decoder ever allows (10%), or within the fixed share well below its 99%. Else the decoder's
  // own rule answers, on the same counts.
  if (throughAliases_ <= detail::kFreeAliased || throughAliases_ * 10 < values_ ||
      (values_ <= kFixedShareValues && throughAliases_ * 100 < values_ * 98)) {
    return values_ <= kMaxValues;
  }
  return !detail::AliasesRepeatTooMuch(values_, throughAliases_);
}

bool Surveyor::Add(std::size_t values, std::string_view anchor, bool mapping) {
  if (!Count(values)) return false;
  frames_.back().count += values;
  if (!anchor.empty()) anchors_[anchor] = Named{values, mapping};
  return true;
}

bool Surveyor::Open(bool mapping, int column, bool indentless, std::string_view anchor) {
  if (frames_.size() >= kMaxSurveyDepth || !Count(1)) return false;
  if (!anchor.empty()) anchors_[anchor] = Named{kOpen, mapping};
  frames_.push_back(Frame{mapping, indentless, column, 1, anchor, ids_++, keys_.size(), 0});
  return true;
}

void Surveyor::Close() {
  Frame f = frames_.back();
  frames_.pop_back();
  keys_.resize(f.keysFrom);
  if (!f.anchor.empty()) anchors_[f.anchor] = Named{f.count, f.mapping};
  frames_.back().count += f.count;
}

// False when the mapping already has the key. Most mappings have a few keys, searched one by
// one; past kSearched the mapping's keys go into the table.
bool Surveyor::AddKey(std::string_view name) {
  Frame& f = frames_.back();
  const SeenKey key{core::QuickHash(name), name};
  if (f.keyCount >= kSearched) return ++f.keyCount, AddToTable(f.id, key);
  for (std::size_t i = f.keysFrom; i < keys_.size(); ++i) {
    if (keys_[i].hash == key.hash && keys_[i].name == name) return false;
  }
  keys_.push_back(key);
  if (++f.keyCount == kSearched) {
    for (std::size_t i = f.keysFrom; i < keys_.size(); ++i) AddToTable(f.id, keys_[i]);
    keys_.resize(f.keysFrom);
  }
  return true;
}

bool Surveyor::AddToTable(std::uint32_t id, const SeenKey& key) {
  // At most three quarters full: the top mapping of a large file has thousands of keys, and its
  // table is a large part of an edit's memory.
  if ((usedSlots_ + 1) * 4 > slots_.size() * 3) {
    std::vector<Slot> old(std::max<std::size_t>(1024, slots_.size() * 2));
    old.swap(slots_);
    usedSlots_ = 0;
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.hash == 0) continue;
      std::size_t i = s.hash & mask;
      while (slots_[i].hash != 0) i = (i + 1) & mask;
      slots_[i] = s;
      ++usedSlots_;
    }
  }
  std::uint64_t hash = core::QuickHash(key.name, id);
  if (hash == 0) hash = 1;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (s.hash == 0) {
      s = Slot{hash, id, key.name};
      ++usedSlots_;
      return true;
    }
    if (s.hash == hash && s.id == id && s.name == key.name) return false;
  }
}

// Up to this many values, the values the share allows (values × AllowedAliasShare(values)) grow
// by a tenth of a value or more with every value: a point that kept within the share keeps
// within it with more values before it.
constexpr std::ptrdiff_t kShareRising = 2'000'000;

// Whether `aliased` values through aliases stay within the share the decoder allows wherever
// the values read so far are between `low` and `high`. The values the share allows grow ever
// more slowly with the values (a concave function): checked at both ends, they hold between
// them, here with a margin of a billionth that leaves the decoder's rounding no room to differ.
bool ShareHoldsBetween(std::ptrdiff_t low, std::ptrdiff_t high, std::size_t aliased) {
  constexpr auto kFree = static_cast<std::ptrdiff_t>(detail::kFreeValues);
  if (aliased <= detail::kFreeAliased || high <= kFree) return true;
  const auto allows = [aliased](std::ptrdiff_t values) {
    const auto v = static_cast<std::size_t>(values);
    return static_cast<double>(aliased) <=
           static_cast<double>(v) * detail::AllowedAliasShare(v) * (1 - 1e-9);
  };
  return allows(std::max(low, kFree + 1)) && allows(high);
}

}  // namespace

bool CountsStillHold(const Survey& survey, std::span<const GrownEntry> grown) {
  auto total = static_cast<std::ptrdiff_t>(survey.values);
  for (const GrownEntry& g : grown) total += g.grown;
  // Values only add up along the text, so the last count bounds them all.
  if (total > static_cast<std::ptrdiff_t>(kMaxValues)) return false;
  // Without many aliased values the share cannot refuse at all.
  if (survey.throughAliases <= detail::kFreeAliased || grown.empty()) return true;
  // From the first rewritten entry on, every point of the text has as many aliased values
  // before it as it had (rewritten entries hold no alias), and the values before it moved by the
  // growth of the rewritten entries before it.
  const std::vector<TopEntry>& entries = survey.entries;
  std::ptrdiff_t moved = 0;
  auto next = grown.begin();
  for (std::size_t i = grown.front().index; i < entries.size(); ++i) {
    const std::ptrdiff_t before = moved;
    const bool rewritten = next != grown.end() && next->index == i;
    if (rewritten) moved += (next++)->grown;
    const bool last = i + 1 == entries.size();
    // An entry as it was kept within the share point by point: with the same or, while the
    // share's allowance rises, more values before each point, it still does.
    const auto high =
        static_cast<std::ptrdiff_t>(last ? survey.values : entries[i + 1].valuesBefore) + moved;
    if (!rewritten && (before == 0 || (before > 0 && high <= kShareRising))) continue;
    // Else its points lie between its first and its last count so moved, with no more aliased
    // values than at its end (a rewritten entry, which holds no alias, has as many throughout).
    const std::size_t aliased = last ? survey.throughAliases : entries[i + 1].throughAliasesBefore;
    const auto low = static_cast<std::ptrdiff_t>(entries[i].valuesBefore) + before;
    if (!ShareHoldsBetween(low, high, aliased)) return false;
  }
  return true;
}

std::optional<Survey> SurveyMapping(std::string_view text, std::size_t entries) {
  Surveyor surveyor(text, entries);
  if (!surveyor.Run()) return std::nullopt;
  return surveyor.Take();
}

}  // namespace quorvex::yaml
