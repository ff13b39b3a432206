// The edit value that adapters hand to every editor (JSON, TOML, YAML), and the line-end rule
// the editors share.
#pragma once

#include <string>
#include <string_view>

#include "json/value.h"

namespace quorvex::edit {

// One value to set. For JSON `path` is a dotted member path from the top-level object (a
// backslash makes the next character part of the name); for YAML a dotted key path; for the
// TOML setters the key name as written.
struct KV {
  std::string path;
  json::Value value;
};

// `next` with the line ends of `before`: when every line feed of `before` (at least one) follows
// a carriage return, every line end of `next` becomes CR LF; otherwise `next` is unchanged.
std::string KeepCRLF(std::string next, std::string_view before);

}  // namespace quorvex::edit
