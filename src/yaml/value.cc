/*
 * Turns plain values into YAML nodes in two passes. Canonical rewrites a value into the kinds the
 * decoder gives: null, booleans, integers, floating point, text, objects and arrays.
 * EncodeCanonical then builds nodes from those kinds alone, each scalar carrying its core tag.
 * EncodeValue chains the two, and it must: EncodeCanonical refuses every kind that Canonical
 * rewrites. Both passes return the first error they meet and drop what was built so far.
 */
#include "yaml/value.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "core/format.h"
#include "core/utf8.h"
#include "json/decode.h"
#include "json/encode.h"

namespace quorvex::yaml {

const core::Error ErrEncode("value cannot be written as YAML");

namespace {

// The root is depth 0, so 1,001 levels are allowed before nesting is refused.
constexpr int kMaxValueDepth = 1000;

// A floating-point number in a form that YAML 1.1 readers also take for one: with a fraction.
std::string FloatText(double d) {
  if (std::isnan(d)) return ".nan";
  if (std::isinf(d)) return d < 0 ? "-.inf" : ".inf";
  std::string text = json::FormatFloat(d);
  // Only the mantissa is checked for a point, so an exponent stays in place: "3" becomes "3.0" and
  // "1e+21" becomes "1.0e+21", while "0.25" is left as it is.
  std::size_t e = text.find_first_of("eE");
  std::size_t mantissaEnd = e == std::string::npos ? text.size() : e;
  if (text.substr(0, mantissaEnd).find('.') == std::string::npos) text.insert(mantissaEnd, ".0");
  return text;
}

core::Result<std::unique_ptr<Node>> EncodeCanonical(const json::Value& v, int depth) {
  if (depth > kMaxValueDepth) {
    return std::unexpected(core::Error::Wrap("value nested too deeply", {ErrEncode}));
  }
  switch (v.kind()) {
    case json::Value::Kind::kNull:
      return Node::Scalar(kNullTag, "null");
    case json::Value::Kind::kBool:
      return Node::Scalar(kBoolTag, *v.Get<bool>() ? "true" : "false");
    case json::Value::Kind::kInt:
      return Node::Scalar(kIntTag, std::to_string(*v.Get<std::int64_t>()));
    case json::Value::Kind::kFloat:
      return Node::Scalar(kFloatTag, FloatText(*v.Get<double>()));
    case json::Value::Kind::kString: {
      const std::string& s = *v.String();
      // Text is checked here and not in Canonical, so one invalid string anywhere in a value fails
      // the whole encode with ErrEncode.
      if (!core::ValidUTF8(s)) {
        return std::unexpected(
            core::Error::Wrap(core::Sprintf("the text %q is not valid UTF-8", s), {ErrEncode}));
      }
      return Node::Scalar(kStrTag, s);
    }
    case json::Value::Kind::kArray: {
      const auto& items = *v.AsArray();
      // Only an empty list is flow style, written as "[]"; a list with any items is block style.
      auto node = Node::Sequence(items.empty() ? unsigned{kFlowStyle} : 0u);
      for (const auto& item : items) {
        auto child = EncodeCanonical(item, depth + 1);
        // A failing item returns its error at once, and the partly built sequence is dropped.
        if (!child) return child;
        node->content.push_back(std::move(*child));
      }
      return node;
    }
    case json::Value::Kind::kObject: {
      const auto& members = *v.AsObject();
      auto node = Node::Mapping(members.empty() ? unsigned{kFlowStyle} : 0u);
      for (const auto& [name, member] : members) {
        // A member name goes through the string case, so it is checked for UTF-8 and tagged as
        // text like any other string.
        auto key = EncodeCanonical(json::Value(name), depth + 1);
        if (!key) return key;
        auto child = EncodeCanonical(member, depth + 1);
        if (!child) return child;
        node->content.push_back(std::move(*key));
        node->content.push_back(std::move(*child));
      }
      return node;
    }
    default:
      return std::unexpected(core::Error::Wrap("value of an unknown kind", {ErrEncode}));
  }
}

}  // namespace

core::Result<json::Value> Canonical(const json::Value& value) {
  using K = json::Value::Kind;
  switch (value.kind()) {
    case K::kInt64:
      return json::Value(value.Get<json::Int64>()->value);
    case K::kNumber: {
      const std::string& text = value.Get<json::Number>()->text;
      // A number text becomes an integer only when the whole text parses as one in 64 bits. "1.50"
      // stops at the point and "99999999999999999999" overflows, so both go on to floating point.
      std::int64_t i = 0;
      if (auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), i);
          ec == std::errc() && end == text.data() + text.size()) {
        return json::Value(i);
      }
      double d = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
      if (end != text.data() + text.size() || ec != std::errc()) {
        return std::unexpected(
            core::Error::Wrap(core::Sprintf("%q is not a number", text), {ErrEncode}));
      }
      return json::Value(d);
    }
    case K::kRaw: {
      // The decoded value goes through Canonical again, so the kinds inside it are rewritten like
      // those of any other value.
      auto decoded = json::Decode(value.Get<json::RawJSON>()->text);
      if (!decoded) return std::unexpected(core::Errorf("%w: %w", ErrEncode, decoded.error()));
      return Canonical(*decoded);
    }
    case K::kStringMap: {
      json::Object out;
      // String maps and lists hold only text, so their items become string values without
      // recursion.
      for (const auto& [k, v] : *value.Get<json::StringMap>()) out.emplace(k, json::Value(v));
      return json::Value(std::move(out));
    }
    case K::kStringList: {
      json::Array out;
      for (const auto& s : *value.Get<json::StringList>()) out.emplace_back(s);
      return json::Value(std::move(out));
    }
    case K::kObject: {
      json::Object out;
      for (const auto& [k, v] : *value.AsObject()) {
        auto c = Canonical(v);
        if (!c) return c;
        out.emplace(k, std::move(*c));
      }
      return json::Value(std::move(out));
    }
    case K::kArray: {
      json::Array out;
      for (const auto& v : *value.AsArray()) {
        auto c = Canonical(v);
        if (!c) return c;
        out.push_back(std::move(*c));
      }
      return json::Value(std::move(out));
    }
    default:
      // Every kind not listed above, such as null, booleans and text, is returned unchanged.
      return value;
  }
}

core::Result<std::unique_ptr<Node>> EncodeValue(const json::Value& value) {
  auto canonical = Canonical(value);
  if (!canonical) return std::unexpected(canonical.error());
  return EncodeCanonical(*canonical, 0);
}

}  // namespace quorvex::yaml
