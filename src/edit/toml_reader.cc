#include "edit/toml_reader.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>

#include "core/strings.h"
#include "core/utf8.h"

namespace quorvex::edit {
namespace {

// Deep enough for any real configuration; bounds the recursion on hostile input.
constexpr int kMaxNesting = 128;

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr bool IsBareKeyChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) || c == '_' || c == '-';
}

// Characters of numbers, booleans, dates and times.
constexpr bool IsTokenChar(char c) { return IsBareKeyChar(c) || c == '+' || c == '.' || c == ':'; }

// Printable ASCII and tab: copied as they are in every kind of string.
constexpr bool IsPlain(char c) { return c == '\t' || (c >= 0x20 && c < 0x7F); }

// The plain runs of basic and literal strings: what stops them is their own syntax.
constexpr core::ByteSet kBasicRun([](char c) { return IsPlain(c) && c != '"' && c != '\\'; });
constexpr core::ByteSet kLiteralRun([](char c) { return IsPlain(c) && c != '\''; });
constexpr core::ByteSet kBareKey(IsBareKeyChar);
constexpr core::ByteSet kBlank(" \t");
constexpr core::ByteSet kToken(IsTokenChar);
constexpr core::ByteSet kCommentRun(IsPlain);

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

bool IsLeapYear(int y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Reads `count` decimal digits at `at`; -1 when they are not all digits.
int FixedDigits(std::string_view s, std::size_t at, std::size_t count) {
  if (at + count > s.size()) return -1;
  int v = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!IsDigit(s[i])) return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// A run of digits of `base` where each "_" stands between two digits. Returns the index after
// the run, or npos when the run is empty or an underscore is misplaced.
std::size_t DigitRun(std::string_view s, std::size_t i, int base) {
  if (i >= s.size() || DigitValue(s[i]) >= base) return std::string_view::npos;
  while (i < s.size()) {
    if (DigitValue(s[i]) < base) {
      ++i;
    } else if (s[i] == '_' && i + 1 < s.size() && DigitValue(s[i + 1]) < base) {
      ++i;
    } else {
      break;
    }
  }
  return i;
}

// The digits of `s` (underscores skipped) as a magnitude, false when it exceeds `limit`.
bool FitsMagnitude(std::string_view digits, int base, std::uint64_t limit) {
  std::uint64_t v = 0;
  for (char c : digits) {
    if (c == '_') continue;
    const auto d = static_cast<std::uint64_t>(DigitValue(c));
    if (v > (limit - d) / static_cast<std::uint64_t>(base)) return false;
    v = v * static_cast<std::uint64_t>(base) + d;
  }
  return true;
}

// Whether a float of valid syntax (sign removed) loads: the decoder takes at most 128 characters
// besides underscores, and refuses a value too large for a double (one too small reads as zero).
bool LoadableFloat(std::string_view unsigned_) {
  constexpr std::size_t kMaxChars = 128;
  char chars[kMaxChars] = {};
  std::size_t length = 0;
  for (char c : unsigned_) {
    if (c == '_') continue;
    if (length == kMaxChars) return false;
    chars[length++] = c;
  }
  double value = 0;
  if (std::from_chars(chars, chars + length, value).ec == std::errc{}) return true;
  // Out of range: 128 characters without an exponent can be neither too large nor too small,
  // so the exponent's sign tells an overflow from an underflow.
  const std::string_view text(chars, length);
  const std::size_t e = text.find_first_of("eE");
  return e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
}

bool ValidNumber(std::string_view s) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::size_t i = 0;
  const bool signed_ = s[0] == '+' || s[0] == '-';
  if (signed_) ++i;
  const std::string_view rest = s.substr(i);
  if (rest == "inf" || rest == "nan") return true;
  if (rest.size() > 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'o' || rest[1] == 'b')) {
    const int base = rest[1] == 'x' ? 16 : rest[1] == 'o' ? 8 : 2;
    return !signed_ && DigitRun(rest, 2, base) == rest.size() &&
           FitsMagnitude(rest.substr(2), base, kMax);
  }
  const std::size_t intEnd = DigitRun(s, i, 10);
  if (intEnd == std::string_view::npos) return false;
  if (s[i] == '0' && intEnd - i > 1) return false;  // leading zeros
  std::size_t j = intEnd;
  bool isFloat = false;
  if (j < s.size() && s[j] == '.') {
    j = DigitRun(s, j + 1, 10);
    if (j == std::string_view::npos) return false;
    isFloat = true;
  }
  if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
    ++j;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    j = DigitRun(s, j, 10);
    if (j == std::string_view::npos) return false;
    isFloat = true;
  }
  if (j != s.size()) return false;
  if (isFloat) return LoadableFloat(s.substr(i));
  return FitsMagnitude(s.substr(i, intEnd - i), 10, s[0] == '-' ? kMax + 1 : kMax);
}

