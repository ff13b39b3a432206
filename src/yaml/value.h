// Plain values to and from nodes: the decoder gives what a program reading the file would see
// (YAML 1.2 core types, aliases followed, "<<" merge keys applied), the encoder makes the nodes
// the writer would write for a value.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "json/value.h"
#include "yaml/node.h"

namespace quorvex::yaml {

// A node that does not stand for plain data: a scalar that does not read as its tag, a
// collection used as a key, a key given twice, a merge of something other than mappings,
// aliases that expand beyond reason.
extern const core::Error ErrDecode;
// A value the encoder cannot write, such as text that is not UTF-8.
extern const core::Error ErrEncode;

// The plain value of a node (a document gives its root's). Mappings become objects keyed by the
// keys' text, sequences arrays, scalars null, booleans, integers (floating point beyond 64 bits),
// floating-point numbers or text.
core::Result<json::Value> DecodeNode(const Node& node);

// A document of a text read straight into plain data, without a tree: what its top node was
// (kind, tag, a scalar's text, line) and the document's value.
struct PlainDocument {
  Kind kind = Kind::kScalar;
  std::string tag;
  std::string text;
  int line = 0;
  json::Value value;
};

// Every document of `text` as plain data, read as Parse and DecodeNode together would read it.
core::Result<std::vector<PlainDocument>> DecodeText(std::string_view text);

// Whether `text` holds one document, a mapping that DecodeText reads as exactly `expected`; told
// while the text is read, without building its data. False also where this cannot tell (a merge
// key, an anchored or alias key, a NaN): DecodeText has the answer then.
bool ReadsAsMapping(std::string_view text, const json::Value& expected);

// The node the writer makes for a value: text a string scalar (which the emitter quotes or
// writes as a literal block where plain text would not read back), numbers and booleans plain
// scalars, maps block mappings with their keys in ascending order, lists block sequences; an
// empty map or list is a flow "{}" or "[]". Raw JSON is decoded first.
core::Result<std::unique_ptr<Node>> EncodeValue(const json::Value& value);

// The value in the canonical kinds that DecodeNode gives: string maps and lists become objects and
// arrays, 64-bit integers integers, number texts integers or floating point, raw JSON decoded.
core::Result<json::Value> Canonical(const json::Value& value);

}  // namespace quorvex::yaml
