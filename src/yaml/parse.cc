#include "yaml/parse.h"

#include <yaml.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/format.h"
#include "yaml/layout.h"
#include "yaml/resolve.h"

namespace quorvex::yaml {

const core::Error ErrSyntax("invalid YAML");
const core::Error ErrTooDeep("YAML nested too deeply");

namespace {

using detail::EntryLayout;
using detail::Origin;
using detail::Source;

constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";

std::string ShortTag(std::string_view tag) {
  if (tag.starts_with(kCoreTagPrefix)) return "!!" + std::string(tag.substr(kCoreTagPrefix.size()));
  return std::string(tag);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsBlockCollection(const Node& node) {
  return (node.kind == Kind::kMapping || node.kind == Kind::kSequence) &&
         (node.style & kFlowStyle) == 0;
}
bool IsFlowCollection(const Node& node) {
  return (node.kind == Kind::kMapping || node.kind == Kind::kSequence) &&
         (node.style & kFlowStyle) != 0;
}
bool IsBlockScalar(const Node& node) {
  return node.kind == Kind::kScalar && (node.style & (kLiteralStyle | kFoldedStyle)) != 0;
}

struct ParserHandle {
  yaml_parser_t parser;
  ParserHandle() { yaml_parser_initialize(&parser); }
  ~ParserHandle() { yaml_parser_delete(&parser); }
  ParserHandle(const ParserHandle&) = delete;
  ParserHandle& operator=(const ParserHandle&) = delete;
};

struct EventHandle {
  yaml_event_t event{};
  bool live = false;
  void Reset() {
    if (live) yaml_event_delete(&event);
    live = false;
  }
  ~EventHandle() { Reset(); }
};

// The text of a scalar or an alias, where "#" starts no comment; a literal or folded scalar's
// header line (from its indicator) is scanned all the same, since it may end in one.
struct Opaque {
  std::size_t start;
  std::size_t end;
  std::size_t header;  // the "|" or ">" of a block scalar, else npos
};

// A comment found in the text: "#" to the end of its line.
struct Comment {
  std::size_t start;
  std::size_t end;
  std::size_t line;
  int column;
  bool fullLine;  // nothing but blanks before it on its line
};

// The tree of one parse, built from the reader's events.
class Composer {
 public:
  Composer(std::string_view text, const ParseOptions& options)
      : source_(std::make_shared<Source>(text)), options_(options) {
    MapCharacters();
    yaml_parser_set_input_string(&handle_.parser,
                                 reinterpret_cast<const unsigned char*>(source_->text.data()),
                                 source_->text.size());
    yaml_parser_set_encoding(&handle_.parser, YAML_UTF8_ENCODING);
  }

  core::Result<Stream> Run();

  // What the layout pass needs of the composition.
  struct Made {
    Node* node;
    Origin* origin;
  };
  struct DocumentMarks {
    Node* document;
    std::size_t startMarkerEnd;  // past "---", or npos for an implicit start
    std::size_t endMarker;       // where "..." begins, or npos
  };

 private:
  core::Status Next();
  core::Error SyntaxError() const;
  std::size_t Byte(const yaml_mark_t& mark) const {
    return charToByte_.empty() ? mark.index : charToByte_[mark.index];
  }
  Origin& Track(Node& node, const yaml_mark_t& start);
  core::Result<std::unique_ptr<Node>> ComposeNode(int depth, bool inFlow);
  core::Result<std::unique_ptr<Node>> ComposeScalar(bool inFlow);
  core::Result<std::unique_ptr<Node>> ComposeAlias();
  core::Result<std::unique_ptr<Node>> ComposeCollection(int depth, bool inFlow);
  void Anchor(const yaml_char_t* anchor, Node& node);
  std::size_t BlockScalarEnd(std::size_t header, std::size_t rawEnd, std::string_view value) const;
  void MapCharacters();

  std::shared_ptr<Source> source_;
  ParseOptions options_;
  ParserHandle handle_;
  EventHandle event_;
  // The reader counts characters; non-ASCII text needs the byte offset of each.
  std::vector<std::uint32_t> charToByte_;
  std::unordered_map<std::string, const Node*> anchors_;
  std::vector<const Node*> open_;

 public:
  // Origins refer to each other (a collection to its entries' keys and values), so they live
  // together until the last node of the parse is gone.
  std::shared_ptr<std::deque<Origin>> arena = std::make_shared<std::deque<Origin>>();
  std::vector<Made> made;
  std::vector<DocumentMarks> documents;
  std::vector<Opaque> opaque;  // in text order
};

void Composer::MapCharacters() {
  const std::string& text = source_->text;
  bool ascii = std::all_of(text.begin(), text.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return;
  charToByte_.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      charToByte_.push_back(static_cast<std::uint32_t>(i));
    }
  }
  charToByte_.push_back(static_cast<std::uint32_t>(text.size()));
}

core::Error Composer::SyntaxError() const {
  const yaml_parser_t& p = handle_.parser;
  std::string problem = p.problem ? p.problem : "malformed text";
  if (p.context) problem = std::string(p.context) + ": " + problem;
  return core::Error::Wrap(core::Sprintf("line %d, column %d: %s", p.problem_mark.line + 1,
                                         p.problem_mark.column + 1, problem),
                           {ErrSyntax});
}

core::Status Composer::Next() {
  event_.Reset();
  if (!yaml_parser_parse(&handle_.parser, &event_.event)) return std::unexpected(SyntaxError());
  event_.live = true;
  return core::Ok();
}

Origin& Composer::Track(Node& node, const yaml_mark_t& start) {
  node.line = static_cast<int>(start.line) + 1;
  node.column = static_cast<int>(start.column) + 1;
  node.offset = Byte(start);
  Origin& origin = arena->emplace_back();
  origin.source = source_;
  origin.start = node.offset;
  made.push_back({&node, &origin});
  return origin;
}

void Composer::Anchor(const yaml_char_t* anchor, Node& node) {
  if (!anchor) return;
  node.anchor = reinterpret_cast<const char*>(anchor);
  anchors_[node.anchor] = &node;
}

// The end of a literal or folded scalar's own text. The reader's mark lies past the trailing
// blank lines, which are text of the scalar only as far as its value holds them: lines of
// spaces deeper than the block's indentation, and with "|+" every line break.
std::size_t Composer::BlockScalarEnd(std::size_t header, std::size_t rawEnd,
                                     std::string_view value) const {
  const std::string& t = source_->text;
  std::size_t headerEnd = source_->LineEnd(header);
  bool keep = t.substr(header, headerEnd - header).find('+') != std::string::npos;
  std::size_t contentStart = std::min(source_->NextLineStart(header), rawEnd);
  std::size_t end = rawEnd;
  while (end > contentStart && IsSpace(t[end - 1])) --end;
  if (end == contentStart && contentStart == source_->text.size() && !source_->AtLineStart(end)) {
    return headerEnd;  // the header ends the text
  }
  std::size_t lastText = value.find_last_not_of(" \t\n");
  std::string_view trailing =
      lastText == std::string_view::npos ? value : value.substr(lastText + 1);
  std::size_t breaks = static_cast<std::size_t>(std::count(trailing.begin(), trailing.end(), '\n'));
  bool finalBreak = trailing.ends_with('\n');
  if (!keep && finalBreak) --breaks;
  if (end == contentStart && lastText == std::string_view::npos && !keep) {
    return std::max(end, header + 1);
  }
  for (std::size_t i = 0; i < breaks && end < rawEnd; ++i) end = source_->NextLineStart(end);
  if (!finalBreak || !keep) {
    while (end < rawEnd && IsBlank(t[end])) ++end;
  }
  return std::max(end, header + 1);
}

core::Result<std::unique_ptr<Node>> Composer::ComposeScalar(bool inFlow) {
  const auto& e = event_.event;
  const auto& s = e.data.scalar;
  auto node = std::make_unique<Node>();
  node->kind = Kind::kScalar;
  node->value.assign(reinterpret_cast<const char*>(s.value), s.length);
  switch (s.style) {
    case YAML_SINGLE_QUOTED_SCALAR_STYLE:
      node->style = kSingleQuotedStyle;
      break;
    case YAML_DOUBLE_QUOTED_SCALAR_STYLE:
      node->style = kDoubleQuotedStyle;
      break;
    case YAML_LITERAL_SCALAR_STYLE:
      node->style = kLiteralStyle;
      break;
    case YAML_FOLDED_SCALAR_STYLE:
      node->style = kFoldedStyle;
      break;
    default:
      break;
  }
  std::string_view tag = s.tag ? reinterpret_cast<const char*>(s.tag) : "";
  if (!tag.empty() && tag != "!") {
    node->tag = ShortTag(tag);
    node->style |= kTaggedStyle;
  } else if (tag == "!" || node->style != 0) {
    node->tag = kStrTag;
    if (tag == "!") node->style |= kTaggedStyle;
  } else {
    node->tag = ResolvePlain(node->value);
  }
  Anchor(s.anchor, *node);
  Origin& origin = Track(*node, e.start_mark);
  origin.inFlow = inFlow;
  std::size_t rawEnd = Byte(e.end_mark);
  std::size_t header = npos;
  origin.end = rawEnd;
  if (IsBlockScalar(*node)) {
    header = source_->text.find_first_of("|>", origin.start);
    origin.end = BlockScalarEnd(header, rawEnd, node->value);
  }
  opaque.push_back({origin.start, origin.end, header});
  return node;
}

core::Result<std::unique_ptr<Node>> Composer::ComposeAlias() {
  const auto& e = event_.event;
  auto node = std::make_unique<Node>();
  node->kind = Kind::kAlias;
  node->value = reinterpret_cast<const char*>(e.data.alias.anchor);
  Origin& origin = Track(*node, e.start_mark);
  origin.end = Byte(e.end_mark);
  opaque.push_back({origin.start, origin.end, npos});
  auto target = anchors_.find(node->value);
  if (target == anchors_.end()) {
    return std::unexpected(core::Error::Wrap(
        core::Sprintf("line %d: unknown anchor %q", node->line, node->value), {ErrSyntax}));
  }
  if (std::find(open_.begin(), open_.end(), target->second) != open_.end()) {
    return std::unexpected(
        core::Error::Wrap(core::Sprintf("line %d: the alias *%s lies inside the value it names",
                                        node->line, node->value),
                          {ErrSyntax}));
  }
  node->alias = target->second;
  return node;
}

core::Result<std::unique_ptr<Node>> Composer::ComposeCollection(int depth, bool inFlow) {
  if (depth > options_.maxDepth) {
    return std::unexpected(core::Errorf("line %d: %w beyond %d levels",
                                        event_.event.start_mark.line + 1, ErrTooDeep,
                                        options_.maxDepth));
  }
  const auto& e = event_.event;
  bool mapping = e.type == YAML_MAPPING_START_EVENT;
  auto node = mapping ? Node::Mapping() : Node::Sequence();
  const yaml_char_t* tag = mapping ? e.data.mapping_start.tag : e.data.sequence_start.tag;
  bool flow = mapping ? e.data.mapping_start.style == YAML_FLOW_MAPPING_STYLE
                      : e.data.sequence_start.style == YAML_FLOW_SEQUENCE_STYLE;
  if (flow) node->style |= kFlowStyle;
  if (tag && std::string_view(reinterpret_cast<const char*>(tag)) != "!") {
    node->tag = ShortTag(reinterpret_cast<const char*>(tag));
    node->style |= kTaggedStyle;
  }
  Anchor(mapping ? e.data.mapping_start.anchor : e.data.sequence_start.anchor, *node);
  Origin& origin = Track(*node, e.start_mark);
  origin.inFlow = inFlow;
  open_.push_back(node.get());
  yaml_event_type_t endType = mapping ? YAML_MAPPING_END_EVENT : YAML_SEQUENCE_END_EVENT;
  while (true) {
    if (auto s = Next(); !s) return std::unexpected(s.error());
    if (event_.event.type == endType) break;
    auto child = ComposeNode(depth + 1, inFlow || flow);
    if (!child) return child;
    node->content.push_back(std::move(*child));
  }
  open_.pop_back();
  // A block collection's end is fixed by the layout pass; the reader's mark lies past what
  // follows it.
  origin.end = flow ? Byte(event_.event.end_mark) : origin.start;
  return node;
}

core::Result<std::unique_ptr<Node>> Composer::ComposeNode(int depth, bool inFlow) {
  switch (event_.event.type) {
    case YAML_SCALAR_EVENT:
      return ComposeScalar(inFlow);
    case YAML_ALIAS_EVENT:
      return ComposeAlias();
    case YAML_SEQUENCE_START_EVENT:
    case YAML_MAPPING_START_EVENT:
      return ComposeCollection(depth, inFlow);
    default:
      return std::unexpected(core::Error::Wrap("unexpected event", {ErrSyntax}));
  }
}

core::Result<Stream> Composer::Run() {
  Stream stream;
  if (auto s = Next(); !s) return std::unexpected(s.error());  // stream start
  while (true) {
    if (auto s = Next(); !s) return std::unexpected(s.error());
    if (event_.event.type == YAML_STREAM_END_EVENT) break;
    auto document = std::make_unique<Node>();
    document->kind = Kind::kDocument;
    Origin& origin = Track(*document, event_.event.start_mark);
    bool implicit = event_.event.data.document_start.implicit;
    origin.docStart = implicit ? source_->LineStart(source_->LineOf(origin.start)) : origin.start;
    DocumentMarks marks{document.get(), implicit ? npos : Byte(event_.event.end_mark), npos};
    if (auto s = Next(); !s) return std::unexpected(s.error());
    auto root = ComposeNode(1, false);
    if (!root) return std::unexpected(root.error());
    document->content.push_back(std::move(*root));
    if (auto s = Next(); !s) return std::unexpected(s.error());  // document end
    if (!event_.event.data.document_end.implicit) marks.endMarker = Byte(event_.event.start_mark);
    documents.push_back(marks);
    stream.documents.push_back(std::move(document));
    anchors_.clear();
    if (options_.firstDocumentOnly) break;
  }
  detail::Access::SetSource(stream, source_);
  return stream;
}

// Finds the comments between the nodes, attaches them and notes the layout of every entry.
class Layout {
 public:
  Layout(const Source& source, const std::vector<Opaque>& opaque,
         std::unordered_map<const Node*, Origin*> origins)
      : src_(source), text_(source.text), opaque_(opaque), origins_(std::move(origins)) {
    FindComments();
  }

