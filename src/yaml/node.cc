/*
 * Builds nodes in memory, finds mapping values by key, and maps byte offsets in source text to
 * lines. Source records each line's start and, for each fixed-size block of text, the line holding
 * the block's first byte. LineOf then only walks forward from that line rather than searching.
 * NextLineStart and LineEnd build on LineOf.
 */
#include "yaml/node.h"

#include <algorithm>

#include "yaml/layout.h"

namespace quorvex::yaml {

Node::Node() = default;
Node::~Node() = default;
Node::Node(Node&&) noexcept = default;
Node& Node::operator=(Node&&) noexcept = default;

std::unique_ptr<Node> Node::Scalar(std::string_view tag, std::string_view value, unsigned style) {
  auto node = std::make_unique<Node>();
  node->kind = Kind::kScalar;
  node->tag = tag;
  node->value = value;
  node->style = style;
  return node;
}

std::unique_ptr<Node> Node::Mapping(unsigned style) {
  auto node = std::make_unique<Node>();
  node->kind = Kind::kMapping;
  node->tag = kMapTag;
  node->style = style;
  return node;
}

std::unique_ptr<Node> Node::Sequence(unsigned style) {
  auto node = std::make_unique<Node>();
  node->kind = Kind::kSequence;
  node->tag = kSeqTag;
  node->style = style;
  return node;
}

std::unique_ptr<Node> Node::Document(std::unique_ptr<Node> root) {
  auto node = std::make_unique<Node>();
  node->kind = Kind::kDocument;
  node->content.push_back(std::move(root));
  return node;
}

std::size_t Node::KeyIndex(std::string_view key) const {
  if (kind != Kind::kMapping) return npos;
  // Keys sit at even indices, each followed by its value; the i + 1 bound skips a final key that
  // has no value.
  for (std::size_t i = 0; i + 1 < content.size(); i += 2) {
    if (content[i]->value == key) return i;
  }
  return npos;
}

Node* Node::Get(std::string_view key) {
  std::size_t i = KeyIndex(key);
  return i == npos ? nullptr : content[i + 1].get();
}

const Node* Node::Get(std::string_view key) const {
  std::size_t i = KeyIndex(key);
  return i == npos ? nullptr : content[i + 1].get();
}

namespace detail {

Source::Source(std::string_view input) : text(input) {
  lineStarts.push_back(0);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A CRLF pair counts as one break: i moves onto the LF, so "a\r\nb" records line starts 0 and
    // 3.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    if (c == '\n' || c == '\r') lineStarts.push_back(i + 1);
  }
  // With more lines than uint32 holds, blockLines stays empty and every LineOf call falls back to
  // binary search.
  if (lineStarts.size() > UINT32_MAX) return;
  blockLines.resize((text.size() >> kBlockBits) + 1);
  std::size_t line = 0;
  for (std::size_t b = 0; b < blockLines.size(); ++b) {
    const std::size_t start = b << kBlockBits;
    while (line + 1 < lineStarts.size() && lineStarts[line + 1] <= start) ++line;
    blockLines[b] = static_cast<std::uint32_t>(line);
  }
}

std::size_t Source::LineOf(std::size_t offset) const {
  const std::size_t block = offset >> kBlockBits;
  // Offsets past the block table use binary search: the last line start at or before offset.
  if (block >= blockLines.size()) {
    auto it = std::upper_bound(lineStarts.begin(), lineStarts.end(), offset);
    return static_cast<std::size_t>(it - lineStarts.begin()) - 1;
  }
  std::size_t line = blockLines[block];
  while (line + 1 < lineStarts.size() && lineStarts[line + 1] <= offset) ++line;
  return line;
}

std::size_t Source::NextLineStart(std::size_t offset) const {
  std::size_t line = LineOf(offset);
  return line + 1 < lineStarts.size() ? lineStarts[line + 1] : text.size();
}

std::size_t Source::LineEnd(std::size_t offset) const {
  std::size_t next = NextLineStart(offset);
  // A final line with no break ends at the text's end.
  if (next == text.size() && (next == 0 || (text[next - 1] != '\n' && text[next - 1] != '\r'))) {
    return next;
  }
  std::size_t end = next;
  if (end > 0 && text[end - 1] == '\n') --end;
  if (end > 0 && text[end - 1] == '\r') --end;
  // The max keeps end on the offset's own line: for "a\n" at offset 2, stripping gives 1 but the
  // line starts at 2.
  return std::max(end, lineStarts[LineOf(offset)]);
}

}  // namespace detail
}  // namespace quorvex::yaml
