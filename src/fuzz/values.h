// The values the editor targets set, picked by one byte of the input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "edit/kv.h"
#include "fuzz/target.h"
#include "json/value.h"

namespace quorvex::fuzz {

inline json::Value ValueFor(std::uint8_t pick) {
  switch (pick % 8) {
    case 0:
      return json::Value("relay value");
    case 1:
      return json::Value(7);
    case 2:
      return json::Value(true);
    case 3:
      return json::Value(json::StringMap{{"k", "v"}, {"n", "1"}});
    case 4:
      return json::Value(json::StringList{"a", "on"});
    case 5:
      return json::Value("ctl \x01\x7f and \"quotes\"\nline");
    case 6:
      return json::Value("");
    default:
      return json::Value("sk-relay-0123456789");
  }
}

// One edit of a path-keyed editor read from the input: a byte choosing a set (and its value)
// or a delete, the key on the next line, then the file's text.
struct PathEdit {
  std::string_view text;
  std::vector<edit::KV> sets;
  std::vector<std::string> deletes;
};

inline PathEdit ReadPathEdit(Input& in) {
  const std::uint8_t op = in.Byte();
  std::string key(in.Line());
  PathEdit edit{.text = {}};
  if (op % 4 == 3) {
    edit.deletes.push_back(std::move(key));
  } else {
    edit.sets.push_back({std::move(key), ValueFor(op / 4)});
  }
  edit.text = in.Rest();
  return edit;
}

}  // namespace quorvex::fuzz
