// The TOML reader on any text: it accepts what toml++ accepts, every expression it reports lies
// inside the text in order on the lines it names, it counts the text's lines, and the values
// DecodeTOML builds from it are toml++'s. A byte-order
// mark is the editors' to drop before reading, as they do with every file.
#include <toml++/toml.h>

#include "core/strings.h"
#include "edit/file.h"
#include "edit/toml.h"
#include "edit/toml_decode.h"
#include "edit/toml_reader.h"
#include "edit/toml_validate.h"
#include "fuzz/target.h"
#include "json/encode.h"

namespace {

// Whether `start` starts a line of `text` that runs past `at` (a line feed at `at` ends it).
bool LineRunsTo(std::string_view text, std::size_t start, std::size_t at) {
  if (start > at || at > text.size()) return false;
  if (start > 0 && text[start - 1] != '\n') return false;
  return text.substr(start, at - start).find('\n') == std::string_view::npos;
}

// Whether the expression stands on the lines the reader says.
bool OnItsLines(std::string_view text, const quorvex::edit::TOMLExpression& e) {
  using quorvex::edit::TOMLExpressionKind;
  if (!LineRunsTo(text, e.lineStart, e.offset)) return false;
  if (quorvex::core::CountByte(text.substr(0, e.lineStart), '\n') != e.line) return false;
  const std::size_t end = e.kind == TOMLExpressionKind::kKeyValue ? e.valueEnd : e.end;
  if (e.lastLineStart < e.lineStart || !LineRunsTo(text, e.lastLineStart, end)) return false;
  return e.comment == std::string_view::npos || LineRunsTo(text, e.lastLineStart, e.comment);
}

}  // namespace

QUORVEX_FUZZ_TARGET(toml_read) {
  using namespace quorvex;
  input = edit::TrimBOM(input);
  // toml++ drops a leading mark of its own accord, so a second one is not TOML only to us.
  const bool secondMark = input.starts_with(edit::kBOM);
  std::size_t last = 0;
  std::optional<std::string> problem;
  auto read = edit::ReadTOML(input, [&](const edit::TOMLExpression& e) -> core::Status {
    if (e.offset < last || e.end < e.offset || e.end > input.size()) {
      problem = "an expression out of place";
    }
    if (e.kind == edit::TOMLExpressionKind::kKeyValue &&
        (e.valueOffset < e.end || e.valueEnd < e.valueOffset || e.valueEnd > input.size())) {
      problem = "a value out of place";
    }
    if (!OnItsLines(input, e)) problem = "an expression on other lines than the reader says";
    last = e.offset;
    return core::Ok();
  });
  if (problem) return problem;
  if (read && *read != core::CountByte(input, '\n') + 1) return "the reader miscounts the lines";
  bool decoded = true;
  try {
    (void)toml::parse(input);
  } catch (const toml::parse_error&) {
    decoded = false;
  }
  if (secondMark) return std::nullopt;
  if (decoded && !read) return "the reader refuses what toml++ reads: " + read.error().Text();
  if (decoded != edit::ValidateTOML(input).has_value())
    return "the validator disagrees with toml++";
  // Compared as JSON text: a NaN, which equals nothing, encodes as nothing either way.
  const auto built = edit::DecodeTOML(input);
  const auto reference = edit::detail::decodeTOMLWithDecoder(input);
  if (built.has_value() != reference.has_value()) return "DecodeTOML disagrees with toml++";
  if (built) {
    const auto a = json::Encode(*built), b = json::Encode(*reference);
    if (a.has_value() != b.has_value() || (a && *a != *b)) {
      return "DecodeTOML builds other values than toml++";
    }
  }
  return std::nullopt;
}
