// Looking a value up by path in JSON text without decoding it: the editors locate bytes with
// it, and the readers take single values from a file's plain-JSON view.
//
// A path is dotted member names; a backslash makes the next character (a "." or a backslash
// too) part of the name; a segment of digits also picks that element of an array. The lookup
// is lenient and never fails: text that is not JSON just finds nothing, or what it can.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/scan.h"
#include "json/skip.h"

namespace quorvex::json {

enum class Type { kNull, kFalse, kTrue, kNumber, kString, kObject, kArray };

struct Found {
  Type type;
  std::string_view raw;  // the value's bytes, quotes and brackets included
  std::size_t offset;    // of its first byte in the queried text

  std::size_t end() const { return offset + raw.size(); }
  // The value as text: a string's content, "true" or "false", "" for null, an integer's digits
  // or another number in plain decimal, an object's or array's JSON text.
  std::string Text() const;
};

// The segments of a dotted path; they keep their backslashes.
std::vector<std::string_view> SplitPath(std::string_view path);
// `path` up to the end of `segment`, one of the views SplitPath gives of it.
std::string_view PathUpTo(std::string_view path, std::string_view segment);
// A segment as a member name: each backslash before a character is dropped and the character
// taken literally; a backslash at the very end stays.
std::string UnescapeKey(std::string_view segment);

// Member names compare as the decoder reads them (an invalid UTF-8 byte as U+FFFD), so a path
// finds the member that a decoded value would show under that name.
std::optional<Found> Query(std::string_view json, std::string_view path);

// Where a member on the way to `path` shares its name with a later member of the same object
// (the path's first segments up to that member: their count), which Query passes over for the
// first while a decoder keeps the last. None when every member on the way is the only one of its
// name, as far as the path leads.
std::optional<std::size_t> RepeatedOnPath(std::string_view json, std::string_view path);

// What Query and RepeatedOnPath tell of the prefixes of a path.
struct PathWalk {
  std::size_t depth = 0;                // the most segments that Query finds a value for
  std::optional<Found> value;           // that value; none when the first segment finds none
  std::optional<std::size_t> repeated;  // RepeatedOnPath
};

// PathWalk for `path` in one scan of `json` that validates it as Valid does: none when it is not
// JSON. An editor that checks a large file and then looks up a path in it reads it once. With
// kJSONC, a JSONC text walks as its plain view would, and needs no view made.
std::optional<PathWalk> ValidWalk(std::string_view json, std::string_view path,
                                  Grammar grammar = Grammar::kJSON);

// The elements of a found array, with their offsets in the same text.
std::vector<Found> Elements(std::string_view json, const Found& array);

}  // namespace quorvex::json
