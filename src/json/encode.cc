/*
 * Writes a Value as compact JSON and reformats JSON text. Encoder visits the value's variant and
 * appends each kind. It returns at the first unsupported one: a non-finite double, a Number whose
 * text is not one JSON number, or raw JSON that fails to scan. Layout re-emits already valid text
 * token by token, dropping the whitespace between tokens and, when indented, putting each member
 * and element on its own line; Compact, Indent and EncodeIndent are thin wrappers over it. Both
 * paths escape string text through AppendEscaped, so "<", ">", "&", U+2028, U+2029 and invalid
 * UTF-8 never appear raw in strings.
 */
#include "json/encode.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "core/format.h"
#include "core/utf8.h"
#include "json/scan.h"

namespace quorvex::json {

const core::Error ErrUnsupported("json: unsupported value");

namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendControl(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
  }
}

bool IsHtml(unsigned char c) { return c == '<' || c == '>' || c == '&'; }

// Appends bytes from `s`, escaping what the encoder always escapes outside the ASCII
// controls: "<", ">", "&", U+2028, U+2029 and invalid UTF-8. `escapeAscii` also escapes the
// quotation mark, the backslash and the control characters (for a plain text rather than the
// inside of a string that is already JSON).
void AppendEscaped(std::string& out, std::string_view s, bool escapeAscii) {
  std::size_t run = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  // Unescaped bytes are copied in one append per run; flush is called before each escape and once
  // at the end.
  const auto flush = [&] { out.append(s, run, i - run); };
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      // With escapeAscii false the input is an already quoted token, so its quotes and existing
      // escapes must pass through untouched.
      const bool special = escapeAscii && (c < 0x20 || c == '"' || c == '\\');
      if (!special && !IsHtml(c)) {
        ++i;
        continue;
      }
      flush();
      AppendControl(out, c);
      run = ++i;
      continue;
    }
    const core::Rune r = core::DecodeRune(s, i);
    if (r.valid && r.code != 0x2028 && r.code != 0x2029) {
      i += r.size;
      continue;
    }
    flush();
    out += !r.valid ? "\\ufffd" : r.code == 0x2028 ? "\\u2028" : "\\u2029";
    i += r.size;
    run = i;
  }
  flush();
}

void AppendInteger(std::string& out, std::int64_t i) {
  // 24 bytes hold the longest int64, "-9223372036854775808", which is 20 characters.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  out.append(buf, r.ptr);
}

class Encoder {
 public:
  core::Status Write(const Value& v) {
    return std::visit([this](const auto& x) { return WriteKind(x); }, v.variant());
  }
  std::string Take() { return std::move(out_); }

 private:
  core::Status WriteKind(std::nullptr_t) { return Append("null"); }
  core::Status WriteKind(const std::string& s) { return Append(Quote(s)); }
  core::Status WriteKind(bool b) { return Append(b ? "true" : "false"); }
  core::Status WriteKind(std::int64_t i) {
    AppendInteger(out_, i);
    return core::Ok();
  }
  core::Status WriteKind(Int64 i) { return WriteKind(i.value); }
  core::Status WriteKind(double d) {
    if (!std::isfinite(d)) {
      return std::unexpected(core::Errorf("%w: %v", ErrUnsupported, d));
    }
    return Append(FormatFloat(d));
  }
  core::Status WriteKind(const Number& n) {
    Scanner scanner(n.text);
    auto token = scanner.Next();
    // The whole text must be one number token: "1.50" passes, while "01" or "1.5 " fails, the
    // latter because the token is shorter than the text.
    if (!token || token->kind != TokenKind::kNumber || token->raw.size() != n.text.size()) {
      return std::unexpected(core::Errorf("%w: invalid number %q", ErrUnsupported, n.text));
    }
    return Append(n.text);
  }
  core::Status WriteKind(const RawJSON& r) {
    auto compact = Compact(r.text);
    // Raw JSON is compacted first, which both validates it and drops its whitespace.
    if (!compact)
      return std::unexpected(core::Errorf("%w: raw JSON: %w", ErrUnsupported, compact.error()));
    return Append(*compact);
  }
  template <class Map>
  requires(std::is_same_v<Map, Object> || std::is_same_v<Map, StringMap>) core::Status
      WriteKind(const Map& map) {
    out_ += '{';
    bool first = true;
    for (const auto& [name, member] : map) {
      if (!first) out_ += ',';
      first = false;
      out_ += Quote(name);
      out_ += ':';
      // On error the partial output stays in out_, but Encode discards it and returns only the
      // error.
      if (auto s = WriteMember(member); !s) return s;
    }
    out_ += '}';
    return core::Ok();
  }
  template <class List>
  requires(std::is_same_v<List, Array> || std::is_same_v<List, StringList>) core::Status
      WriteKind(const List& list) {
    out_ += '[';
    bool first = true;
    for (const auto& element : list) {
      if (!first) out_ += ',';
      first = false;
      if (auto s = WriteMember(element); !s) return s;
    }
    out_ += ']';
    return core::Ok();
  }
  // Object and Array hold Values, while StringMap and StringList hold plain strings, which are
  // written as JSON strings.
  core::Status WriteMember(const Value& v) { return Write(v); }
  core::Status WriteMember(const std::string& s) { return WriteKind(s); }

