// The TOML reader on any text: it accepts what toml++ accepts, every expression it reports lies
// inside the text in order, and the values DecodeTOML builds from it are toml++'s. A byte-order
// mark is the editors' to drop before reading, as they do with every file.
#include <toml++/toml.h>

#include "edit/file.h"
#include "edit/toml.h"
#include "edit/toml_decode.h"
#include "edit/toml_reader.h"
#include "edit/toml_validate.h"
#include "fuzz/target.h"
#include "json/encode.h"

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
    last = e.offset;
    return core::Ok();
  });
  if (problem) return problem;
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
