// A quick reading of the shape most configuration files have: one block mapping at the top,
// block mappings and sequences below it, keys and values on one line each (plain, quoted, flow
// sequences, aliases) and literal or folded blocks. It reads such a text many times faster than
// the full reader, building nothing, and says where each top-level entry lies.
//
// It answers only where it is sure: for a text it takes, the full reader and the decoder read
// the text without error, as a single document whose top node is a block mapping with exactly
// these entries. Anything else (tags, multi-line plain or quoted scalars, complex keys, merge
// keys, flow mappings with entries, tabs, document markers, ...) gets no answer, and the caller
// reads the text in full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::yaml {

// An entry views the surveyed text, or its survey's own names.
struct TopEntry {
  std::string_view name;  // the key as the decoder names it ("31" for 0x1F)
  std::string_view key;   // the key's text, by which the editors find it ("0x1F")
  // The entry's lines: from the start of its key's line (the text's start for the first entry)
  // to the start of the next entry's key line, or the text's end. Comments and blank lines
  // before a key belong to the entry above it.
  std::size_t start = 0;
  std::size_t end = 0;
  // The values the text reads as before the entry's (the next entry's are those after it), as
  // Survey counts them, and how many of them came through aliases.
  std::uint32_t valuesBefore = 0;
  std::uint32_t throughAliasesBefore = 0;
  // No anchor and no alias stands in the entry's lines: what it reads as depends on its own
  // lines alone, and nothing else in the text depends on them.
  bool standsAlone = true;
};

struct Survey {
  std::vector<TopEntry> entries;
  std::size_t lineFeeds = 0;      // line breaks that are a line feed alone
  std::size_t crlfs = 0;          // line breaks that are CR LF
  std::deque<std::string> names;  // key names that are not the key's text, which entries view
  // The values the text reads as, as the decoder counts them against its alias limits, and how
  // many of them come through aliases.
  std::size_t values = 0;
  std::size_t throughAliases = 0;
};

// The top-level entries of `text` (no byte-order mark), or none when the quick reading cannot
// be sure of them. An empty answer never means an error: the full reader has the verdict. The
// entries view `text`, which the caller keeps while it reads them. `entries`, the number of
// entries the caller expects (a surveyed text's after an edit), only lets the survey make its
// lists at their size.
std::optional<Survey> SurveyMapping(std::string_view text, std::size_t entries = 0);

// An entry rewritten so that it reads as `grown` more values (fewer when negative).
struct GrownEntry {
  std::size_t index = 0;
  std::ptrdiff_t grown = 0;
};

// Whether the surveyed text, with the entries `grown` (in the text's order, each standing alone
// before and after) rewritten, still keeps within the decoder's limits everywhere: where aliases
// repeat many values, fewer values around them may take the text past the share allowed. The
// rest of the rewritten text is the caller's to show.
bool CountsStillHold(const Survey& survey, std::span<const GrownEntry> grown);

}  // namespace quorvex::yaml
