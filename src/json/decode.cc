/*
 * Turns JSON text into a Value by pulling tokens from a Scanner and handing each one straight to a
 * Builder. The Builder keeps a stack of open containers, each with the member name waiting for its
 * value. Decode does no checks of its own on token order. A finished container is added to its
 * parent, or becomes the result when none is open, and the end token returns that result. Names
 * and string values go through Unquote, which resolves escapes and replaces bad UTF-8 with U+FFFD.
 */
#include "json/decode.h"

#include <charconv>
#include <utility>
#include <vector>

#include "core/utf8.h"
#include "json/scan.h"

namespace quorvex::json {

namespace {

// Four hexadecimal digits at `pos`, or -1 when they are not all there.
int Hex4(std::string_view s, std::size_t pos) {
  if (pos + 4 > s.size()) return -1;
  int out = 0;
  // The pointer check rejects "12G4", where parsing stops after two digits.
  auto [ptr, ec] = std::from_chars(s.data() + pos, s.data() + pos + 4, out, 16);
  return ec == std::errc() && ptr == s.data() + pos + 4 ? out : -1;
}

bool IsHighSurrogate(int c) { return c >= 0xD800 && c < 0xDC00; }
bool IsLowSurrogate(int c) { return c >= 0xDC00 && c < 0xE000; }

// Resolves the \u escape at `pos` (the backslash), pairing surrogates; returns the bytes used.
std::size_t AppendUnicodeEscape(std::string& out, std::string_view s, std::size_t pos) {
  const int first = Hex4(s, pos + 2);
  if (first < 0) {
    out += s.substr(pos, 2);
    return 2;
  }
  if (IsHighSurrogate(first) && s.substr(pos + 6, 2) == "\\u") {
    const int second = Hex4(s, pos + 8);
    if (IsLowSurrogate(second)) {
      core::AppendRune(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
      return 12;
    }
  }
  // A high surrogate without a following low one, or a lone low one, becomes U+FFFD; the six bytes
  // are still used up.
  const bool surrogate = IsHighSurrogate(first) || IsLowSurrogate(first);
  core::AppendRune(out, surrogate ? core::kReplacementChar : static_cast<char32_t>(first));
  return 6;
}

char SimpleEscape(char e) {
  switch (e) {
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return e;  // '"', '\\', '/' and, in lenient input, anything else as itself
  }
}

// Adds a finished value to the container being built, or makes it the result.
class Builder {
 public:
  void Open(Value container) { stack_.push_back(Frame{std::move(container), {}}); }
  void Name(std::string name) { stack_.back().name = std::move(name); }
  void Close() {
    Value done = std::move(stack_.back().container);
    stack_.pop_back();
    Add(std::move(done));
  }
  void Add(Value v) {
    if (stack_.empty()) {
      result_ = std::move(v);
    } else if (Array* array = stack_.back().container.Get<Array>()) {
      array->push_back(std::move(v));
    } else {
      Frame& frame = stack_.back();
      // insert_or_assign makes a repeated name keep its last value. The name is moved out because
      // the next member sets a new one.
      frame.container.Get<Object>()->insert_or_assign(std::move(frame.name), std::move(v));
    }
  }
  Value Take() { return std::move(result_); }

 private:
  struct Frame {
    Value container;
    std::string name;
  };
  std::vector<Frame> stack_;
  Value result_;
};

}  // namespace

std::string Unquote(std::string_view quoted) {
  // The first byte is dropped as the opening quote, and the last byte is dropped only if it is a
  // closing quote.
  std::string_view s = quoted.substr(quoted.empty() ? 0 : 1);
  if (!s.empty() && s.back() == '"') s.remove_suffix(1);
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    // A backslash in the last position has nothing to escape, so it is copied like any other ASCII
    // byte.
    if (c == '\\' && i + 1 < s.size()) {
      if (s[i + 1] == 'u') {
        i += AppendUnicodeEscape(out, s, i);
      } else {
        out += SimpleEscape(s[i + 1]);
        i += 2;
      }
    } else if (static_cast<unsigned char>(c) < 0x80) {
      out += c;
      ++i;
    } else {
      const core::Rune r = core::DecodeRune(s, i);
      if (r.valid) {
        out += s.substr(i, r.size);
      } else {
        core::AppendRune(out, core::kReplacementChar);
      }
      i += r.size;
    }
  }
  return out;
}

core::Result<Value> Decode(std::string_view text) {
  Scanner scanner(text);
  Builder builder;
  while (true) {
    auto token = scanner.Next();
    if (!token) return std::unexpected(token.error());
    switch (token->kind) {
      case TokenKind::kBeginObject:
        builder.Open(Object{});
        break;
      case TokenKind::kBeginArray:
        builder.Open(Array{});
        break;
      case TokenKind::kEndObject:
      case TokenKind::kEndArray:
        builder.Close();
        break;
      case TokenKind::kName:
        builder.Name(Unquote(token->raw));
        break;
      case TokenKind::kString:
        builder.Add(Unquote(token->raw));
        break;
      case TokenKind::kNumber:
        builder.Add(Number{std::string(token->raw)});
        break;
      case TokenKind::kTrue:
      case TokenKind::kFalse:
        builder.Add(token->kind == TokenKind::kTrue);
        break;
      case TokenKind::kNull:
        builder.Add(nullptr);
        break;
      case TokenKind::kEnd:
        return builder.Take();
    }
  }
}

}  // namespace quorvex::json
