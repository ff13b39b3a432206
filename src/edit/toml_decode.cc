#include "edit/toml_decode.h"

#include <toml++/toml.h>

#include <charconv>
#include <cstdint>
#include <optional>
#include <span>
#include <sstream>
#include <string>

#include "edit/toml.h"
#include "edit/toml_reader.h"
#include "edit/toml_span.h"
#include "edit/toml_validate.h"

namespace quorvex::edit {
namespace {

// Ends the reader's pass: the decoder takes the text over.
const core::Error errHandOver("the decoder decides this text");

json::Value PlainValue(const toml::node& node) {
  if (const auto* table = node.as_table()) {
    json::Object members;
    for (const auto& [key, value] : *table)
      members.emplace(std::string(key.str()), PlainValue(value));
    return json::Value(std::move(members));
  }
  if (const auto* array = node.as_array()) {
    json::Array items;
    for (const auto& item : *array) items.push_back(PlainValue(item));
    return json::Value(std::move(items));
  }
  if (const auto* text = node.as_string()) return json::Value(text->get());
  if (const auto* integer = node.as_integer()) return json::Value(integer->get());
  if (const auto* real = node.as_floating_point()) return json::Value(real->get());
  if (const auto* flag = node.as_boolean()) return json::Value(flag->get());
  std::ostringstream out;
  node.visit([&out](const auto& leaf) { out << leaf; });
  return json::Value(out.str());
}

// A value decoded alone, as it would be in its document: a value never depends on the text
// around it.
std::optional<json::Value> DecodedAlone(std::string_view written) {
  std::string alone = "v = ";
  alone += written;
  alone += '\n';
  try {
    const toml::table root = toml::parse(alone);
    const toml::node* value = root.get("v");
    if (!value) return std::nullopt;
    return PlainValue(*value);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
}

// A decimal integer as the reader accepted it (sign, digits, underscores between digits).
std::optional<std::int64_t> DecimalInteger(std::string_view written) {
  if (written.starts_with('+')) written.remove_prefix(1);
  std::string digits;
  for (std::size_t i = 0; i < written.size(); ++i) {
    const char c = written[i];
    if ((c >= '0' && c <= '9') || (c == '-' && i == 0)) {
      digits += c;
    } else if (c != '_') {
      return std::nullopt;
    }
  }
  std::int64_t value = 0;
  const char* end = digits.data() + digits.size();
  const auto [at, err] = std::from_chars(digits.data(), end, value);
  if (err != std::errc() || at != end) return std::nullopt;
  return value;
}

// The reader has already read one-line strings, booleans and decimal integers; everything
// else (floating-point numbers and dates, which the decoder prints its own way, multi-line
// strings, whose line ends it normalises, arrays and inline tables) goes to the decoder.
std::optional<json::Value> ValueOf(std::string_view text, const TOMLExpression& e) {
  const std::string_view written = text.substr(e.valueOffset, e.valueEnd - e.valueOffset);
  if (e.scalar) {
    if ((written.starts_with('"') && !written.starts_with("\"\"\"")) ||
        (written.starts_with('\'') && !written.starts_with("'''"))) {
      return json::Value(std::string(e.value));
    }
    if (written == "true" || written == "false") return json::Value(written == "true");
    if (auto integer = DecimalInteger(written)) return json::Value(*integer);
  }
  return DecodedAlone(written);
}

// The document built expression by expression, the way the decoder builds it, for texts whose
// definitions the tracker is sure of: every header and dotted key then goes through tables
// (or an array of tables' latest element) and defines nothing twice. Anything else gives up.
class Builder {
 public:
  explicit Builder(std::string_view text) : text_(text) {}

  bool Add(const TOMLExpression& e) {
    switch (e.kind) {
      case TOMLExpressionKind::kComment:
        return true;
      case TOMLExpressionKind::kTable:
        return Table(e.key);
      case TOMLExpressionKind::kArrayTable:
        return ArrayElement(e.key);
      case TOMLExpressionKind::kKeyValue:
        return KeyValue(e);
    }
    return false;
  }

  json::Value Take() { return json::Value(std::move(root_)); }

 private:
  // The table `name` under `at`, implied when missing.
  static json::Object* Into(json::Object& at, std::string_view name) {
    json::Value& value = at.try_emplace(std::string(name), json::Object()).first->second;
    if (json::Array* array = value.Get<json::Array>()) {
      return array->empty() ? nullptr : array->back().Get<json::Object>();
    }
    return value.Get<json::Object>();
  }

  // The table that holds the key's last part.
  static json::Object* Parent(json::Object* at, std::span<const TOMLKeyPart> key) {
    for (std::size_t i = 0; at && i + 1 < key.size(); ++i) at = Into(*at, key[i].decoded);
    return at;
  }

  bool Table(std::span<const TOMLKeyPart> key) {
    json::Object* parent = Parent(&root_, key);
    if (!parent) return false;
    current_ = parent->try_emplace(std::string(key.back().decoded), json::Object())
                   .first->second.Get<json::Object>();
    return current_ != nullptr;
  }

  bool ArrayElement(std::span<const TOMLKeyPart> key) {
    json::Object* parent = Parent(&root_, key);
    if (!parent) return false;
    json::Array* array = parent->try_emplace(std::string(key.back().decoded), json::Array())
                             .first->second.Get<json::Array>();
    if (!array) return false;
    current_ = array->emplace_back(json::Object()).Get<json::Object>();
    return true;
  }

  bool KeyValue(const TOMLExpression& e) {
    json::Object* parent = Parent(current_, e.key);
    if (!parent) return false;
    auto value = ValueOf(text_, e);
    if (!value) return false;
    return parent->emplace(std::string(e.key.back().decoded), std::move(*value)).second;
  }

  std::string_view text_;
  json::Object root_;
  json::Object* current_ = &root_;  // the latest header's table
};

}  // namespace

namespace detail {

core::Result<json::Value> decodeTOMLWithDecoder(std::string_view text) {
  try {
    return PlainValue(toml::parse(text));
  } catch (const toml::parse_error& e) {
    return std::unexpected(core::Error(std::string(e.description())));
  }
}

}  // namespace detail

core::Result<json::Value> DecodeTOML(std::string_view text) {
  TOMLDefinitions definitions(text);
  Builder builder(text);
  auto read = ReadTOML(text, [&](const TOMLExpression& e) -> core::Status {
    definitions.Add(e);
    if (!definitions.Sure() || !builder.Add(e)) return std::unexpected(errHandOver);
    return core::Ok();
  });
  if (read) return builder.Take();
  // A text the reader refuses is malformed, and the decoder is only given texts it takes: on
  // some malformed ones (an unclosed "[" header) it reaches undefined behaviour of its own.
  if (!read.error().Is(errHandOver)) return std::unexpected(TOMLParseError(text, read.error()));
  return detail::decodeTOMLWithDecoder(text);
}

}  // namespace quorvex::edit
