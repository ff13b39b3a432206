// The preview's difference on any pair of texts: the kept and removed lines are the old text's,
// the kept and added ones the new text's, and no secret shows.
#include "fuzz/target.h"
#include "plan/diff.h"

namespace {

// The lines as the preview shows them: without their line ends.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace

QUORVEX_FUZZ_TARGET(plan_diff) {
  using namespace quorvex;
  fuzz::Input in(input);
  int context = in.Byte() % 4;
  std::string secret(in.Line(32));
  std::string_view rest = in.Rest();
  std::size_t split = rest.find('\0');
  std::string_view before = rest.substr(0, split);
  std::string_view after = split == std::string_view::npos ? "" : rest.substr(split + 1);
  std::vector<std::string> secrets;
  if (secret.size() >= plan::kMinSecretLength) secrets.push_back(secret);
  auto diff = plan::Diff(before, after, secrets, context);
  bool masking = !secrets.empty() && (before.find(secret) != std::string_view::npos ||
                                      after.find(secret) != std::string_view::npos);
  if (masking) {
    // A secret holding the mask's character may form again from a mask and the bytes beside it
    // ("***" and what follows); keys are never written so.
    const bool reforms = secret.find(plan::kMask.front()) != std::string::npos;
    for (const plan::Line& line : diff) {
      if (!reforms && line.Kind != plan::kSkipped && line.Text.find(secret) != std::string::npos) {
        return "a secret shows in the difference";
      }
    }
    return std::nullopt;  // masked lines no longer compare with the texts
  }
  std::vector<std::string> oldLines = Lines(before);
  std::vector<std::string> newLines = Lines(after);
  std::size_t o = 0;
  std::size_t n = 0;
  for (const plan::Line& line : diff) {
    if (line.Kind == plan::kSkipped) {
      std::size_t count = std::stoul(line.Text);
      o += count;
      n += count;
      continue;
    }
    bool fromOld = line.Kind != plan::kAdded;
    bool fromNew = line.Kind != plan::kRemoved;
    if (fromOld && (o >= oldLines.size() || oldLines[o++] != line.Text)) {
      return "a line that is not the old text's";
    }
    if (fromNew && (n >= newLines.size() || newLines[n++] != line.Text)) {
      return "a line that is not the new text's";
    }
  }
  return std::nullopt;
}