  void Document(Node& document, const Composer::DocumentMarks& marks, std::size_t docEnd);

 private:
  Origin& O(const Node& node) { return *origins_.at(&node); }
  void FindComments();
  bool InsideScalar(std::size_t offset) const;
  void ScanForComments(std::size_t from, std::size_t to);
  const Comment* CommentAt(std::size_t offset) const;
  std::vector<const Comment*> CommentsIn(std::size_t from, std::size_t to) const;
  bool LineIsBlank(std::size_t line) const;
  const Comment* FullLineComment(std::size_t line) const;
  std::string Lines(std::size_t firstLine, std::size_t lastLine) const;
  std::size_t NextToken(std::size_t offset) const;
  std::size_t IndicatorBefore(std::size_t offset, std::size_t lowest, char indicator) const;
  std::size_t FirstBodyStart(const Node& collection);
  std::size_t BodyStart(const Node& collection, std::size_t index, std::size_t lowest);
  std::size_t Block(Node& collection, std::size_t regionStart, std::size_t limit, int parentColumn,
                    bool root);
  void Value(Node* key, Node& value, EntryLayout& entry, std::size_t indicator, std::size_t limit);
  void InlineTail(Node& value, EntryLayout& entry);
  void Flow(Node& collection, int indent);
  void SetIndent(Node& node, int indent);
  void Gap(Node& previous, EntryLayout& before, EntryLayout& after, Node& headOwner);
  std::size_t Trailing(Node& last, EntryLayout& entry, std::size_t limit, int parentColumn,
                       bool root);
  static void Append(std::string& to, std::string_view text) {
    if (!to.empty()) to += '\n';
    to += text;
  }

