#include "json/query.h"

#include <charconv>
#include <cstdint>

#include "core/strings.h"
#include "core/utf8.h"
#include "json/decode.h"
#include "json/scan.h"
#include "json/skip.h"

namespace quorvex::json {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

std::size_t SkipSpace(std::string_view s, std::size_t i) {
  while (i < s.size() && IsSpace(s[i])) ++i;
  return i;
}

// Over whitespace and commas: the lenient way from one member or element to the next.
std::size_t SkipSeparators(std::string_view s, std::size_t i) {
  while (i < s.size() && (IsSpace(s[i]) || s[i] == ',')) ++i;
  return i;
}

// The offset after the value starting at `i`, or kNone when no value starts there. An
// unbalanced container runs to the end of the text.
std::size_t ValueEnd(std::string_view s, std::size_t i) {
  if (i >= s.size()) return kNone;
  const char c = s[i];
  if (c == '"') return SkipString(s, i);
  if (c == '{' || c == '[') {
    std::size_t depth = 0;
    while (i < s.size()) {
      const char b = s[i];
      if (b == '"') {
        i = SkipString(s, i);
        continue;
      }
      if (b == '{' || b == '[') ++depth;
      if ((b == '}' || b == ']') && --depth == 0) return i + 1;
      ++i;
    }
    return s.size();
  }
  std::size_t end = i;
  while (end < s.size() && !IsSpace(s[end]) && s[end] != ',' && s[end] != '}' && s[end] != ']' &&
         s[end] != ':') {
    ++end;
  }
  return end > i ? end : kNone;
}

Type TypeOf(char c) {
  switch (c) {
    case '"':
      return Type::kString;
    case '{':
      return Type::kObject;
    case '[':
      return Type::kArray;
    case 't':
      return Type::kTrue;
    case 'f':
      return Type::kFalse;
    case 'n':
      return Type::kNull;
    default:
      return Type::kNumber;
  }
}

std::optional<Found> ValueAt(std::string_view s, std::size_t i) {
  const std::size_t end = ValueEnd(s, i);
  if (end == kNone) return std::nullopt;
  return Found{TypeOf(s[i]), s.substr(i, end - i), i};
}

// Names compare as the decoder reads them: escapes resolved, an invalid UTF-8 byte as U+FFFD.
bool NameMatches(std::string_view quoted, std::string_view name) {
  const std::string_view inner = quoted.substr(1, quoted.size() >= 2 ? quoted.size() - 2 : 0);
  if (inner == name) return core::ValidUTF8(inner);
  if (inner.find('\\') == kNone && core::ValidUTF8(inner)) return false;
  return Unquote(quoted) == name;
}

// The offset of member `name`'s value among the members from `from` on (just after an object's
// "{" or a member's value), or kNone.
std::size_t MemberValue(std::string_view s, std::size_t from, std::string_view name) {
  std::size_t i = from;
  while (true) {
    i = SkipSeparators(s, i);
    if (i >= s.size() || s[i] != '"') return kNone;
    const std::size_t nameEnd = SkipString(s, i);
    const std::string_view quoted = s.substr(i, nameEnd - i);
    i = SkipSpace(s, nameEnd);
    if (i >= s.size() || s[i] != ':') return kNone;
    i = SkipSpace(s, i + 1);
    if (NameMatches(quoted, name)) return i;
    i = ValueEnd(s, i);
    if (i == kNone) return kNone;
  }
}

std::optional<std::size_t> Index(std::string_view segment) {
  if (segment.empty()) return std::nullopt;
  std::size_t out = 0;
  const char* end = segment.data() + segment.size();
  auto [ptr, ec] = std::from_chars(segment.data(), end, out);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return out;
}

// The offset of element `index` in the array whose "[" is at `open`, or kNone.
std::size_t ElementAt(std::string_view s, std::size_t open, std::size_t index) {
  std::size_t i = open + 1;
  for (std::size_t k = 0;; ++k) {
    i = SkipSeparators(s, i);
    if (i >= s.size() || s[i] == ']' || s[i] == '}') return kNone;
    if (k == index) return i;
    i = ValueEnd(s, i);
    if (i == kNone) return kNone;
  }
}

std::string PlainNumber(std::string_view raw) {
  std::size_t digits = !raw.empty() && raw[0] == '-' ? 1 : 0;
  bool integer = digits < raw.size();
  for (std::size_t i = digits; i < raw.size(); ++i) integer = integer && core::IsAsciiDigit(raw[i]);
  if (integer) return std::string(raw);
  double d = 0;
  auto [ptr, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), d);
  if (ec != std::errc()) return std::string(raw);
  char buf[400];  // the plain decimal form of the largest double has 309 digits
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

// The offset of the value `segment` names in the object or array at `at`, or kNone; `repeated`
// tells whether the object holds another member of that name after it.
std::size_t Step(std::string_view s, std::size_t at, std::string_view segment,
                 bool* repeated = nullptr) {
  if (at >= s.size()) return kNone;
  if (s[at] == '{') {
    const std::string name = UnescapeKey(segment);
    const std::size_t value = MemberValue(s, at + 1, name);
    if (repeated && value != kNone) {
      const std::size_t end = ValueEnd(s, value);
      *repeated = end != kNone && MemberValue(s, end, name) != kNone;
    }
    return value;
  }
  if (auto index = Index(segment); index && s[at] == '[') return ElementAt(s, at, *index);
  return kNone;
}

}  // namespace