// HH:MM:SS with an optional fraction at `at`; returns the index after it, or npos. Within what
// the decoder loads: no leap second, at most 64 digits of fraction.
std::size_t TimeEnd(std::string_view s, std::size_t at) {
  constexpr std::size_t kMaxFraction = 64;
  const int h = FixedDigits(s, at, 2), m = FixedDigits(s, at + 3, 2),
            sec = FixedDigits(s, at + 6, 2);
  if (h < 0 || m < 0 || sec < 0 || s[at + 2] != ':' || s[at + 5] != ':')
    return std::string_view::npos;
  if (h > 23 || m > 59 || sec > 59) return std::string_view::npos;
  std::size_t i = at + 8;
  if (i < s.size() && s[i] == '.') {
    const std::size_t start = ++i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    if (i == start || i - start > kMaxFraction) return std::string_view::npos;
  }
  return i;
}

bool ValidOffset(std::string_view s) {
  if (s == "Z" || s == "z") return true;
  if (s.size() != 6 || (s[0] != '+' && s[0] != '-') || s[3] != ':') return false;
  const int h = FixedDigits(s, 1, 2), m = FixedDigits(s, 4, 2);
  return h >= 0 && m >= 0 && h <= 23 && m <= 59;
}

bool ValidDateTime(std::string_view s) {
  if (s.size() >= 3 && s[2] == ':') return TimeEnd(s, 0) == s.size();
  const int y = FixedDigits(s, 0, 4), mo = FixedDigits(s, 5, 2), d = FixedDigits(s, 8, 2);
  if (y < 0 || mo < 1 || mo > 12 || d < 1 || s[4] != '-' || s[7] != '-') return false;
  if (d > DaysInMonth(y, mo)) return false;
  if (s.size() == 10) return true;
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return false;
  const std::size_t end = TimeEnd(s, 11);
  if (end == std::string_view::npos) return false;
  return end == s.size() || ValidOffset(s.substr(end));
}

bool LooksLikeDateTime(std::string_view s) {
  return (s.size() >= 5 && FixedDigits(s, 0, 4) >= 0 && s[4] == '-') ||
         (s.size() >= 3 && FixedDigits(s, 0, 2) >= 0 && s[2] == ':');
}

// What `quoted` holds between the `n` bytes that open it and the `n` that close it, which it
// has: a substr would check them again.
constexpr std::string_view Within(std::string_view quoted, std::size_t n) {
  return {quoted.data() + n, quoted.size() - 2 * n};
}

bool ValidBareValue(std::string_view s) {
  if (s == "true" || s == "false") return true;
  if (LooksLikeDateTime(s)) return ValidDateTime(s);
  return ValidNumber(s);
}

class Reader {
 public:
  Reader(std::string_view text, const TOMLVisitor& visit)
      : text_(text), visit_(visit), keep_(static_cast<bool>(visit)) {}

  // The text is one basic string and nothing else.
  std::optional<std::string> WholeBasicString() {
    std::string out;
    if (Peek() != '"' || !BasicString(&out) || !AtEnd()) return std::nullopt;
    return out;
  }

