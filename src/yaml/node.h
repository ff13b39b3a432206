// The YAML node tree that the editors change: every node keeps its kind, style, tag, anchor,
// comments and source position, so that a file can be written back with its layout.
//
// Fields are plain data, to be read and changed directly. A node parsed from text also
// remembers what it was and where it stood; the emitter writes the source bytes again for
// every part whose nodes still equal what was parsed, and lays out anew only what changed.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::yaml {

enum class Kind { kDocument, kSequence, kMapping, kScalar, kAlias };

// How a node is written. A scalar has at most one of the quoted and block styles (none means
// plain); a collection is block unless kFlowStyle is set; kTaggedStyle writes the tag out.
enum Style : unsigned {
  kTaggedStyle = 1u << 0,
  kDoubleQuotedStyle = 1u << 1,
  kSingleQuotedStyle = 1u << 2,
  kLiteralStyle = 1u << 3,
  kFoldedStyle = 1u << 4,
  kFlowStyle = 1u << 5,
};

// Tags of the standard types in their short form; a local tag stays as written ("!foo"), any
// other as its full name.
inline constexpr std::string_view kStrTag = "!!str";
inline constexpr std::string_view kIntTag = "!!int";
inline constexpr std::string_view kFloatTag = "!!float";
inline constexpr std::string_view kBoolTag = "!!bool";
inline constexpr std::string_view kNullTag = "!!null";
inline constexpr std::string_view kMapTag = "!!map";
inline constexpr std::string_view kSeqTag = "!!seq";
inline constexpr std::string_view kMergeTag = "!!merge";

namespace detail {
struct Origin;
struct Source;
struct Access;
}  // namespace detail

struct Node {
  Kind kind = Kind::kScalar;
  unsigned style = 0;
  // The resolved tag in short form; empty lets the emitter write a scalar plain when it can.
  std::string tag;
  // A scalar's text (escapes resolved); an alias's anchor name.
  std::string value;
  std::string anchor;
  // The node an alias refers to, when parsed; not owned.
  const Node* alias = nullptr;
  // A document's one root; a sequence's items; a mapping's keys and values, alternating.
  std::vector<std::unique_ptr<Node>> content;
  // Comment lines with their "#", joined by "\n"; an empty line stands for a blank line.
  // Head: the lines above the node (for a mapping entry, on its key). Line: the comment at the
  // end of the node's line. Foot: the lines below it (for a mapping entry, on its value).
  std::string headComment;
  std::string lineComment;
  std::string footComment;
  // Where the node's text began: line and column from 1 (characters), and byte offset; line 0
  // for a node made in memory.
  int line = 0;
  int column = 0;
  std::size_t offset = 0;

  Node();
  ~Node();
  Node(Node&&) noexcept;
  Node& operator=(Node&&) noexcept;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  static std::unique_ptr<Node> Scalar(std::string_view tag, std::string_view value,
                                      unsigned style = 0);
  static std::unique_ptr<Node> Mapping(unsigned style = 0);
  static std::unique_ptr<Node> Sequence(unsigned style = 0);
  static std::unique_ptr<Node> Document(std::unique_ptr<Node> root);

  // Mappings: the index in `content` of the first key whose text equals `key`, or npos.
  std::size_t KeyIndex(std::string_view key) const;
  // Mappings: the value of the first key whose text equals `key`; nullptr when there is none
  // or this is not a mapping.
  Node* Get(std::string_view key);
  const Node* Get(std::string_view key) const;

 private:
  friend struct detail::Access;
  std::shared_ptr<const detail::Origin> origin_;
};

inline constexpr std::size_t npos = static_cast<std::size_t>(-1);

// A parsed text: its documents in order. Documents may be changed, added or dropped; the text
// they came from stays with the stream for writing it back.
class Stream {
 public:
  std::vector<std::unique_ptr<Node>> documents;

 private:
  friend struct detail::Access;
  std::shared_ptr<const detail::Source> source_;
};

}  // namespace quorvex::yaml
