// The edit value that adapters hand to every editor (JSON, TOML, YAML), and the line-end rule
// the editors share.
#pragma once

#include <array>
#include <cstddef>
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

// An edited text as the pieces it is made of: the text it came from with one range replaced. An
// editor that changes one value of a large file hands it to the file layer, which writes the
// pieces where they lie instead of a joined copy of the whole text. The unchanged pieces view
// the old text, which must outlive the splice.
class Splice {
 public:
  // A text made anew, as one piece.
  explicit Splice(std::string text) : with_(std::move(text)) {}
  // `before` with bytes [from, to) replaced by `with`.
  Splice(std::string_view before, std::size_t from, std::size_t to, std::string with)
      : head_(before.substr(0, from)), with_(std::move(with)), tail_(before.substr(to)) {}

  std::array<std::string_view, 3> Pieces() const { return {head_, with_, tail_}; }
  std::string Text() const;
  // Whether the text ends with a line feed.
  bool EndsWithLF() const;

 private:
  friend Splice KeepCRLF(Splice next, std::string_view before);
  std::string_view head_;
  std::string with_;
  std::string_view tail_;
};

// KeepCRLF for a splice: the same text, and the unchanged pieces stay where they are.
Splice KeepCRLF(Splice next, std::string_view before);

}  // namespace quorvex::edit
