// The values the editor targets set, picked by one byte of the input.
#pragma once

#include <cstdint>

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

}  // namespace quorvex::fuzz