  const Source& src_;
  const std::string& text_;
  const std::vector<Opaque>& opaque_;
  std::unordered_map<const Node*, Origin*> origins_;
  std::vector<Comment> comments_;
};

void Layout::FindComments() {
  std::size_t pos = 0;
  for (const Opaque& o : opaque_) {
    if (o.start > pos) ScanForComments(pos, o.start);
    if (o.header != npos) ScanForComments(o.header + 1, std::min(src_.LineEnd(o.header), o.end));
    pos = std::max(pos, o.end);
  }
  ScanForComments(pos, text_.size());
}

bool Layout::InsideScalar(std::size_t offset) const {
  auto it = std::upper_bound(opaque_.begin(), opaque_.end(), offset,
                             [](std::size_t o, const Opaque& span) { return o < span.start; });
  if (it == opaque_.begin()) return false;
  --it;
  return offset < it->end;
}

void Layout::ScanForComments(std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    if (text_[i] != '#') continue;
    if (i > 0 && !IsSpace(text_[i - 1])) continue;
    std::size_t line = src_.LineOf(i);
    std::size_t lineStart = src_.LineStart(line);
    bool fullLine = std::all_of(text_.begin() + static_cast<std::ptrdiff_t>(lineStart),
                                text_.begin() + static_cast<std::ptrdiff_t>(i), IsBlank);
    std::size_t end = src_.LineEnd(i);
    comments_.push_back({i, end, line, static_cast<int>(i - lineStart), fullLine});
    i = end;
  }
}

const Comment* Layout::CommentAt(std::size_t offset) const {
  auto it = std::upper_bound(comments_.begin(), comments_.end(), offset,
                             [](std::size_t o, const Comment& c) { return o < c.start; });
  if (it == comments_.begin()) return nullptr;
  --it;
  return offset < it->end ? &*it : nullptr;
}

std::vector<const Comment*> Layout::CommentsIn(std::size_t from, std::size_t to) const {
  std::vector<const Comment*> found;
  auto it = std::lower_bound(comments_.begin(), comments_.end(), from,
                             [](const Comment& c, std::size_t o) { return c.start < o; });
  for (; it != comments_.end() && it->start < to; ++it) found.push_back(&*it);
  return found;
}

bool Layout::LineIsBlank(std::size_t line) const {
  std::size_t start = src_.LineStart(line);
  std::size_t end = src_.LineEnd(start);
  return std::all_of(text_.begin() + static_cast<std::ptrdiff_t>(start),
                     text_.begin() + static_cast<std::ptrdiff_t>(end), IsBlank);
}

const Comment* Layout::FullLineComment(std::size_t line) const {
  if (line >= src_.lineStarts.size()) return nullptr;
  std::size_t start = src_.LineStart(line);
  const Comment* c = CommentAt(src_.LineEnd(start) - 1);
  if (c && c->line == line && c->fullLine) return c;
  return nullptr;
}

// The comment text of lines [firstLine, lastLine]: comments as written, blank lines empty.
std::string Layout::Lines(std::size_t firstLine, std::size_t lastLine) const {
  std::string out;
  for (std::size_t line = firstLine; line <= lastLine; ++line) {
    if (line != firstLine) out += '\n';
    if (const Comment* c = FullLineComment(line)) out += src_.Slice(c->start, c->end);
  }
  return out;
}

std::size_t Layout::NextToken(std::size_t offset) const {
  while (offset < text_.size()) {
    if (const Comment* c = CommentAt(offset)) {
      offset = c->end;
    } else if (IsSpace(text_[offset])) {
      ++offset;
    } else {
      break;
    }
  }
  return offset;
}

// The position of `indicator` ("-" or "?") that stands before `offset` with only blanks, line
// breaks and comments between; npos when there is none.
std::size_t Layout::IndicatorBefore(std::size_t offset, std::size_t lowest, char indicator) const {
  std::size_t p = offset;
  while (p > lowest) {
    if (const Comment* c = CommentAt(p - 1)) {
      p = c->start;
    } else if (IsSpace(text_[p - 1])) {
      --p;
    } else {
      break;
    }
  }
  if (p > lowest && text_[p - 1] == indicator && (p - 1 == 0 || IsSpace(text_[p - 2])) &&
      !InsideScalar(p - 1)) {
    return p - 1;
  }
  return npos;
}

std::size_t Layout::BodyStart(const Node& collection, std::size_t index, std::size_t lowest) {
  const Node& first = *collection.content[index];
  std::size_t start = O(first).start;
  char indicator = collection.kind == Kind::kSequence ? '-' : '?';
  std::size_t found = IndicatorBefore(start, lowest, indicator);
  return found == npos ? start : found;
}

std::size_t Layout::FirstBodyStart(const Node& collection) {
  std::size_t start = O(collection).start;
  std::size_t child = O(*collection.content[0]).start;
  char indicator = collection.kind == Kind::kSequence ? '-' : '?';
  std::size_t found = IndicatorBefore(child, start, indicator);
  return found == npos ? child : found;
}

void Layout::SetIndent(Node& node, int indent) {
  O(node).indent = indent;
  if (IsFlowCollection(node)) Flow(node, indent);
}

// Comments inside a flow collection: a comment after an element on its line is that element's
// line comment, comment lines before an element are its head, those before the closing
// bracket the last element's foot.
void Layout::Flow(Node& collection, int indent) {
  Origin& o = O(collection);
  std::size_t open = text_.find_first_of("[{", o.start);
  std::size_t prevEnd = open + 1;
  Node* previous = nullptr;
  for (auto& child : collection.content) {
    Origin& c = O(*child);
    for (const Comment* comment : CommentsIn(prevEnd, c.start)) {
      std::string_view text = src_.Slice(comment->start, comment->end);
      if (!comment->fullLine && previous) {
        Append(previous->lineComment, text);
      } else {
        Append(child->headComment, text);
      }
    }
    SetIndent(*child, indent);
    prevEnd = c.end;
    previous = child.get();
  }
  for (const Comment* comment : CommentsIn(prevEnd, o.end)) {
    std::string_view text = src_.Slice(comment->start, comment->end);
    if (!previous) {
      Append(collection.footComment, text);
    } else if (!comment->fullLine) {
      Append(previous->lineComment, text);
    } else {
      Append(previous->footComment, text);
    }
  }
}

// The rest of an inline value's last line: its line comment and the line break.
void Layout::InlineTail(Node& value, EntryLayout& entry) {
  // A value may end at a line start: a "|+" scalar with its blank lines, or an empty root.
  if (entry.valueEnd == text_.size() || src_.AtLineStart(entry.valueEnd)) {
    entry.tailEnd = entry.valueEnd;
    return;
  }
  std::size_t lineEnd = src_.LineEnd(entry.valueEnd);
  for (const Comment* c : CommentsIn(entry.valueEnd, lineEnd)) {
    Append(value.lineComment, src_.Slice(c->start, c->end));
    entry.commentStart = c->start;
  }
  entry.tailEnd = src_.NextLineStart(entry.valueEnd);
}

// The value of an entry, from its indicator (":" or "-") on.
void Layout::Value(Node* key, Node& value, EntryLayout& entry, std::size_t indicator,
                   std::size_t limit) {
  Origin& v = O(value);
  entry.valueStart = v.start;
  std::size_t indicatorLine = src_.LineOf(indicator);
  if (IsBlockCollection(value) && !value.content.empty()) {
    std::size_t firstBody = FirstBodyStart(value);
    std::size_t line = indicatorLine;
    if (v.start < firstBody) line = std::max(line, src_.LineOf(v.start));
    bool compact = src_.LineOf(firstBody) == line;
    if (!compact) {
      for (const Comment* c : CommentsIn(indicator, src_.LineEnd(src_.LineStart(line)))) {
        Append(value.lineComment, src_.Slice(c->start, c->end));
      }
    }
    entry.nestedStart = compact ? firstBody : src_.LineStart(line + 1);
    entry.valueEnd = Block(value, entry.nestedStart, limit, entry.column, false);
    entry.tailEnd = entry.valueEnd;
    v.end = entry.valueEnd;
    return;
  }
  // An inline value may start below its indicator: comments on the indicator's line belong to
  // the key, the lines between to the value.
  for (const Comment* c : CommentsIn(indicator, v.start)) {
    std::string_view text = src_.Slice(c->start, c->end);
    if (c->line == indicatorLine && key) {
      Append(key->lineComment, text);
    } else {
      Append(value.headComment, text);
    }
  }
  SetIndent(value, entry.column);
  entry.valueEnd = v.end;
  if (IsBlockScalar(value)) {
    std::size_t header = text_.find_first_of("|>", v.start);
    for (const Comment* c : CommentsIn(header, src_.LineEnd(header))) {
      Append(value.lineComment, src_.Slice(c->start, c->end));
    }
  }
  InlineTail(value, entry);
}

// Splits the comment lines between two entries: a block right below the first entry that a
// blank line ends is its foot; everything after is the head of the second.
void Layout::Gap(Node& previous, EntryLayout& before, EntryLayout& after, Node& headOwner) {
  std::size_t first = src_.LineOf(before.tailEnd);
  std::size_t bodyLine = src_.LineOf(after.bodyStart);
  std::size_t line = first;
  while (line < bodyLine && FullLineComment(line)) ++line;
  std::size_t headFrom = first;
  if (line > first && line < bodyLine && LineIsBlank(line)) {
    previous.footComment = Lines(first, line - 1);
    headFrom = line;
  }
  before.chunkEnd = headFrom == first ? before.tailEnd : src_.LineStart(headFrom);
  after.chunkStart = before.chunkEnd;
  after.headStart = src_.LineStart(bodyLine);
  std::size_t firstComment = npos;
  for (std::size_t l = headFrom; l < bodyLine; ++l) {
    if (FullLineComment(l)) {
      firstComment = l;
      break;
    }
  }
  if (firstComment != npos) {
    headOwner.headComment = Lines(firstComment, bodyLine - 1);
    after.headStart = src_.LineStart(firstComment);
  }
}

// The comment lines after a collection's last entry that belong to it: for the root, the block
// right below it; inside, every line deeper than the parent entry up to the first that is not.
std::size_t Layout::Trailing(Node& last, EntryLayout& entry, std::size_t limit, int parentColumn,
                             bool root) {
  std::size_t first = src_.LineOf(entry.tailEnd);
  std::size_t end = entry.tailEnd;
  std::size_t firstLine = npos;
  std::size_t lastLine = npos;
  for (std::size_t line = first;
       line < src_.lineStarts.size() && src_.LineStart(line) < limit && entry.tailEnd < limit;
       ++line) {
    if (const Comment* c = FullLineComment(line)) {
      if (!root && c->column <= parentColumn) break;
      if (firstLine == npos) firstLine = line;
      lastLine = line;
      end = src_.NextLineStart(src_.LineStart(line));
    } else if (root || !LineIsBlank(line)) {
      break;
    }
  }
  if (lastLine != npos) last.footComment = Lines(firstLine, lastLine);
  entry.chunkEnd = end;
  return end;
}

std::size_t Layout::Block(Node& collection, std::size_t regionStart, std::size_t limit,
                          int parentColumn, bool root) {
  Origin& o = O(collection);
  bool mapping = collection.kind == Kind::kMapping;
  std::size_t step = mapping ? 2 : 1;
  std::size_t count = collection.content.size() / step;
  o.entries.resize(count);
  // Where each entry begins, so that a nested collection knows where its text must stop.
  std::vector<std::size_t> bodies(count);
  std::size_t lowest = o.start;
  for (std::size_t i = 0; i < count; ++i) {
    bodies[i] = BodyStart(collection, i * step, lowest);
    lowest = O(*collection.content[i * step]).start;
  }
  o.column = src_.ColumnOf(bodies[0]);
  for (std::size_t i = 0; i < count; ++i) {
    EntryLayout& e = o.entries[i];
    Node* key = mapping ? collection.content[2 * i].get() : nullptr;
    Node& value = *collection.content[mapping ? 2 * i + 1 : i];
    e.bodyStart = bodies[i];
    e.column = src_.ColumnOf(e.bodyStart);
    e.value = &O(value);
    std::size_t limitHere = i + 1 < count ? bodies[i + 1] : limit;
    std::size_t indicator = e.bodyStart;
    if (key) {
      Origin& k = O(*key);
      e.key = &k;
      k.parent = &o;
      k.entryIndex = i;
      if (IsBlockCollection(*key) && !key->content.empty()) {
        k.end = Block(*key, FirstBodyStart(*key), O(value).start, e.column, false);
      } else {
        SetIndent(*key, e.column);
      }
      e.keyEnd = k.end;
      std::size_t colon = NextToken(e.keyEnd);
      indicator = colon < text_.size() && text_[colon] == ':' ? colon : e.keyEnd;
    } else {
      O(value).parent = &o;
      O(value).entryIndex = i;
      e.keyEnd = e.bodyStart + 1;
    }
    if (key) {
      // The value too knows its entry, for a key that is replaced.
      O(value).parent = &o;
      O(value).entryIndex = i;
    }
    Value(key, value, e, indicator, limitHere);
    Node& headOwner = key ? *key : value;
    if (i == 0) {
      e.chunkStart = regionStart;
      e.midLine = !src_.AtLineStart(regionStart);
      e.headStart = e.midLine ? e.bodyStart : src_.LineStart(src_.LineOf(e.bodyStart));
      std::vector<const Comment*> head = CommentsIn(regionStart, e.bodyStart);
      if (!head.empty()) {
        headOwner.headComment = Lines(head.front()->line, src_.LineOf(e.bodyStart) - 1);
        e.headStart = src_.LineStart(head.front()->line);
      }
    } else {
      Node& previous = *collection.content[mapping ? 2 * i - 1 : i - 1];
      Gap(previous, o.entries[i - 1], e, headOwner);
    }
  }
  Node& last = *collection.content.back();
  o.end = Trailing(last, o.entries.back(), limit, parentColumn, root);
  return o.end;
}

void Layout::Document(Node& document, const Composer::DocumentMarks& marks, std::size_t docEnd) {
  Origin& d = O(document);
  d.docEnd = docEnd;
  Node& root = *document.content[0];
  Origin& r = O(root);
  std::size_t limit = marks.endMarker == npos ? docEnd : marks.endMarker;
  std::size_t contentStart = marks.startMarkerEnd == npos ? d.docStart : marks.startMarkerEnd;
  bool block = IsBlockCollection(root) && !root.content.empty();
  std::size_t firstBody = block ? FirstBodyStart(root) : r.start;
  // A block root's tag or anchor stands on a line above its first entry (perhaps the "---"
  // line); the root then begins there.
  bool props = block && src_.LineOf(r.start) < src_.LineOf(firstBody);
  std::size_t body = props || !block ? r.start : firstBody;
  EntryLayout& e = d.root;
  e.value = &r;
  e.bodyStart = body;
  e.keyEnd = body;
  e.column = src_.ColumnOf(body);
  // The comment block right above the root's first line is the root's; earlier lines are the
  // document's head.
  std::size_t bodyLine = src_.LineOf(body);
  std::size_t headLine = bodyLine;
  bool bodyAtLineStart = src_.LineStart(bodyLine) >= contentStart;
  if (bodyAtLineStart) {
    while (headLine > 0 && src_.LineStart(headLine - 1) >= contentStart &&
           FullLineComment(headLine - 1)) {
      --headLine;
    }
  }
  e.chunkStart = bodyAtLineStart ? src_.LineStart(headLine) : body;
  e.headStart = e.chunkStart;
  std::vector<const Comment*> docHead;
  for (const Comment* c : CommentsIn(d.docStart, e.chunkStart)) {
    if (c->fullLine) {
      docHead.push_back(c);
    } else {
      Append(document.lineComment, src_.Slice(c->start, c->end));  // on the "---" line
    }
  }
  if (!docHead.empty()) {
    document.headComment = Lines(docHead.front()->line, docHead.back()->line);
  }
  e.valueStart = r.start;
  if (block) {
    e.nestedStart = e.chunkStart;
    if (props) {
      if (headLine < bodyLine) root.headComment = Lines(headLine, bodyLine - 1);
      std::size_t propsLineEnd = src_.LineEnd(r.start);
      for (const Comment* c : CommentsIn(r.start, propsLineEnd)) {
        Append(root.lineComment, src_.Slice(c->start, c->end));
      }
      e.nestedStart = src_.NextLineStart(r.start);
    }
    e.valueEnd = Block(root, e.nestedStart, limit, -1, true);
    e.tailEnd = e.valueEnd;
    r.end = e.valueEnd;
  } else {
    if (headLine < bodyLine) root.headComment = Lines(headLine, bodyLine - 1);
    e.valueEnd = r.end;
    SetIndent(root, 0);
    if (IsBlockScalar(root)) {
      std::size_t header = text_.find_first_of("|>", r.start);
      for (const Comment* c : CommentsIn(header, src_.LineEnd(header))) {
        Append(root.lineComment, src_.Slice(c->start, c->end));
      }
    }
    InlineTail(root, e);
  }
  e.chunkEnd = std::max(e.tailEnd, e.chunkStart);
  std::vector<const Comment*> docFoot = CommentsIn(e.chunkEnd, limit);
  if (!docFoot.empty()) {
    document.footComment = Lines(docFoot.front()->line, docFoot.back()->line);
  }
}

void Snapshot(Node& node, Origin& o, const std::unordered_map<const Node*, Origin*>& origins) {
  o.kind = node.kind;
  o.style = node.style;
  o.tag = node.tag;
  o.value = node.value;
  o.anchor = node.anchor;
  o.headComment = node.headComment;
  o.lineComment = node.lineComment;
  o.footComment = node.footComment;
  for (const auto& child : node.content) o.content.push_back(origins.at(child.get()));
  if (o.end < o.start) o.end = o.start;
  o.multiLine = o.source->Slice(o.start, o.end).find_first_of("\r\n") != std::string::npos;
}

}  // namespace

core::Result<Stream> Parse(std::string_view text, const ParseOptions& options) {
  Composer composer(text, options);
  auto stream = composer.Run();
  if (!stream) return stream;
  if (!options.keepLayout) return stream;
  const auto& source = detail::Access::SourceOf(*stream);
  std::unordered_map<const Node*, Origin*> origins;
  origins.reserve(composer.made.size());
  for (const auto& m : composer.made) origins.emplace(m.node, m.origin);
  Layout layout(*source, composer.opaque, origins);
  for (std::size_t i = 0; i < composer.documents.size(); ++i) {
    std::size_t end = i + 1 < composer.documents.size()
                          ? origins.at(composer.documents[i + 1].document)->docStart
                          : source->text.size();
    if (i == 0) origins.at(composer.documents[0].document)->docStart = 0;
    layout.Document(*composer.documents[i].document, composer.documents[i], end);
  }
  for (const auto& m : composer.made) {
    Snapshot(*m.node, *m.origin, origins);
    detail::Access::SetOrigin(*m.node, std::shared_ptr<const Origin>(composer.arena, m.origin));
  }
  return stream;
}

}  // namespace quorvex::yaml
