/*
 * Builds the preview's line difference of one file. Both contents are masked first, so no secret
 * reaches a Line, and lines that differ only in a secret compare equal. The masked texts are split
 * into lines without CR or one final newline. The common head and tail are matched directly, and
 * the middle goes through a longest-common-subsequence table, or above kMaxDiffCells becomes all
 * removals then all additions. Collapse then replaces unchanged runs beyond the context with
 * kSkipped counts.
 */
#include "plan/diff.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>

namespace quorvex::plan {
namespace {

// Replaces each secret of at least kMinSecretLength bytes in turn, with later secrets searched in
// text already masked. The search resumes after each match, so matches never overlap: with secret
// 12345678, token = 12345678 # 12345678 becomes token = ******** # ********.
std::string Mask(std::string_view content, const std::vector<std::string>& secrets) {
  std::string out(content);
  for (const std::string& secret : secrets) {
    if (secret.size() < kMinSecretLength) continue;
    std::string masked;
    std::size_t from = 0;
    for (std::size_t at; (at = out.find(secret, from)) != std::string::npos;
         from = at + secret.size()) {
      masked.append(out, from, at - from).append(kMask);
    }
    // No match leaves from at zero, so out is kept without building a copy; a match at the very
    // start still moves from past it.
    if (from == 0) continue;
    masked.append(out, from);
    out = std::move(masked);
  }
  return out;
}

// The lines of `content` without line ends; one final "\n" ends the last line rather than
// starting an empty one.
std::vector<std::string_view> SplitLines(std::string_view content) {
  std::vector<std::string_view> lines;
  if (content.empty()) return lines;
  // Only one final newline is dropped: a\n\n gives a and an empty line, and \n alone gives one
  // empty line.
  if (content.back() == '\n') content.remove_suffix(1);
  for (;;) {
    const std::size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    // Dropping the CR makes CRLF and LF lines compare equal.
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    content.remove_prefix(end + 1);
  }
  return lines;
}

void Emit(std::vector<Line>& out, std::string_view kind, std::string_view text) {
  out.push_back(Line{std::string(kind), std::string(text)});
}

// The longest-common-subsequence difference of the middles. Lines are replaced by small ids
// first, so that the table compares integers; every count fits 16 bits because the table is
// only built while a × b ≤ kMaxDiffCells, which keeps min(a, b) at 2000 or less.
void DiffMiddle(std::span<const std::string_view> a, std::span<const std::string_view> b,
                std::vector<Line>& out) {
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  // For example, 2001 by 2000 lines is 4,002,000 cells, over the limit, while 2000 by 2000 is
  // exactly at it and still gets the table.
  if (n * m > kMaxDiffCells) {
    for (auto line : a) Emit(out, kRemoved, line);
    for (auto line : b) Emit(out, kAdded, line);
    return;
  }
  std::unordered_map<std::string_view, std::uint32_t> ids;
  auto idsOf = [&ids](std::span<const std::string_view> lines) {
    std::vector<std::uint32_t> out;
    out.reserve(lines.size());
    // One map serves both sides, so equal texts in old and new get the same id; the size is read
    // before insertion, so each new text takes the next id.
    for (auto line : lines) out.push_back(ids.try_emplace(line, ids.size()).first->second);
    return out;
  };
  const std::vector<std::uint32_t> x = idsOf(a);
  const std::vector<std::uint32_t> y = idsOf(b);

  // table[i * width + j] is the length of the longest common subsequence of x[i..] and y[j..].
  // Only the last row and column need zeros; every other cell is written before it is read.
  const std::size_t width = m + 1;
  std::unique_ptr<std::uint16_t[]> table(new std::uint16_t[(n + 1) * width]);
  std::fill_n(&table[n * width], width, std::uint16_t{0});
  for (std::size_t i = n; i-- > 0;) {
    std::uint16_t* row = &table[i * width];
    const std::uint16_t* below = row + width;
    const std::uint32_t line = x[i];
    std::uint16_t right = 0;
    row[m] = 0;
    for (std::size_t j = m; j-- > 0;) {
      // right holds row[j + 1], the cell just computed, so the max chooses between dropping the
      // new line and dropping the old one (below).
      right =
          line == y[j] ? static_cast<std::uint16_t>(below[j + 1] + 1) : std::max(below[j], right);
      row[j] = right;
    }
  }
  auto at = [&](std::size_t i, std::size_t j) { return table[i * width + j]; };
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < n || j < m) {
    // Equal lines are taken as unchanged; otherwise the step that leaves the longer remaining
    // common subsequence is chosen.
    if (i < n && j < m && x[i] == y[j]) {
      Emit(out, kSame, a[i++]);
      ++j;
    } else if (i == n) {
      Emit(out, kAdded, b[j++]);
    } else if (j == m) {
      Emit(out, kRemoved, a[i++]);
    } else if (at(i, j + 1) > at(i + 1, j)) {
      Emit(out, kAdded, b[j++]);
    } else {
      // On a tie the removal comes first.
      Emit(out, kRemoved, a[i++]);
    }
  }
}

std::vector<Line> Collapse(std::vector<Line> lines, int context) {
  // A negative context counts as zero, keeping only changed lines.
  const std::size_t c = static_cast<std::size_t>(std::max(context, 0));
  std::vector<bool> keep(lines.size(), false);
  // Marks every line within c of a change. With context 2 and changes at positions 5 and 6 of 12
  // lines, positions 3 through 8 are kept and two runs of three are skipped.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].Kind == kSame) continue;
    const std::size_t from = i > c ? i - c : 0;
    const std::size_t to = std::min(lines.size() - 1, i + c);
    std::fill(keep.begin() + static_cast<std::ptrdiff_t>(from),
              keep.begin() + static_cast<std::ptrdiff_t>(to) + 1, true);
  }
  std::vector<Line> out;
  std::size_t skipped = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!keep[i]) {
      ++skipped;
      continue;
    }
    // Each run of unkept lines becomes one kSkipped line whose text is its count.
    if (skipped > 0) Emit(out, kSkipped, std::to_string(skipped));
    skipped = 0;
    out.push_back(std::move(lines[i]));
  }
  if (skipped > 0) Emit(out, kSkipped, std::to_string(skipped));
  return out;
}

}  // namespace

std::vector<Line> Diff(std::string_view oldContent, std::string_view newContent,
                       const std::vector<std::string>& secrets, int context) {
  const std::string oldMasked = Mask(oldContent, secrets);
  const std::string newMasked = Mask(newContent, secrets);
  const std::vector<std::string_view> a = SplitLines(oldMasked);
  const std::vector<std::string_view> b = SplitLines(newMasked);

  std::size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  std::size_t tail = 0;
  // The tail is bounded by what the head left, so the two never overlap: old x against new x, x
  // gives head 1, tail 0 and a middle of one added line.
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) {
    ++tail;
  }

  std::vector<Line> lines;
  lines.reserve(std::max(a.size(), b.size()));
  for (std::size_t i = 0; i < head; ++i) Emit(lines, kSame, a[i]);
  DiffMiddle(std::span(a).subspan(head, a.size() - head - tail),
             std::span(b).subspan(head, b.size() - head - tail), lines);
  for (std::size_t i = a.size() - tail; i < a.size(); ++i) Emit(lines, kSame, a[i]);
  return Collapse(std::move(lines), context);
}

}  // namespace quorvex::plan