  core::Result<std::size_t> Run() {
    while (true) {
      SkipBlanks();
      if (AtEnd()) return lines_ + 1;
      if (auto s = Line(text_[pos_]); !s) {
        // A visitor that stops the read ends it as the text's end would.
        if (s.error().Is(ErrTOMLStop)) return lines_ + 1;
        return std::unexpected(s.error());
      }
    }
  }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek(std::size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }
  bool StartsWith(std::string_view s) const { return Slice(pos_, text_.size()).starts_with(s); }
  // The bytes from `from` to `to`, both within the text: a substr would check them again.
  std::string_view Slice(std::size_t from, std::size_t to) const {
    return {text_.data() + from, to - from};
  }
  void SkipBlanks() { pos_ = RunEnd(pos_, kBlank); }
  // Where the run of bytes of `run` from `from` ends. The loops that test every byte use a local
  // index: a member would be written back at every byte, since the text's bytes may alias it.
  std::size_t RunEnd(std::size_t from, const core::ByteSet& run) const {
    const char* bytes = text_.data();
    const std::size_t size = text_.size();
    while (from < size && run(bytes[from])) ++from;
    return from;
  }
  // RunEnd for the runs that are mostly longer than eight bytes (keys, strings, comments): eight
  // bytes are tested with one branch, which costs less than a branch per byte.
  std::size_t LongRunEnd(std::size_t from, const core::ByteSet& run) const {
    const char* bytes = text_.data();
    const std::size_t size = text_.size();
    for (; from + 8 <= size; from += 8) {
      const char* b = bytes + from;
      if (!(int{run(b[0])} & run(b[1]) & run(b[2]) & run(b[3]) & run(b[4]) & run(b[5]) & run(b[6]) &
            run(b[7]))) {
        break;
      }
    }
    return RunEnd(from, run);
  }
  // RunEnd for a run of plain characters (IsPlain) without the bytes `kStops`, eight bytes at a
  // time: the bytes of a word that may end the run (controls, a tab among them, DEL, the bytes of
  // longer characters, the stops) are found at once, and the table judges the first of them. Where
  // a string ends is then found without a branch per byte, whose last one a processor mostly
  // mispredicts.
  template <char... kStops>
  std::size_t PlainRunEnd(std::size_t from, const core::ByteSet& run) const {
    if constexpr (std::endian::native == std::endian::little) {
      constexpr std::uint64_t kOnes = 0x0101010101010101ull;
      constexpr std::uint64_t kHighs = kOnes << 7;
      // The high bit of the bytes of `w` below `limit` (at most 0x80), exact for the first one.
      const auto below = [](std::uint64_t w, unsigned char limit) {
        return (w - kOnes * limit) & ~w & kHighs;
      };
      const auto equal = [&](std::uint64_t w, char byte) {
        return below(w ^ (kOnes * static_cast<unsigned char>(byte)), 1);
      };
      const char* bytes = text_.data();
      const std::size_t size = text_.size();
      while (from + 8 <= size) {
        std::uint64_t w;
        std::memcpy(&w, bytes + from, 8);
        const std::uint64_t ends =
            below(w, 0x20) | (w & kHighs) | equal(w, 0x7F) | (equal(w, kStops) | ... | 0);
        if (ends == 0) {
          from += 8;
          continue;
        }
        from += static_cast<std::size_t>(std::countr_zero(ends)) / 8;
        if (!run(bytes[from])) return from;
        ++from;
      }
    }
    return RunEnd(from, run);
  }

  std::unexpected<core::Error> FailAt(std::size_t offset, std::size_t length,
                                      std::string_view message) const {
    if (offset >= text_.size()) offset = text_.size(), length = 0;
    return std::unexpected(
        core::Error::WithPayload(std::string(message), TOMLSyntaxError{offset, length}));
  }
  std::unexpected<core::Error> Fail(std::string_view message) const {
    return FailAt(pos_, 1, message);
  }

  // What starts at `c`, a line's first byte after blanks: its end, a comment, a header or a
  // key-value expression. Each answer is returned as it stands, never assigned.
  core::Status Line(char c) {
    if (c == '\n' || c == '\r') return Newline();
    if (c == '#') return CommentLine();
    if (c == '[') return Header();
    return TopKeyValue();
  }

  // At "\n" or "\r".
  core::Status Newline() {
    if (text_[pos_] == '\r' && Peek(1) != '\n') return Fail("carriage return without line feed");
    pos_ += text_[pos_] == '\r' ? 2 : 1;
    NextLine();
    return core::Ok();
  }
  // Every line feed read passes here, where the line after it starts.
  void NextLine() {
    ++lines_;
    lineStart_ = pos_;
  }
  // Where an expression starts, on the line being read.
  void StartExpression() {
    expr_.line = lines_;
    expr_.lineStart = lineStart_;
  }

  // Validates one UTF-8 sequence at pos_ and copies it.
  core::Status Utf8(std::string* out) {
    const core::Rune r = core::DecodeRune(text_, pos_);
    if (!r.valid) return Fail("invalid UTF-8");
    if (out) out->append(Slice(pos_, pos_ + r.size));
    pos_ += r.size;
    return core::Ok();
  }

