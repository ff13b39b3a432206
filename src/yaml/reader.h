// The YAML library's event reader, shared by the tree builder and the plain-data reader, and
// how both take a scalar's or a collection's tag and style from its event.
#pragma once

#include <yaml.h>

#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvex::yaml::detail {

class Reader {
 public:
  // Reads UTF-8 `text`, which must outlive the reader.
  explicit Reader(std::string_view text);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Moves to the next event; a syntax error names the line and the column (ErrSyntax).
  core::Status Next();
  const yaml_event_t& event() const { return event_; }

 private:
  yaml_parser_t parser_;
  yaml_event_t event_{};
  bool live_ = false;
};

// "tag:yaml.org,2002:str" as "!!str"; other tags as they are.
std::string ShortTag(std::string_view tag);

struct TagAndStyle {
  std::string tag;
  unsigned style = 0;
};

// A scalar event's resolved tag and style (Style bits): a given tag is written out (kTagged),
// the non-specific "!" and every quoted or block scalar are text, a plain one resolves.
TagAndStyle ScalarTagAndStyle(const yaml_event_t& event);

// A sequence or mapping start event's tag (the default for its kind unless one is given) and
// style.
TagAndStyle CollectionTagAndStyle(const yaml_event_t& event);

}  // namespace quorvex::yaml::detail