  core::Status Append(std::string_view s) {
    out_ += s;
    return core::Ok();
  }

  std::string out_;
};

// Lays out valid JSON token by token; `indented` puts members and elements on their own lines.
class Layout {
 public:
  Layout(std::string_view prefix, std::string_view unit, bool indented)
      : prefix_(prefix), unit_(unit), indented_(indented) {}

  core::Result<std::string> Run(std::string_view json) {
    Scanner scanner(json);
    while (true) {
      auto token = scanner.Next();
      if (!token) return std::unexpected(token.error());
      if (token->kind == TokenKind::kEnd) return std::move(out_);
      Emit(*token);
    }
  }

 private:
  // With unit "  ", {"a":[1]} becomes "{", then "\"a\": [" at one unit, "1" at two, "]" at one and
  // "}" at none, each on its own line.
  void Emit(const Token& t) {
    switch (t.kind) {
      case TokenKind::kEndObject:
      case TokenKind::kEndArray:
        --depth_;
        // If first_ is still true, the container got nothing, so an empty one stays "{}" or "[]"
        // on one line.
        if (!first_) NewLine();
        out_ += t.raw;
        first_ = false;
        return;
      case TokenKind::kName:
        Separate();
        AppendString(t.raw);
        out_ += indented_ ? ": " : ":";
        afterName_ = true;
        return;
      default:
        // A value that follows a name gets no separator, and neither does a top-level value, where
        // depth_ is 0.
        if (!afterName_ && depth_ > 0) Separate();
        afterName_ = false;
        if (t.kind == TokenKind::kString) {
          AppendString(t.raw);
        } else {
          out_ += t.raw;
        }
        const bool opens = t.kind == TokenKind::kBeginObject || t.kind == TokenKind::kBeginArray;
        if (opens) ++depth_;
        // Opening a container starts it with no members; any other value means a comma is needed
        // before the next one.
        first_ = opens;
    }
  }

  void Separate() {
    if (!first_) out_ += ',';
    NewLine();
  }

  void NewLine() {
    if (!indented_) return;
    out_ += '\n';
    out_ += prefix_;
    for (int i = 0; i < depth_; ++i) out_ += unit_;
  }

  void AppendString(std::string_view quoted) { AppendEscaped(out_, quoted, false); }

  std::string_view prefix_;
  std::string_view unit_;
  bool indented_;
  std::string out_;
  int depth_ = 0;
  bool first_ = true;       // no member or element yet in the innermost open container
  bool afterName_ = false;  // the next value is a member's, after its name
};

}  // namespace

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  AppendEscaped(out, text, true);
  out += '"';
  return out;
}

std::string FormatFloat(double d) {
  const double abs = std::fabs(d);
  // Fixed notation is kept for magnitudes from 1e-6 up to below 1e21, and zero always uses it.
  const bool exponent = abs != 0 && (abs < 1e-6 || abs >= 1e21);
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d,
                         exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string out(buf, r.ptr);
  // A small negative exponent loses its leading zero: 1e-07 is written 1e-7.
  const std::size_t n = out.size();
  // Only a two-digit exponent that starts with 0 is shortened, so 1e-100 and 1e+21 are left as
  // written.
  if (exponent && n >= 4 && out[n - 4] == 'e' && out[n - 3] == '-' && out[n - 2] == '0') {
    out.erase(n - 2, 1);
  }
  return out;
}

core::Result<std::string> Encode(const Value& value) {
  Encoder encoder;
  if (auto s = encoder.Write(value); !s) return std::unexpected(s.error());
  return encoder.Take();
}

core::Result<std::string> EncodeIndent(const Value& value, std::string_view prefix,
                                       std::string_view unit) {
  auto compact = Encode(value);
  if (!compact) return compact;
  return Indent(*compact, prefix, unit);
}

core::Result<std::string> Compact(std::string_view json) { return Layout({}, {}, false).Run(json); }

core::Result<std::string> Indent(std::string_view json, std::string_view prefix,
                                 std::string_view unit) {
  return Layout(prefix, unit, true).Run(json);
}

}  // namespace quorvex::json
