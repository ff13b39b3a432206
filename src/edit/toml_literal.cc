#include <cmath>
#include <cstdio>

#include "edit/toml.h"
#include "json/encode.h"

namespace quorvex::edit {
namespace {

std::string FloatText(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  return json::FormatFloat(d);
}

// The plain text form of a value, as a person would write it.
std::string TextForm(const json::Value& v) {
  using Kind = json::Value::Kind;
  switch (v.kind()) {
    case Kind::kNull:
      return "";
    case Kind::kString:
      return *v.String();
    case Kind::kBool:
      return *v.Get<bool>() ? "true" : "false";
    case Kind::kInt:
      return std::to_string(*v.Get<std::int64_t>());
    case Kind::kInt64:
      return std::to_string(v.Get<json::Int64>()->value);
    case Kind::kFloat:
      return FloatText(*v.Get<double>());
    case Kind::kNumber:
      return v.Get<json::Number>()->text;
    default:
      // Maps, lists and raw JSON reach a TOML file from no caller; their JSON text is as good
      // a text form as any.
      return json::Encode(v).value_or("");
  }
}

std::string InlineLiteral(const Inline& table) {
  std::string out = "{ ";
  for (const TOMLKV& kv : table.entries) {
    if (&kv != &table.entries.front()) out += ", ";
    out += TOMLString(kv.path);
    out += " = ";
    out += TOMLLiteral(kv.value);
  }
  out += " }";
  return out;
}

}  // namespace

std::string TOMLString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if ((c >= 0 && c < 0x20) || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
          out += buf;
        } else {
          // UTF-8 sequences, and stray bytes that are no UTF-8, pass as they are.
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string TOMLLiteral(const TOMLValue& value) {
  if (const Raw* raw = value.AsRaw()) return raw->text;
  if (const Inline* table = value.AsInline()) return InlineLiteral(*table);
  const json::Value& v = *value.AsValue();
  if (v.kind() == json::Value::Kind::kInt || v.kind() == json::Value::Kind::kBool) {
    return TextForm(v);
  }
  return TOMLString(TextForm(v));
}

}  // namespace quorvex::edit
