// What a plain (unquoted) scalar means. Reading follows the YAML 1.2 core schema; writing
// quotes any text that a YAML 1.1 reader would also take for something other than text, since
// some clients read their files with such readers.
#pragma once

#include <string_view>

#include "core/strings.h"

namespace quorvex::yaml {

// Whether a plain scalar that starts with `first` may read as other than text: every null,
// boolean, number and the merge key starts with one of these; most text does not.
inline bool MayReadAsNonText(char first) {
  // A table: the quick survey asks this of every key and value of a large file.
  static constexpr core::ByteSet kFirsts("~nNtTfF<0123456789+-.");
  return kFirsts(first);
}

// The tag of a plain scalar under the YAML 1.2 core schema: null, bool, int, float or str; and
// merge for "<<", the merge key that YAML 1.1 readers (and most others) apply.
std::string_view ResolvePlain(std::string_view text);

// True when the text, written plain, would read as anything but a string under YAML 1.2 or
// YAML 1.1 (booleans such as yes and off, nulls, numbers in any base, sexagesimal numbers,
// dates, the merge key "<<").
bool ReadsAsNonString(std::string_view text);

}  // namespace quorvex::yaml