std::string Found::Text() const {
  switch (type) {
    case Type::kString:
      return Unquote(raw);
    case Type::kNull:
      return "";
    case Type::kNumber:
      return PlainNumber(raw);
    default:
      return std::string(raw);
  }
}

std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '\\') {
      ++i;
    } else if (path[i] == '.') {
      out.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(path.substr(std::min(start, path.size())));
  return out;
}

std::string UnescapeKey(std::string_view segment) {
  std::string out;
  out.reserve(segment.size());
  for (std::size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] == '\\' && i + 1 < segment.size()) ++i;
    out += segment[i];
  }
  return out;
}

std::string_view PathUpTo(std::string_view path, std::string_view segment) {
  return path.substr(0, static_cast<std::size_t>(segment.data() + segment.size() - path.data()));
}

std::optional<Found> Query(std::string_view json, std::string_view path) {
  std::size_t at = SkipSpace(json, 0);
  for (std::string_view segment : SplitPath(path)) {
    at = Step(json, at, segment);
    if (at == kNone) return std::nullopt;
  }
  return ValueAt(json, at);
}

std::optional<std::size_t> RepeatedOnPath(std::string_view json, std::string_view path) {
  std::size_t at = SkipSpace(json, 0);
  const std::vector<std::string_view> segments = SplitPath(path);
  for (std::size_t k = 0; k < segments.size(); ++k) {
    bool repeated = false;
    at = Step(json, at, segments[k], &repeated);
    if (repeated) return k + 1;
    if (at == kNone) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<PathWalk> ValidWalk(std::string_view json, std::string_view path, Grammar grammar) {
  const std::vector<std::string_view> segments = SplitPath(path);
  // The containers the path leads through, the root's first: each holds the member or the
  // element that the segment of its place names.
  struct Level {
    std::size_t depth;  // the scanner's depth inside it
    bool object;
    std::string name;
    std::size_t index = 0;
    std::size_t elements = 0;
    bool found = false;
  };
  std::vector<Level> levels;
  PathWalk walk;
  bool valueNext = true;  // the next value is the root or the value of the latest member found
  std::size_t valueStart = kNone, valueEnd = kNone, valueDepth = 0;
  Scanner scanner(json, grammar);
  while (true) {
    auto token = scanner.Next();
    if (!token) return std::nullopt;
    if (token->kind == TokenKind::kEnd) break;
    const std::size_t depth = scanner.depth();
    const bool begins =
        token->kind == TokenKind::kBeginObject || token->kind == TokenKind::kBeginArray;
    if (token->kind == TokenKind::kEndObject || token->kind == TokenKind::kEndArray) {
      if (valueEnd == kNone && valueStart != kNone && depth < valueDepth) {
        valueEnd = token->offset + 1;
      }
      if (!levels.empty() && depth < levels.back().depth) levels.pop_back();
      continue;
    }
    if (token->kind == TokenKind::kName) {
      for (std::size_t j = 0; j < levels.size(); ++j) {
        Level& level = levels[j];
        if (!level.object || level.depth != depth) continue;
        if (NameMatches(token->raw, level.name)) {
          if (!level.found) {
            level.found = valueNext = true;
          } else {
            walk.repeated = j + 1;  // one nearer the root stands later in the text
          }
        }
        break;
      }
      continue;
    }
    // A value: an element of the array the path leads through may be the one it names.
    if (!levels.empty() && !levels.back().object && !levels.back().found &&
        levels.back().depth == (begins ? depth - 1 : depth) &&
        levels.back().elements++ == levels.back().index) {
      levels.back().found = valueNext = true;
    }
    if (!valueNext) continue;
    valueNext = false;
    if (!levels.empty()) {  // the value of segment levels.size() - 1
      walk.depth = levels.size();
      valueStart = token->offset;
      valueEnd = begins ? kNone : token->offset + token->raw.size();
      valueDepth = depth;
    }
    if (levels.size() == segments.size()) continue;
    const std::string_view segment = segments[levels.size()];
    if (token->kind == TokenKind::kBeginObject) {
      levels.push_back({depth, true, UnescapeKey(segment)});
    } else if (auto index = Index(segment); index && token->kind == TokenKind::kBeginArray) {
      levels.push_back({depth, false, "", *index});
    }
  }
  if (walk.depth > 0) {
    walk.value =
        Found{TypeOf(json[valueStart]), json.substr(valueStart, valueEnd - valueStart), valueStart};
  }
  return walk;
}

std::vector<Found> Elements(std::string_view json, const Found& array) {
  std::vector<Found> out;
  if (array.type != Type::kArray) return out;
  std::size_t i = array.offset + 1;
  while (true) {
    i = SkipSeparators(json, i);
    if (i >= json.size() || json[i] == ']' || json[i] == '}') return out;
    auto element = ValueAt(json, i);
    if (!element) return out;
    out.push_back(*element);
    i = element->end();
  }
}

}  // namespace quorvex::json