  // At "#": moves to the line end, which stays unread.
  core::Status Comment() {
    ++pos_;
    while (true) {
      pos_ = PlainRunEnd(pos_, kCommentRun);
      if (AtEnd()) return core::Ok();
      const char c = text_[pos_];
      if (c == '\n' || (c == '\r' && Peek(1) == '\n')) return core::Ok();
      if (static_cast<unsigned char>(c) < 0x80) return Fail("control character in a comment");
      if (auto s = Utf8(nullptr); !s) return s;
    }
  }

  core::Status Visit() {
    if (!keep_) return core::Ok();
    auto visited = visit_(expr_);
    if (visited || !visited.error().Is(ErrTOMLEnough)) return visited;
    keep_ = false;
    return core::Ok();
  }

  core::Status CommentLine() {
    expr_.kind = TOMLExpressionKind::kComment;
    expr_.offset = pos_;
    StartExpression();
    expr_.lastLineStart = lineStart_;
    if (auto s = Comment(); !s) return s;
    expr_.end = pos_;
    expr_.key = {};
    expr_.scalar = true;
    expr_.value = {};
    expr_.comment = std::string_view::npos;
    return Visit();
  }

  // After a header or a key-value: blanks, an optional comment, then the line must end.
  core::Status LineEnd() {
    expr_.lastLineStart = lineStart_;
    SkipBlanks();
    expr_.comment = std::string_view::npos;
    if (Peek() == '#') {
      expr_.comment = pos_;
      if (auto s = Comment(); !s) return s;
    }
    if (!AtEnd() && text_[pos_] != '\n' && text_[pos_] != '\r') {
      return Fail("expected the end of the line");
    }
    return core::Ok();
  }

  core::Status Header() {
    const bool array = Peek(1) == '[';
    expr_.kind = array ? TOMLExpressionKind::kArrayTable : TOMLExpressionKind::kTable;
    expr_.scalar = true;
    expr_.value = {};
    pos_ += array ? 2 : 1;
    SkipBlanks();
    StartExpression();
    expr_.key = {};
    if (auto s = Key(keep_); !s) return s;
    if (Peek() != ']' || (array && Peek(1) != ']')) {
      return Fail(array ? "expected \"]]\" after the table name"
                        : "expected \"]\" after the table name");
    }
    pos_ += array ? 2 : 1;
    SetKeyRange();
    if (auto s = LineEnd(); !s) return s;
    return Visit();
  }

  core::Status TopKeyValue() {
    expr_.kind = TOMLExpressionKind::kKeyValue;
    StartExpression();
    expr_.key = {};
    if (auto s = Key(keep_); !s) return s;
    SetKeyRange();
    if (auto s = Equals(); !s) return s;
    expr_.valueOffset = pos_;
    expr_.scalar = true;
    const std::size_t escapes = escapes_;
    if (auto s = Value(nullptr, &expr_.scalar, 0); !s) return s;
    expr_.valueEnd = pos_;
    const std::string_view written = Slice(expr_.valueOffset, pos_);
    expr_.value = !expr_.scalar ? std::string_view() : Verbatim(written);
    if (keep_ && expr_.scalar && escapes_ != escapes) {
      // Read once more, to decode; what the first read accepted, this one accepts, and the
      // lines it passes are counted already.
      valueCopy_.clear();
      pos_ = expr_.valueOffset;
      const std::size_t lines = lines_, lineStart = lineStart_;
      if (auto s = Value(&valueCopy_, nullptr, 0); !s) return s;
      lines_ = lines;
      lineStart_ = lineStart;
      expr_.value = valueCopy_;
    }
    if (auto s = LineEnd(); !s) return s;
    return Visit();
  }

  void SetKeyRange() {
    if (!keep_) return;
    const TOMLKeyPart& first = expr_.key.front();
    const TOMLKeyPart& last = expr_.key.back();
    expr_.offset = first.offset;
    expr_.end = last.offset + last.source.size();
  }

  // A scalar value as TOML reads it when it has no escapes: a string's content, which is its
  // bytes within the quotes (less a line end that opens a multi-line string), or another scalar
  // as written.
  static std::string_view Verbatim(std::string_view written) {
    if (written.starts_with("\"\"\"") || written.starts_with("'''")) {
      std::string_view content = Within(written, 3);
      if (content.starts_with('\n')) {
        content.remove_prefix(1);
      } else if (content.starts_with("\r\n")) {
        content.remove_prefix(2);
      }
      return content;
    }
    if (written.starts_with('"') || written.starts_with('\'')) {
      return Within(written, 1);
    }
    return written;
  }

