// What a parsed node remembers of its source: a snapshot of its fields, to tell later whether
// it changed, and the byte ranges of its text and of the entries of a block collection, to
// write unchanged parts again byte for byte. Shared by the parser and the emitter only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "yaml/node.h"

namespace quorvex::yaml::detail {

// The parsed text with its line table. Line breaks are "\n", "\r\n" and a lone "\r", as the
// YAML reader counts them.
struct Source {
  std::string text;
  std::vector<std::size_t> lineStarts;
  // The line of every 64th byte: the layout asks for the line of an offset many times per
  // node, and from there the answer lies a line or two on instead of a search away.
  static constexpr std::size_t kBlockBits = 6;
  std::vector<std::uint32_t> blockLines;
  std::size_t origins = 0;  // how many nodes the parse made, numbered from 0
  // A block scalar that ends the text without a final line break and whose value ends in none
  // either: where its header takes a strip indicator ("-", or in place of a keep "+") so that
  // a line break written after it leaves the value as it is.
  std::size_t finalStrip = npos;

  explicit Source(std::string_view input);
  std::size_t LineOf(std::size_t offset) const;  // from 0
  // Offsets and lines come from a reader's marks and from arithmetic on them: past the end,
  // they stand for the text's end, so that a malformed text cannot make an index run out.
  std::size_t LineStart(std::size_t line) const {
    return line < lineStarts.size() ? lineStarts[line] : text.size();
  }
  // The offset just past the line break that ends the line of `offset`, or the text's end.
  std::size_t NextLineStart(std::size_t offset) const;
  // The offset of the line break (or text end) that ends the line of `offset`.
  std::size_t LineEnd(std::size_t offset) const;
  int ColumnOf(std::size_t offset) const {
    return static_cast<int>(offset - lineStarts[LineOf(offset)]);
  }
  bool AtLineStart(std::size_t offset) const { return lineStarts[LineOf(offset)] == offset; }
  std::string_view Slice(std::size_t from, std::size_t to) const {
    from = std::min(from, text.size());
    return std::string_view(text).substr(from, std::max(std::min(to, text.size()), from) - from);
  }
};

// One entry of a block collection (a key and its value, or an item), or the root of a document.
// Its chunk [chunkStart, chunkEnd) holds, in order: blank lines up to headStart, the head comment
// lines and the indentation up to bodyStart, the key (up to keyEnd) or the "-" (keyEnd just past
// it), the value [valueStart, valueEnd), the rest of the value's last line with its line comment
// and line break up to tailEnd, and the foot comment lines up to chunkEnd. The chunks of a
// collection's entries follow each other without a gap.
struct EntryLayout {
  const struct Origin* key = nullptr;
  const struct Origin* value = nullptr;
  std::size_t chunkStart = 0;
  std::size_t headStart = 0;
  std::size_t bodyStart = 0;
  std::size_t keyEnd = 0;
  std::size_t valueStart = 0;
  std::size_t valueEnd = 0;
  std::size_t commentStart = npos;  // the line comment after an inline value
  std::size_t tailEnd = 0;
  std::size_t chunkEnd = 0;
  std::size_t nestedStart = npos;  // a block collection value: where its first chunk begins
  int column = 0;                  // of bodyStart, in bytes
  bool midLine = false;            // the chunk starts inside a line ("- key: value")
};

struct DocumentLayout;

struct Origin {
  const Source* source = nullptr;  // kept alive with the origin (see Arena)
  std::size_t index = 0;           // among the origins of the parse

  // The node as parsed. Its text and properties are kept as hashes, which are enough to tell
  // a change (a collision would leave one text unwritten, which the editors' check of the
  // written file catches).
  Kind kind = Kind::kScalar;
  unsigned style = 0;
  std::size_t props = 0;      // PropsHash of tag and anchor
  std::size_t valueHash = 0;  // of the text (a scalar's, an alias's name), with its size
  std::size_t valueSize = 0;
  // The comments as parsed, kept by the arena (most nodes have none).
  std::string_view headComment;
  std::string_view lineComment;
  std::string_view footComment;
  std::size_t contentSize = 0;
  // Where the node stood in its parent's content.
  const Origin* container = nullptr;
  std::size_t position = 0;

  // The node's own text: properties, content, for a block collection up to the end of its
  // last chunk.
  std::size_t start = 0;
  std::size_t end = 0;
  int indent = 0;          // column of the block entry that holds the node
  bool inFlow = false;     // parsed inside a flow collection
  bool multiLine = false;  // the text spans lines

  // Block collections: the column of the entries, and their layout in order.
  int column = 0;
  std::vector<EntryLayout> entries;
  // A key or an item: the collection whose entry it began, and which one.
  const Origin* parent = nullptr;
  std::size_t entryIndex = npos;

  // Documents only.
  std::unique_ptr<DocumentLayout> document;
};

// A document's range in the stream and the layout of its root as an entry.
struct DocumentLayout {
  std::size_t docStart = 0;
  std::size_t docEnd = 0;
  EntryLayout root;
};

// The origins of one parse, which refer to each other and to the text: every node of the parse
// shares ownership of the whole, so it lives until the last of them is gone.
struct Arena {
  // Origins in chunks that never move: a deque would give each origin, larger than its block,
  // an allocation of its own.
  class Origins {
   public:
    Origin& emplace_back() {
      if (used_ == kChunk || chunks_.empty()) {
        chunks_.push_back(std::make_unique<Origin[]>(kChunk));
        used_ = 0;
      }
      return chunks_.back()[used_++];
    }

   private:
    static constexpr std::size_t kChunk = 64;
    std::vector<std::unique_ptr<Origin[]>> chunks_;
    std::size_t used_ = 0;
  };

  std::shared_ptr<const Source> source;
  Origins origins;
  std::deque<std::string> comments;  // what the origins' comments view; a deque never moves them

  std::string_view Keep(std::string_view comment) {
    return comment.empty() ? std::string_view() : comments.emplace_back(comment);
  }
};

inline std::size_t TextHash(std::string_view text) { return std::hash<std::string_view>()(text); }
inline std::size_t PropsHash(std::string_view tag, std::string_view anchor) {
  return TextHash(tag) * 31 + TextHash(anchor);
}

struct Access {
  static const std::shared_ptr<const Origin>& OriginOf(const Node& node) { return node.origin_; }
  static void SetOrigin(Node& node, std::shared_ptr<const Origin> origin) {
    node.origin_ = std::move(origin);
  }
  static const std::shared_ptr<const Source>& SourceOf(const Stream& stream) {
    return stream.source_;
  }
  static void SetSource(Stream& stream, std::shared_ptr<const Source> source) {
    stream.source_ = std::move(source);
  }
};

}  // namespace quorvex::yaml::detail
