// The YAML emitter on any data: the plain data of a text, written anew by the encoder and the
// emitter, reads back as the same data.
#include "fuzz/target.h"
#include "json/encode.h"
#include "yaml/emit.h"
#include "yaml/value.h"

QUORVEX_FUZZ_TARGET(yaml_emit) {
  using namespace quorvex;
  auto documents = yaml::DecodeText(input);
  if (!documents || documents->empty()) return std::nullopt;
  const json::Value& value = (*documents)[0].value;
  auto node = yaml::EncodeValue(value);
  if (!node) return std::nullopt;  // text that is not UTF-8 is refused
  yaml::Stream stream;
  stream.documents.push_back(yaml::Node::Document(std::move(*node)));
  auto text = yaml::Emit(stream);
  if (!text) return std::nullopt;
  auto again = yaml::DecodeText(*text);
  if (!again) return "written data does not read back: " + again.error().Text();
  if (again->size() != 1) return "written data reads as several documents";
  auto want = json::Encode(value);
  auto got = json::Encode((*again)[0].value);
  if (want && got && *want != *got) return "reads back as " + *got + ", not " + *want;
  return std::nullopt;
}
