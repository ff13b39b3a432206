#include "edit/toml_validate.h"

#include <toml++/toml.h>

#include "core/format.h"
#include "core/utf8.h"
#include "edit/toml.h"
#include "edit/toml_reader.h"
#include "edit/toml_span.h"

namespace quorvex::edit {
namespace {

// The decoder counts columns in characters; messages give bytes, like the reader's.
std::size_t ByteColumn(std::string_view text, std::size_t line, std::size_t column) {
  std::size_t start = 0;
  for (std::size_t l = 1; l < line; ++l) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  std::size_t at = start;
  std::size_t left = column > 0 ? column - 1 : 0;
  while (left > 0 && at < text.size() && text[at] != '\n') {
    at += core::DecodeRune(text, at).size;
    --left;
  }
  return at - start + left + 1;
}

// A decode of the whole text. Large files are quick enough here that the text is never split.
core::Status ValidateDefinitions(std::string_view text) {
  try {
    (void)toml::parse(text);
  } catch (const toml::parse_error& e) {
    const core::Error cause{std::string(e.description())};
    const toml::source_position at = e.source().begin;
    if (!at) return std::unexpected(cause);
    return std::unexpected(core::Errorf("line %d, column %d: %w", at.line,
                                        ByteColumn(text, at.line, at.column), cause));
  }
  return core::Ok();
}

}  // namespace

std::string DecodeTOMLTopString(std::string_view text, std::string_view key) {
  try {
    const toml::table root = toml::parse(text);
    return std::string(root[key].value_or(std::string_view()));
  } catch (const toml::parse_error&) {
    return "";
  }
}

core::Status ValidateTOML(std::string_view text) {
  if (auto syntax = ReadTOML(text, {}); !syntax) {
    return std::unexpected(TOMLParseError(text, syntax.error()));
  }
  return ValidateDefinitions(text);
}

}  // namespace quorvex::edit