  // After a key: blanks, "=", blanks.
  core::Status Equals() {
    SkipBlanks();
    if (Peek() != '=') return Fail("expected \"=\" after the key");
    ++pos_;
    SkipBlanks();
    return core::Ok();
  }

  // A dotted key, with the blanks after it consumed. Its parts are kept, as expr_.key, only
  // when `keep` holds.
  core::Status Key(bool keep) {
    std::size_t used = 0;
    TOMLKeyPart scratch;
    while (true) {
      if (keep && used == parts_.size()) parts_.emplace_back();
      TOMLKeyPart& part = keep ? parts_[used++] : scratch;
      if (keep) expr_.key = std::span<const TOMLKeyPart>(parts_.data(), used);
      if (auto s = SimpleKey(part, keep ? used - 1 : kNoCopy); !s) return s;
      SkipBlanks();
      if (Peek() != '.') return core::Ok();
      ++pos_;
      SkipBlanks();
    }
  }

  // Reads a key part; its decoded form is set unless `copy` is kNoCopy, and a part with escapes
  // is decoded into copies_[copy]. Most parts have none, and then their decoded form is a view
  // of their own bytes, made without copying them.
  static constexpr std::size_t kNoCopy = ~std::size_t{0};
  core::Status SimpleKey(TOMLKeyPart& part, std::size_t copy) {
    part.offset = pos_;
    const char c = Peek();
    if (kBareKey(c)) {
      pos_ = LongRunEnd(pos_, kBareKey);
      // Both set from the local: copying the field just written would wait for its store.
      const std::string_view source = Slice(part.offset, pos_);
      part.source = source;
      part.decoded = source;
      return core::Ok();
    }
    if (c != '"' && c != '\'') return Fail("expected a key");
    if (StartsWith(c == '"' ? "\"\"\"" : "'''")) return Fail("a key cannot be a multi-line string");
    const std::size_t escapes = escapes_;
    if (auto s = c == '"' ? BasicString(nullptr) : LiteralString(nullptr); !s) return s;
    const std::string_view source = Slice(part.offset, pos_);
    part.source = source;
    // Only escapes make a string's content differ from its bytes.
    const std::string_view inner = Within(source, 1);
    if (escapes_ == escapes) {
      part.decoded = inner;
      return core::Ok();
    }
    if (copy == kNoCopy) return core::Ok();
    while (copies_.size() <= copy) copies_.emplace_back();
    std::string& decoded = copies_[copy];
    decoded.clear();
    pos_ = part.offset;
    if (auto s = BasicString(&decoded); !s) return s;
    part.decoded = decoded;
    return core::Ok();
  }

  core::Status Value(std::string* out, bool* scalar, int depth) {
    if (depth > kMaxNesting) return Fail("values nested too deeply");
    const char c = Peek();
    if (c == '"') return StartsWith("\"\"\"") ? MultiLineBasicString(out) : BasicString(out);
    if (c == '\'') return StartsWith("'''") ? MultiLineLiteralString(out) : LiteralString(out);
    if (c == '[' || c == '{') {
      if (scalar) *scalar = false;
      return c == '[' ? Array(depth) : InlineTable(depth);
    }
    if (kToken(c)) return BareValue(out);
    return Fail("expected a value");
  }

  core::Status BareValue(std::string* out) {
    const std::size_t start = pos_;
    pos_ = RunEnd(pos_, kToken);
    // A date and a time may be separated by one space.
    std::string_view token = Slice(start, pos_);
    if (token.size() == 10 && LooksLikeDateTime(token) && Peek() == ' ' && IsDigit(Peek(1)) &&
        IsDigit(Peek(2)) && Peek(3) == ':') {
      ++pos_;
      pos_ = RunEnd(pos_, kToken);
      token = Slice(start, pos_);
    }
    if (!ValidBareValue(token)) return FailAt(start, token.size(), "invalid value");
    if (out) out->assign(token);
    return core::Ok();
  }

