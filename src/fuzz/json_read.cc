// The JSON and JSONC readers and the query on any text: the comment blanker keeps every offset,
// the validator and the decoder agree, the one-scan walk of a path tells what the validator and
// the lookups tell, and every value the query finds is a well-formed piece of the text at its
// offset. The JSONC scan of a text reads it as its plain view does.
#include "fuzz/target.h"
#include "json/decode.h"
#include "json/jsonc.h"
#include "json/query.h"
#include "json/scan.h"

namespace {

using namespace quorvex;

// The JSONC scan takes a text just when its plain view is valid and it has no lone comma or
// unclosed comment, and walks a path as the view does.
std::optional<std::string> JSONCAsItsView(std::string_view text, const std::string& path,
                                          bool viewValid) {
  const json::Blanked blanked = json::BlankComments(text);
  bool lone = false;
  for (std::size_t comma : blanked.trailingCommas) {
    lone = lone || json::IsLoneComma(blanked.text, comma);
  }
  const bool valid = viewValid && !lone && !blanked.unclosedComment;
  if (json::Valid(text, json::Grammar::kJSONC) != valid) {
    return "the JSONC scan and the plain view disagree";
  }
  auto asRead = json::ValidWalk(text, path, json::Grammar::kJSONC);
  if (asRead.has_value() != valid) return "the JSONC walk and the plain view disagree";
  if (!asRead) return std::nullopt;
  auto walk = json::ValidWalk(json::ToJSON(text), path);
  const auto same = [](const std::optional<json::Found>& a, const std::optional<json::Found>& b) {
    return a.has_value() == b.has_value() &&
           (!a || (a->offset == b->offset && a->raw.size() == b->raw.size() && a->type == b->type));
  };
  if (asRead->depth != walk->depth || asRead->repeated != walk->repeated ||
      !same(asRead->value, walk->value)) {
    return "the JSONC walk and the walk of the plain view disagree";
  }
  return std::nullopt;
}

}  // namespace

QUORVEX_FUZZ_TARGET(json_read) {
  fuzz::Input in(input);
  std::string path(in.Line());
  std::string_view text = in.Rest();
  std::string plain = json::ToJSON(text);
  if (plain.size() != text.size()) return "the plain view moved offsets";
  bool valid = json::Valid(plain);
  auto decoded = json::Decode(plain);
  if (valid != decoded.has_value()) return "the validator and the decoder disagree";
  if (auto walk = json::ValidWalk(plain, path); walk.has_value() != valid) {
    return "the walk and the validator disagree";
  } else if (walk && walk->repeated != json::RepeatedOnPath(plain, path)) {
    return "the walk and RepeatedOnPath disagree";
  } else if (walk) {
    // The walk's depth is the most segments the query finds a value for.
    const std::vector<std::string_view> segments = json::SplitPath(path);
    const auto queryUpTo = [&](std::size_t k) -> std::optional<json::Found> {
      if (k == 0 || k > segments.size()) return std::nullopt;
      return json::Query(plain, json::PathUpTo(path, segments[k - 1]));
    };
    auto there = queryUpTo(walk->depth);
    auto next = queryUpTo(walk->depth + 1);
    if (next || there.has_value() != walk->value.has_value() ||
        (there && (there->offset != walk->value->offset || there->raw != walk->value->raw))) {
      return "the walk and the query disagree";
    }
  }
  if (auto why = JSONCAsItsView(text, path, valid)) return why;
  auto found = json::Query(plain, path);
  if (!found) return std::nullopt;
  if (found->end() > plain.size() ||
      std::string_view(plain).substr(found->offset, found->raw.size()) != found->raw) {
    return "the query found bytes that are not at its offset";
  }
  if (valid && !json::Valid(found->raw)) return "the query found a value that is not JSON";
  (void)found->Text();
  if (found->type == json::Type::kArray) (void)json::Elements(plain, *found);
  return std::nullopt;
}
