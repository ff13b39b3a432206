/*
 * Implements the printf-style formatting behind FormatArgs, ErrorfArgs and Quote. Each % directive
 * reads flags and a width, renders the next argument by its verb and pads it. Arguments under %w
 * are also collected, so ErrorfArgs can keep them as causes. A wrong verb prints %!verb(text), a
 * missing argument %!verb(MISSING), and a pattern ending after % and its flags %!(NOVERB);
 * arguments left over are ignored.
 */
#include "core/format.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/utf8.h"

namespace quorvex::core {
namespace {

// Printed as they are when quoting: everything but C0 and C1 controls, DEL, soft hyphen, the
// Unicode line and paragraph separators and the byte order mark.
bool Printable(char32_t c) {
  if (c < 0x20 || c == 0x7F) return false;
  if (c >= 0x80 && c < 0xA0) return false;
  return c != 0xAD && c != 0x2028 && c != 0x2029 && c != 0xFEFF;
}

void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const Rune r = DecodeRune(text, i);
    // A byte that starts no valid UTF-8 sequence is written as \x and its two hex digits.
    if (!r.valid) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
    } else if (r.code == '"' || r.code == '\\') {
      out += '\\';
      out += static_cast<char>(r.code);
    } else if (Printable(r.code)) {
      out.append(text.substr(i, r.size));
    } else {
      switch (r.code) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          if (r.code < 0x80) {
            out += fmt::format("\\x{:02x}", static_cast<unsigned>(r.code));
          } else if (r.code < 0x10000) {
            out += fmt::format("\\u{:04x}", static_cast<unsigned>(r.code));
          } else {
            out += fmt::format("\\U{:08x}", static_cast<unsigned>(r.code));
          }
      }
    }
    i += r.size;
  }
  out += '"';
}

std::string FloatText(double v) {
  // A trailing .0, when the library writes one, is removed so whole values print like integers.
  std::string s = fmt::format("{}", v);
  if (s.ends_with(".0")) s.resize(s.size() - 2);
  return s;
}

// The default text form of an argument, as %v and %s print it.
std::string PlainText(const FormatArg::Value& v) {
  struct Visitor {
    std::string operator()(std::int64_t x) const { return fmt::format("{}", x); }
    std::string operator()(std::uint64_t x) const { return fmt::format("{}", x); }
    std::string operator()(bool x) const { return x ? "true" : "false"; }
    std::string operator()(double x) const { return FloatText(x); }
    std::string operator()(std::string_view x) const { return std::string(x); }
    std::string operator()(const std::string& x) const { return x; }
    std::string operator()(const Error& x) const { return x.Text(); }
  };
  return std::visit(Visitor{}, v);
}

std::string_view TextOf(const FormatArg::Value& v) {
  if (const auto* s = std::get_if<std::string_view>(&v)) return *s;
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return {};
}

bool IsText(const FormatArg::Value& v) {
  return std::holds_alternative<std::string_view>(v) || std::holds_alternative<std::string>(v);
}

bool IsInteger(const FormatArg::Value& v) {
  return std::holds_alternative<std::int64_t>(v) || std::holds_alternative<std::uint64_t>(v);
}

std::string BadVerb(char verb, const FormatArg::Value& v) {
  return fmt::format("%!{}({})", verb, PlainText(v));
}

std::string Render(char verb, const FormatArg::Value& v) {
  switch (verb) {
    case 'v':
    case 's':
      return PlainText(v);
    case 'w':
      // Only an Error may take %w; %d takes only integers, and %q takes text or an error's text.
      return std::holds_alternative<Error>(v) ? PlainText(v) : BadVerb(verb, v);
    case 'd':
      return IsInteger(v) ? PlainText(v) : BadVerb(verb, v);
    case 'q': {
      if (!IsText(v) && !std::holds_alternative<Error>(v)) return BadVerb(verb, v);
      std::string out;
      AppendQuoted(out, IsText(v) ? TextOf(v) : std::get<Error>(v).Text());
      return out;
    }
    case 'x':
      if (const auto* i = std::get_if<std::int64_t>(&v)) return fmt::format("{:x}", *i);
      if (const auto* u = std::get_if<std::uint64_t>(&v)) return fmt::format("{:x}", *u);
      if (IsText(v)) {
        std::string out;
        // Text under %x is each byte as two lowercase hex digits, so "hi" gives 6869.
        for (unsigned char c : TextOf(v)) out += fmt::format("{:02x}", c);
        return out;
      }
      return BadVerb(verb, v);
    default:
      return BadVerb(verb, v);
  }
}

