#include "yaml/value.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include "core/format.h"
#include "core/utf8.h"
#include "json/decode.h"
#include "json/encode.h"
#include "yaml/resolve.h"

namespace quorvex::yaml {

const core::Error ErrDecode("YAML value cannot be read as plain data");
const core::Error ErrEncode("value cannot be written as YAML");

namespace {

constexpr int kMaxDepth = 1000;
// Aliases may repeat a value many times over ("billion laughs"). A text is refused once most of
// what it expands to comes through aliases (the share allowed falls from 99% to 10% between
// 400,000 and 4,000,000 values), and beyond 4,000,000 values in any case.
constexpr std::size_t kMaxValues = 4'000'000;

double AllowedAliasShare(std::size_t values) {
  if (values <= 400'000) return 0.99;
  if (values >= 4'000'000) return 0.10;
  return 0.99 - 0.89 * (static_cast<double>(values - 400'000) / 3'600'000.0);
}

core::Error DecodeError(const Node& n, std::string_view what) {
  return core::Error::Wrap(core::Sprintf("line %d: %s", n.line, what), {ErrDecode});
}

bool IsMergeKey(const Node& key) {
  return key.kind == Kind::kScalar && key.value == "<<" &&
         (key.tag == kMergeTag ||
          (key.style & (kDoubleQuotedStyle | kSingleQuotedStyle | kTaggedStyle)) == 0);
}

std::optional<json::Value> Integer(std::string_view t) {
  bool negative = false;
  std::string_view digits = t;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  int base = 10;
  if (digits.starts_with("0o")) {
    base = 8;
    digits.remove_prefix(2);
  } else if (digits.starts_with("0x")) {
    base = 16;
    digits.remove_prefix(2);
  }
  if (digits.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  if (end != digits.data() + digits.size()) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (ec == std::errc() && (magnitude <= kMax || (negative && magnitude == kMax + 1))) {
    if (negative) return json::Value(static_cast<std::int64_t>(0 - magnitude));
    return json::Value(static_cast<std::int64_t>(magnitude));
  }
  // Beyond 64 bits a whole number is still a number.
  double d = 0;
  auto [dend, dec] = std::from_chars(t.data(), t.data() + t.size(), d);
  if (base != 10 || dend != t.data() + t.size()) return std::nullopt;
  (void)dec;
  return json::Value(d);
}

std::optional<double> Float(std::string_view t) {
  std::string_view unsigned_ = t;
  bool negative = false;
  if (!unsigned_.empty() && (unsigned_[0] == '-' || unsigned_[0] == '+')) {
    negative = unsigned_[0] == '-';
    unsigned_.remove_prefix(1);
  }
  if (unsigned_ == ".inf" || unsigned_ == ".Inf" || unsigned_ == ".INF") {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (t == ".nan" || t == ".NaN" || t == ".NAN") return std::numeric_limits<double>::quiet_NaN();
  if (ResolvePlain(t) != kFloatTag && ResolvePlain(t) != kIntTag) return std::nullopt;
  double d = 0;
  std::string text(unsigned_);
  if (!text.empty() && text[0] == '.') text.insert(0, "0");
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  if (end != text.data() + text.size()) return std::nullopt;
  (void)ec;  // out of range reads as infinity or zero, as a reader would
  return negative ? -d : d;
}

class Decoder {
 public:
  core::Result<json::Value> Value(const Node& n, int depth);

 private:
  core::Result<json::Value> Scalar(const Node& n);
  core::Result<json::Value> Mapping(const Node& n, int depth);
  core::Status Merge(const Node& source, json::Object& into, int depth);
  core::Status MergeOne(const Node& source, json::Object& into, int depth);
  core::Result<std::string> KeyName(const Node& key);
  std::size_t values_ = 0;
  std::size_t throughAliases_ = 0;
  int aliasDepth_ = 0;
};

core::Result<json::Value> Decoder::Scalar(const Node& n) {
  const std::string& v = n.value;
  std::string_view tag = n.tag.empty() ? ResolvePlain(v) : std::string_view(n.tag);
  if (tag == kNullTag) return json::Value();
  if (tag == kBoolTag) {
    if (v == "true" || v == "True" || v == "TRUE") return json::Value(true);
    if (v == "false" || v == "False" || v == "FALSE") return json::Value(false);
    return std::unexpected(DecodeError(n, core::Sprintf("%q is not a boolean", v)));
  }
  if (tag == kIntTag) {
    if (auto i = Integer(v)) return *i;
    return std::unexpected(DecodeError(n, core::Sprintf("%q is not an integer", v)));
  }
  if (tag == kFloatTag) {
    if (auto d = Float(v)) return json::Value(*d);
    return std::unexpected(DecodeError(n, core::Sprintf("%q is not a number", v)));
  }
  return json::Value(v);
}

core::Status Decoder::Merge(const Node& source, json::Object& into, int depth) {
  const Node* m = source.kind == Kind::kAlias ? source.alias : &source;
  if (m && m->kind == Kind::kSequence) {
    for (const auto& item : m->content) {
      if (auto s = MergeOne(*item, into, depth); !s) return s;
    }
    return core::Ok();
  }
  return MergeOne(source, into, depth);
}

core::Status Decoder::MergeOne(const Node& source, json::Object& into, int depth) {
  const Node* m = source.kind == Kind::kAlias ? source.alias : &source;
  if (!m || m->kind != Kind::kMapping) {
    return std::unexpected(DecodeError(source, "\"<<\" merges mappings only"));
  }
  auto merged = Value(source, depth + 1);
  if (!merged) return std::unexpected(merged.error());
  for (auto& [name, value] : *merged->Get<json::Object>()) into.try_emplace(name, value);
  return core::Ok();
}

// A key as the name of an object member: text as it is, nulls, booleans and integers as JSON
// writes them, so that keys a reader takes for equal ("0x1F" and 31, "~" and null) are equal;
// other numbers as written.
core::Result<std::string> Decoder::KeyName(const Node& key) {
  const Node* k = key.kind == Kind::kAlias ? key.alias : &key;
  if (!k || k->kind != Kind::kScalar) {
    return std::unexpected(DecodeError(key, "a mapping key must be a scalar"));
  }
  auto value = Scalar(*k);
  if (!value) return std::unexpected(value.error());
  if (const std::string* text = value->String()) return *text;
  if (value->Get<double>()) return k->value;
  auto json = json::Encode(*value);
  return json ? *json : k->value;
}

core::Result<json::Value> Decoder::Mapping(const Node& n, int depth) {
  json::Object out;
  std::map<std::string, int, std::less<>> lines;
  std::vector<const Node*> merges;
  for (std::size_t i = 0; i + 1 < n.content.size(); i += 2) {
    const Node& key = *n.content[i];
    const Node& value = *n.content[i + 1];
    if (IsMergeKey(key)) {
      merges.push_back(&value);
      continue;
    }
    auto name = KeyName(key);
    if (!name) return std::unexpected(name.error());
    if (auto [it, fresh] = lines.try_emplace(*name, key.line); !fresh) {
      return std::unexpected(DecodeError(
          key, core::Sprintf("mapping key %q already defined at line %d", *name, it->second)));
    }
    auto decoded = Value(value, depth + 1);
    if (!decoded) return decoded;
    out.emplace(std::move(*name), std::move(*decoded));
  }
  // Keys of the mapping itself win over merged ones, and earlier merges over later ones.
  for (const Node* m : merges) {
    if (auto s = Merge(*m, out, depth); !s) return std::unexpected(s.error());
  }
  return json::Value(std::move(out));
}

core::Result<json::Value> Decoder::Value(const Node& n, int depth) {
  if (depth > kMaxDepth) return std::unexpected(DecodeError(n, "values nested too deeply"));
  ++values_;
  if (aliasDepth_ > 0) ++throughAliases_;
  if (values_ > kMaxValues || (throughAliases_ > 100 && values_ > 1000 &&
                               static_cast<double>(throughAliases_) / static_cast<double>(values_) >
                                   AllowedAliasShare(values_))) {
    return std::unexpected(DecodeError(n, "aliases repeat values too many times"));
  }
  switch (n.kind) {
    case Kind::kDocument:
      if (n.content.empty()) return json::Value();
      return Value(*n.content[0], depth);
    case Kind::kAlias: {
      if (!n.alias) return std::unexpected(DecodeError(n, "alias without its anchor"));
      ++aliasDepth_;
      auto value = Value(*n.alias, depth + 1);
      --aliasDepth_;
      return value;
    }
    case Kind::kScalar:
      return Scalar(n);
    case Kind::kMapping:
      return Mapping(n, depth);
    case Kind::kSequence: {
      json::Array out;
      out.reserve(n.content.size());
      for (const auto& item : n.content) {
        auto decoded = Value(*item, depth + 1);
        if (!decoded) return decoded;
        out.push_back(std::move(*decoded));
      }
      return json::Value(std::move(out));
    }
  }
  return json::Value();
}

bool ValidUTF8(std::string_view v) {
  for (std::size_t i = 0; i < v.size();) {
    core::Rune r = core::DecodeRune(v, i);
    if (!r.valid) return false;
    i += r.size;
  }
  return true;
}

// A floating-point number in a form that YAML 1.1 readers also take for one: with a fraction.
std::string FloatText(double d) {
  if (std::isnan(d)) return ".nan";
  if (std::isinf(d)) return d < 0 ? "-.inf" : ".inf";
  std::string text = json::FormatFloat(d);
  std::size_t e = text.find_first_of("eE");
  std::size_t mantissaEnd = e == std::string::npos ? text.size() : e;
  if (text.substr(0, mantissaEnd).find('.') == std::string::npos) text.insert(mantissaEnd, ".0");
  return text;
}

core::Result<std::unique_ptr<Node>> EncodeCanonical(const json::Value& v, int depth) {
  if (depth > kMaxDepth) {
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
      if (!ValidUTF8(s)) {
        return std::unexpected(
            core::Error::Wrap(core::Sprintf("the text %q is not valid UTF-8", s), {ErrEncode}));
      }
      return Node::Scalar(kStrTag, s);
    }
    case json::Value::Kind::kArray: {
      const auto& items = *v.AsArray();
      auto node = Node::Sequence(items.empty() ? unsigned{kFlowStyle} : 0u);
      for (const auto& item : items) {
        auto child = EncodeCanonical(item, depth + 1);
        if (!child) return child;
        node->content.push_back(std::move(*child));
      }
      return node;
    }
    case json::Value::Kind::kObject: {
      const auto& members = *v.AsObject();
      auto node = Node::Mapping(members.empty() ? unsigned{kFlowStyle} : 0u);
      for (const auto& [name, member] : members) {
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

core::Result<json::Value> DecodeNode(const Node& node) { return Decoder().Value(node, 0); }

core::Result<json::Value> Canonical(const json::Value& value) {
  using K = json::Value::Kind;
  switch (value.kind()) {
    case K::kInt64:
      return json::Value(value.Get<json::Int64>()->value);
    case K::kNumber: {
      const std::string& text = value.Get<json::Number>()->text;
      if (auto i = Integer(text); i && i->kind() == K::kInt) return *i;
      double d = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
      if (end != text.data() + text.size() || ec != std::errc()) {
        return std::unexpected(
            core::Error::Wrap(core::Sprintf("%q is not a number", text), {ErrEncode}));
      }
      return json::Value(d);
    }
    case K::kRaw: {
      auto decoded = json::Decode(value.Get<json::RawJSON>()->text);
      if (!decoded) return std::unexpected(core::Errorf("%w: %w", ErrEncode, decoded.error()));
      return Canonical(*decoded);
    }
    case K::kStringMap: {
      json::Object out;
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
      return value;
  }
}

core::Result<std::unique_ptr<Node>> EncodeValue(const json::Value& value) {
  auto canonical = Canonical(value);
  if (!canonical) return std::unexpected(canonical.error());
  return EncodeCanonical(*canonical, 0);
}

}  // namespace quorvex::yaml
