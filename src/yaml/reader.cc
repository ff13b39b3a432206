/*
 * Wraps the YAML library's event parser over an in-memory UTF-8 string. Reader owns both the
 * parser and the current event. Next frees the previous event before it reads the next one, and
 * live_ records whether event_ holds an event that still has to be freed. The two TagAndStyle
 * functions turn an event's tag and style into a short tag and Style bits. An untagged plain
 * scalar gets its tag from ResolvePlain.
 */
#include "yaml/reader.h"

#include "core/format.h"
#include "yaml/node.h"
#include "yaml/parse.h"
#include "yaml/resolve.h"

namespace quorvex::yaml::detail {

namespace {

// Core schema tags begin with this prefix, and ShortTag replaces it with "!!".
constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";

// The library stores tags as NUL-terminated unsigned char strings, or as null when there is no
// tag; null becomes an empty view.
std::string_view Text(const yaml_char_t* s) {
  return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

}  // namespace

Reader::Reader(std::string_view text) {
  yaml_parser_initialize(&parser_);
  // libyaml asserts on a null pointer, which an empty view may hold.
  static const unsigned char kEmpty[1] = {0};
  yaml_parser_set_input_string(
      &parser_, text.empty() ? kEmpty : reinterpret_cast<const unsigned char*>(text.data()),
      text.size());
  // The encoding is set to UTF-8 here instead of being detected from the input.
  yaml_parser_set_encoding(&parser_, YAML_UTF8_ENCODING);
}

Reader::~Reader() {
  if (live_) yaml_event_delete(&event_);
  yaml_parser_delete(&parser_);
}

core::Status Reader::Next() {
  // live_ is cleared before the parse, so that if it fails neither the next call nor the
  // destructor frees an event that was never filled.
  if (live_) yaml_event_delete(&event_);
  live_ = false;
  if (!yaml_parser_parse(&parser_, &event_)) {
    std::string problem = parser_.problem ? parser_.problem : "malformed text";
    if (parser_.context) problem = std::string(parser_.context) + ": " + problem;
    return std::unexpected(
        core::Error::Wrap(core::Sprintf("line %d, column %d: %s", parser_.problem_mark.line + 1,
                                        parser_.problem_mark.column + 1, problem),
                          {ErrSyntax}));
  }
  live_ = true;
  return core::Ok();
}

std::string ShortTag(std::string_view tag) {
  if (tag.starts_with(kCoreTagPrefix)) return "!!" + std::string(tag.substr(kCoreTagPrefix.size()));
  return std::string(tag);
}

TagAndStyle ScalarTagAndStyle(const yaml_event_t& event) {
  const auto& s = event.data.scalar;
  TagAndStyle out;
  switch (s.style) {
    case YAML_SINGLE_QUOTED_SCALAR_STYLE:
      out.style = kSingleQuotedStyle;
      break;
    case YAML_DOUBLE_QUOTED_SCALAR_STYLE:
      out.style = kDoubleQuotedStyle;
      break;
    case YAML_LITERAL_SCALAR_STYLE:
      out.style = kLiteralStyle;
      break;
    case YAML_FOLDED_SCALAR_STYLE:
      out.style = kFoldedStyle;
      break;
    default:
      break;
  }
  // The checks run in order. Any explicit tag other than "!" is kept and marked as tagged. A "!"
  // tag, or any quoted or block style, gives !!str, and "!" also sets the tagged bit. Only an
  // untagged plain scalar is resolved from its text.
  std::string_view tag = Text(s.tag);
  if (!tag.empty() && tag != "!") {
    out.tag = ShortTag(tag);
    out.style |= kTaggedStyle;
  } else if (tag == "!" || out.style != 0) {
    out.tag = kStrTag;
    if (tag == "!") out.style |= kTaggedStyle;
  } else {
    out.tag = ResolvePlain(std::string_view(reinterpret_cast<const char*>(s.value), s.length));
  }
  return out;
}

TagAndStyle CollectionTagAndStyle(const yaml_event_t& event) {
  bool mapping = event.type == YAML_MAPPING_START_EVENT;
  // Each collection starts with the default tag for its kind. A non-specific "!" leaves that
  // default in place and does not set the tagged bit.
  TagAndStyle out{std::string(mapping ? kMapTag : kSeqTag), 0};
  bool flow = mapping ? event.data.mapping_start.style == YAML_FLOW_MAPPING_STYLE
                      : event.data.sequence_start.style == YAML_FLOW_SEQUENCE_STYLE;
  if (flow) out.style |= kFlowStyle;
  std::string_view tag =
      Text(mapping ? event.data.mapping_start.tag : event.data.sequence_start.tag);
  if (!tag.empty() && tag != "!") {
    out.tag = ShortTag(tag);
    out.style |= kTaggedStyle;
  }
  return out;
}

}  // namespace quorvex::yaml::detail