// What stands between "%" and the verb: flags "-" (align left), "0" (pad numbers with zeros
// after their sign), "+" (a sign on positive numbers too) and a width in characters.
struct Spec {
  bool left = false;
  bool zero = false;
  bool plus = false;
  std::size_t width = 0;
};

// Reads the flags and the width at `i`, leaving `i` on the verb (or the pattern's end).
Spec ReadSpec(std::string_view pattern, std::size_t& i) {
  Spec spec;
  // Flags may come in any order and repeat; a 0 here is a flag, so in %010d the width is 10.
  for (; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '-') {
      spec.left = true;
    } else if (c == '0') {
      spec.zero = true;
    } else if (c == '+') {
      spec.plus = true;
    } else {
      break;
    }
  }
  for (; i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9'; ++i) {
    // The width is capped at 65536, so long digit runs neither overflow nor ask for huge padding.
    spec.width = std::min<std::size_t>(spec.width * 10 + static_cast<std::size_t>(pattern[i] - '0'),
                                       1 << 16);
  }
  return spec;
}

bool IsNumber(const FormatArg::Value& v) {
  return IsInteger(v) || std::holds_alternative<double>(v);
}

std::size_t Characters(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); i += DecodeRune(text, i).size) ++count;
  return count;
}

// The rendered argument with its sign and padding.
std::string Apply(const Spec& spec, char verb, const FormatArg::Value& v, std::string text) {
  // Signs and zeros apply only to a number rendered as a number: not under %s or %q, and not to a
  // %! error text.
  bool numeric = IsNumber(v) && verb != 's' && verb != 'q' && !text.starts_with("%!");
  std::size_t signs = numeric && (text.starts_with('-') || text.starts_with('+')) ? 1 : 0;
  if (numeric && spec.plus && signs == 0) {
    text.insert(0, "+");
    signs = 1;
  }
  // Width counts characters, not bytes; left alignment wins over 0 and pads with spaces.
  std::size_t length = Characters(text);
  if (length >= spec.width) return text;
  std::size_t pad = spec.width - length;
  if (spec.left) return text + std::string(pad, ' ');
  // Zeros go after any sign: -5 with %05d becomes -0005, the sign staying first.
  if (spec.zero && numeric) return text.insert(signs, pad, '0');
  return std::string(pad, ' ') + text;
}

// Formats the pattern; every argument printed with %w is appended to `wrapped`.
std::string Format(std::string_view pattern, std::initializer_list<FormatArg> args,
                   std::vector<Error>* wrapped) {
  std::string out;
  out.reserve(pattern.size() + 16 * args.size());
  auto next = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A % as the pattern's last character is copied as it is.
    if (pattern[i] != '%' || i + 1 == pattern.size()) {
      out += pattern[i];
      continue;
    }
    ++i;
    const Spec spec = ReadSpec(pattern, i);
    if (i == pattern.size()) {
      out += "%!(NOVERB)";
      break;
    }
    const char verb = pattern[i];
    // %% prints one % and takes no argument, whatever flags stood before it.
    if (verb == '%') {
      out += '%';
      continue;
    }
    if (next == args.end()) {
      out += fmt::format("%!{}(MISSING)", verb);
      continue;
    }
    const FormatArg::Value& v = next->value();
    ++next;
    out += Apply(spec, verb, v, Render(verb, v));
    // The Error is recorded only under %w, after its text is written, so causes follow pattern
    // order.
    if (verb == 'w' && wrapped && std::holds_alternative<Error>(v)) {
      wrapped->push_back(std::get<Error>(v));
    }
  }
  return out;
}

}  // namespace

std::string FormatArgs(std::string_view pattern, std::initializer_list<FormatArg> args) {
  // No list is passed, so %w prints the text and nothing is kept.
  return Format(pattern, args, nullptr);
}

Error ErrorfArgs(std::string_view pattern, std::initializer_list<FormatArg> args) {
  std::vector<Error> wrapped;
  std::string text = Format(pattern, args, &wrapped);
  // With no %w argument the causes are empty, and the result has a fresh identity.
  return Error::Wrap(std::move(text), std::move(wrapped));
}

std::string Quote(std::string_view text) {
  std::string out;
  AppendQuoted(out, text);
  return out;
}

}  // namespace quorvex::core