  // At the backslash of an escape sequence.
  core::Status Escape(std::string* out) {
    ++escapes_;
    const char e = Peek(1);
    char simple = 0;
    switch (e) {
      case 'b':
        simple = '\b';
        break;
      case 't':
        simple = '\t';
        break;
      case 'n':
        simple = '\n';
        break;
      case 'f':
        simple = '\f';
        break;
      case 'r':
        simple = '\r';
        break;
      case '"':
        simple = '"';
        break;
      case '\\':
        simple = '\\';
        break;
      case 'u':
        return UnicodeEscape(4, out);
      case 'U':
        return UnicodeEscape(8, out);
      default:
        return Fail("invalid escape sequence");
    }
    if (out) *out += simple;
    pos_ += 2;
    return core::Ok();
  }

  core::Status UnicodeEscape(std::size_t digits, std::string* out) {
    char32_t code = 0;
    for (std::size_t i = 0; i < digits; ++i) {
      const int d = DigitValue(Peek(2 + i));
      if (d > 15) return FailAt(pos_, 2 + i, "invalid unicode escape");
      code = code * 16 + static_cast<char32_t>(d);
    }
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return FailAt(pos_, 2 + digits, "unicode escape is not a scalar value");
    }
    if (out) core::AppendRune(*out, code);
    pos_ += 2 + digits;
    return core::Ok();
  }

  // Copies the run of plain characters at pos_ (none of `stop`, and no backslash in a basic
  // string).
  void PlainRun(char stop, std::string* out) {
    const std::size_t start = pos_;
    pos_ = stop == '"' ? PlainRunEnd<'"', '\\'>(pos_, kBasicRun)
                       : PlainRunEnd<'\''>(pos_, kLiteralRun);
    if (out) out->append(Slice(start, pos_));
  }

  // A character of a string that is neither plain nor the string's own syntax.
  core::Status OtherStringChar(bool multiLine, std::string* out) {
    const char c = text_[pos_];
    if (static_cast<unsigned char>(c) >= 0x80) return Utf8(out);
    if (c == '\n' || c == '\r') {
      if (!multiLine) return Fail("unterminated string");
      // A line end in a string reads as "\n" whatever the file's line ends, as the decoder
      // (and every other TOML reader) gives it: a CRLF file says the same as an LF one. So a
      // CRLF, like an escape, makes the content differ from the bytes.
      if (c == '\r') ++escapes_;
      if (auto s = Newline(); !s) return s;
      if (out) out->push_back('\n');
      return core::Ok();
    }
    return Fail("control character in a string");
  }

  core::Status BasicString(std::string* out) {
    ++pos_;
    while (true) {
      PlainRun('"', out);
      if (AtEnd()) return Fail("unterminated string");
      const char c = text_[pos_];
      core::Status s;
      if (c == '"') {
        ++pos_;
        return core::Ok();
      }
      s = c == '\\' ? Escape(out) : OtherStringChar(false, out);
      if (!s) return s;
    }
  }

  core::Status LiteralString(std::string* out) {
    ++pos_;
    while (true) {
      PlainRun('\'', out);
      if (AtEnd()) return Fail("unterminated string");
      if (text_[pos_] == '\'') {
        ++pos_;
        return core::Ok();
      }
      if (auto s = OtherStringChar(false, out); !s) return s;
    }
  }

  // A newline directly after the opening delimiter is not part of the content.
  void SkipFirstNewline() {
    if (Peek() == '\n') {
      ++pos_;
      NextLine();
    } else if (Peek() == '\r' && Peek(1) == '\n') {
      pos_ += 2;
      NextLine();
    }
  }

  // At a quote inside a multi-line string: three to five of them close it (the extra ones
  // belong to the content), fewer are content.
  bool QuoteRun(char quote, std::string* out, core::Status& status) {
    std::size_t n = 0;
    while (Peek(n) == quote) ++n;
    if (n > 5) {
      status = FailAt(pos_, n, "too many quotes at the end of a multi-line string");
      return true;
    }
    const std::size_t content = n >= 3 ? n - 3 : n;
    if (out) out->append(content, quote);
    pos_ += n;
    return n >= 3;
  }

  // At a backslash followed by blanks or a line end: the backslash, the line end and all blanks
  // and line ends after it vanish.
  core::Status LineEndingBackslash() {
    ++escapes_;
    std::size_t p = pos_ + 1;
    while (p < text_.size() && (text_[p] == ' ' || text_[p] == '\t')) ++p;
    if (p >= text_.size() || (text_[p] != '\n' && text_[p] != '\r')) {
      return Fail("invalid escape sequence");
    }
    pos_ = p;
    while (!AtEnd()) {
      const char c = text_[pos_];
      if (c == ' ' || c == '\t') {
        ++pos_;
      } else if (c == '\n' || c == '\r') {
        if (auto s = Newline(); !s) return s;
      } else {
        break;
      }
    }
    return core::Ok();
  }

  core::Status MultiLineBasicString(std::string* out) {
    pos_ += 3;
    SkipFirstNewline();
    while (true) {
      PlainRun('"', out);
      if (AtEnd()) return Fail("unterminated multi-line string");
      const char c = text_[pos_];
      core::Status s;
      if (c == '"') {
        if (QuoteRun('"', out, s)) return s;
        continue;
      }
      if (c == '\\') {
        const char e = Peek(1);
        s = e == ' ' || e == '\t' || e == '\n' || e == '\r' ? LineEndingBackslash() : Escape(out);
      } else {
        s = OtherStringChar(true, out);
      }
      if (!s) return s;
    }
  }

  core::Status MultiLineLiteralString(std::string* out) {
    pos_ += 3;
    SkipFirstNewline();
    while (true) {
      PlainRun('\'', out);
      if (AtEnd()) return Fail("unterminated multi-line string");
      core::Status s;
      if (text_[pos_] == '\'') {
        if (QuoteRun('\'', out, s)) return s;
        continue;
      }
      if (s = OtherStringChar(true, out); !s) return s;
    }
  }

  // Blanks, line ends and comments between the elements of an array.
  core::Status ArrayBlanks() {
    while (!AtEnd()) {
      const char c = text_[pos_];
      core::Status s;
      if (c == ' ' || c == '\t') {
        ++pos_;
        continue;
      }
      if (c == '\n' || c == '\r') {
        s = Newline();
      } else if (c == '#') {
        s = Comment();
      } else {
        return core::Ok();
      }
      if (!s) return s;
    }
    return core::Ok();
  }

  core::Status Array(int depth) {
    ++pos_;
    while (true) {
      if (auto s = ArrayBlanks(); !s) return s;
      if (Peek() == ']') {
        ++pos_;
        return core::Ok();
      }
      if (AtEnd()) return Fail("unterminated array");
      if (auto s = Value(nullptr, nullptr, depth + 1); !s) return s;
      if (auto s = ArrayBlanks(); !s) return s;
      if (Peek() == ',') {
        ++pos_;
      } else if (Peek() == ']') {
        ++pos_;
        return core::Ok();
      } else {
        return Fail("expected \",\" or \"]\" in an array");
      }
    }
  }

  core::Status InlineTable(int depth) {
    ++pos_;
    SkipBlanks();
    if (Peek() == '}') {
      ++pos_;
      return core::Ok();
    }
    while (true) {
      if (auto s = Key(false); !s) return s;
      if (auto s = Equals(); !s) return s;
      if (auto s = Value(nullptr, nullptr, depth + 1); !s) return s;
      SkipBlanks();
      if (Peek() == '}') {
        ++pos_;
        return core::Ok();
      }
      if (Peek() != ',') return Fail("expected \",\" or \"}\" in an inline table");
      ++pos_;
      SkipBlanks();
    }
  }

  std::string_view text_;
  const TOMLVisitor& visit_;
  bool keep_;  // whether expressions are handed to visit_
  std::size_t pos_ = 0;
  TOMLExpression expr_;
  std::vector<TOMLKeyPart> parts_;  // what expr_.key views
  // The decoded parts with escapes, by the part's place in its key; a deque, since parts view
  // them.
  std::deque<std::string> copies_;
  // Escapes and line-ending backslashes read so far: what makes a string's content differ from
  // its bytes.
  std::size_t escapes_ = 0;
  std::string valueCopy_;  // what expr_.value views when the value had escapes
  std::size_t lines_ = 0;  // line feeds read
  std::size_t lineStart_ = 0;
};

}  // namespace

const core::Error ErrTOMLEnough("the TOML visitor needs no more expressions");
const core::Error ErrTOMLStop("the TOML visitor needs nothing more of the text");

core::Result<std::size_t> ReadTOML(std::string_view text, const TOMLVisitor& visit) {
  return Reader(text, visit).Run();
}

std::optional<std::string> DecodeTOMLBasicString(std::string_view quoted) {
  return Reader(quoted, {}).WholeBasicString();
}

}  // namespace quorvex::edit
