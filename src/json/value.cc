/*
 * Converts Value's number kinds and performs typed member look-ups. Integer and Float accept
 * several kinds, parsing a Number's source text with from_chars. The *Or helpers return the
 * fallback when the value is not an object, the member is missing, or it holds another kind.
 */
#include "json/value.h"

#include <charconv>

namespace quorvex::json {

namespace {

std::optional<std::int64_t> ParseInteger(std::string_view text) {
  std::int64_t out = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  // A partial parse counts as failure just like an out-of-range one, so a Number "1.50" or "1e3"
  // gives no integer even though from_chars reads its leading digits.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return out;
}

std::optional<double> ParseFloat(std::string_view text) {
  double out = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::int64_t> Value::Integer() const {
  if (const auto* i = Get<std::int64_t>()) return *i;
  if (const auto* i = Get<Int64>()) return i->value;
  // A double is not converted here, so IntOr on a member stored as 2.0 returns its fallback.
  if (const auto* n = Get<Number>()) return ParseInteger(n->text);
  return std::nullopt;
}

std::optional<double> Value::Float() const {
  if (const auto* d = Get<double>()) return *d;
  if (const auto* i = Get<std::int64_t>()) return static_cast<double>(*i);
  if (const auto* i = Get<Int64>()) return static_cast<double>(i->value);
  if (const auto* n = Get<Number>()) return ParseFloat(n->text);
  return std::nullopt;
}

// The map's transparent comparator lets find take the string_view directly, without building a
// std::string.
const Value* Find(const Object& object, std::string_view name) {
  auto it = object.find(name);
  return it == object.end() ? nullptr : &it->second;
}

// A member that exists but is not a string gives the fallback, just like a missing one.
std::string StringOr(const Object& object, std::string_view name, std::string_view fallback) {
  const Value* member = Find(object, name);
  const std::string* text = member ? member->String() : nullptr;
  return text ? *text : std::string(fallback);
}

const Value* Value::Find(std::string_view name) const {
  const Object* object = AsObject();
  return object ? json::Find(*object, name) : nullptr;
}

std::string Value::StringOr(std::string_view name, std::string_view fallback) const {
  const Object* object = AsObject();
  return object ? json::StringOr(*object, name, fallback) : std::string(fallback);
}

std::int64_t Value::IntOr(std::string_view name, std::int64_t fallback) const {
  const Value* member = Find(name);
  std::optional<std::int64_t> i = member ? member->Integer() : std::nullopt;
  return i.value_or(fallback);
}

bool Value::BoolOr(std::string_view name, bool fallback) const {
  const Value* member = Find(name);
  // Only the bool kind counts; a string "true" or the number 1 gives the fallback.
  const bool* b = member ? member->Get<bool>() : nullptr;
  return b ? *b : fallback;
}

}  // namespace quorvex::json
