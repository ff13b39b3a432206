// The YAML parser and emitter on any text: a parsed tree that nobody changed is written back
// byte for byte, and the tree reads as the same data as the text read straight.
#include "edit/check.h"
#include "fuzz/target.h"
#include "yaml/emit.h"
#include "yaml/parse.h"
#include "yaml/value.h"

QUORVEX_FUZZ_TARGET(yaml_parse) {
  using namespace quorvex;
  auto stream = yaml::Parse(input);
  auto plain = yaml::DecodeText(input);
  if (!stream) return std::nullopt;
  auto text = yaml::Emit(*stream);
  if (!text) return "an unchanged tree cannot be written: " + text.error().Text();
  if (*text != input) return "an unchanged tree is written as other text";
  if (!plain) return std::nullopt;  // the tree may parse where the data does not decode
  if (plain->size() != stream->documents.size()) return "the plain read finds other documents";
  for (std::size_t i = 0; i < plain->size(); ++i) {
    auto data = yaml::DecodeNode(*stream->documents[i]);
    if (!data) return "the tree does not decode where the text does: " + data.error().Text();
    if (!edit::check::SameData(*data, (*plain)[i].value)) {
      return "the tree decodes as other data than the text";
    }
  }
  return std::nullopt;
}
