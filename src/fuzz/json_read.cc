// The JSON and JSONC readers and the query on any text: the comment blanker keeps every offset,
// the validator and the decoder agree, the one-scan walk of a path tells what the validator and
// the lookups tell, and every value the query finds is a well-formed piece of the text at its
// offset.
#include "fuzz/target.h"
#include "json/decode.h"
#include "json/jsonc.h"
#include "json/query.h"
#include "json/scan.h"

QUORVEX_FUZZ_TARGET(json_read) {
  using namespace quorvex;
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
