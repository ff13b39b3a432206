// Line differences of one file for the preview, with secrets masked and long unchanged runs
// collapsed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvex::plan {

// The kinds of a difference line.
inline constexpr std::string_view kSame = " ";
inline constexpr std::string_view kRemoved = "-";
inline constexpr std::string_view kAdded = "+";
// U+2026: a run of unchanged lines left out; the line's text is their number.
inline constexpr std::string_view kSkipped = "\xE2\x80\xA6";

// What the masking puts in place of a secret.
inline constexpr std::string_view kMask = "********";
// Secrets shorter than this stay visible: masking every short value would hide ordinary words.
inline constexpr std::size_t kMinSecretLength = 8;
// Beyond this many comparison cells (old middle lines times new ones) the difference shows all
// old lines removed and all new ones added instead of using quadratic memory.
inline constexpr std::size_t kMaxDiffCells = 4'000'000;

struct Line {
  std::string Kind;
  // The line without its line end, masked; for kSkipped the number of lines left out.
  std::string Text;

  bool operator==(const Line&) const = default;
};

// The lines of old against new content, keeping `context` unchanged lines around each change.
// A change of the final newline alone, or of CRLF against LF, shows no change.
std::vector<Line> Diff(std::string_view oldContent, std::string_view newContent,
                       const std::vector<std::string>& secrets, int context);

}  // namespace quorvex::plan
