#include "yaml/parse.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/format.h"
#include "yaml/layout.h"
#include "yaml/reader.h"

namespace quorvex::yaml {

const core::Error ErrSyntax("invalid YAML");
const core::Error ErrTooDeep("YAML nested too deeply");

namespace {

using detail::EntryLayout;
using detail::Origin;
using detail::Source;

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
      : source_(std::make_shared<Source>(text)), options_(options), reader_(source_->text) {
    arena->source = source_;
    ascii_ = std::all_of(text.begin(), text.end(),
                         [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  }

  core::Result<Stream> Run();

  // What the layout pass needs of the composition.
  struct DocumentMarks {
    Node* document;
    std::size_t startMarkerEnd;  // past "---", or npos for an implicit start
    std::size_t endMarker;       // where "..." begins, or npos
  };

 private:
  core::Status Next() { return reader_.Next(); }
  const yaml_event_t& Event() const { return reader_.event(); }
  std::size_t Byte(const yaml_mark_t& mark);
  Origin* Track(Node& node, const yaml_mark_t& start);
  void Remember(const Node& node, Origin* origin);
  core::Result<std::unique_ptr<Node>> ComposeNode(int depth, bool inFlow);
  core::Result<std::unique_ptr<Node>> ComposeScalar(bool inFlow);
  core::Result<std::unique_ptr<Node>> ComposeAlias();
  core::Result<std::unique_ptr<Node>> ComposeCollection(int depth, bool inFlow);
  void Anchor(const yaml_char_t* anchor, Node& node);
  std::size_t BlockScalarEnd(std::size_t header, std::size_t rawEnd, std::string_view value) const;
  // Remembers where a block scalar that ends the text takes a strip indicator.
  void NoteFinalStrip(std::size_t header, std::size_t end, std::string_view value);

  std::shared_ptr<Source> source_;
  ParseOptions options_;
  detail::Reader reader_;
  // The reader counts characters, not bytes. Its marks mostly move forward, so a cursor walked
  // along the UTF-8 text finds each mark's byte offset.
  bool ascii_ = true;
  std::size_t cursorChar_ = 0;
  std::size_t cursorByte_ = 0;
  std::unordered_map<std::string, const Node*> anchors_;
  std::vector<const Node*> open_;

 public:
  // Origins refer to each other (a collection to its entries' keys and values), so they live
  // together until the last node of the parse is gone.
  std::shared_ptr<detail::Arena> arena = std::make_shared<detail::Arena>();
  std::vector<DocumentMarks> documents;
  std::vector<Opaque> opaque;  // in text order
};

std::size_t Composer::Byte(const yaml_mark_t& mark) {
  if (ascii_) return mark.index;
  const std::string& t = source_->text;
  auto continuation = [&t](std::size_t i) {
    return i < t.size() && (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80;
  };
  while (cursorChar_ < mark.index && cursorByte_ < t.size()) {
    ++cursorByte_;
    while (continuation(cursorByte_)) ++cursorByte_;
    ++cursorChar_;
  }
  while (cursorChar_ > mark.index && cursorByte_ > 0) {
    --cursorByte_;
    while (cursorByte_ > 0 && continuation(cursorByte_)) --cursorByte_;
    --cursorChar_;
  }
  return cursorByte_;
}

// Notes where a node starts; with the layout kept, also gives it its origin (filled in as the
// parse goes on).
Origin* Composer::Track(Node& node, const yaml_mark_t& start) {
  node.line = static_cast<int>(start.line) + 1;
  node.column = static_cast<int>(start.column) + 1;
  node.offset = Byte(start);
  if (!options_.keepLayout) return nullptr;
  Origin& origin = arena->origins.emplace_back();
  origin.source = source_.get();
  origin.index = source_->origins++;
  origin.start = node.offset;
  detail::Access::SetOrigin(node, std::shared_ptr<const Origin>(arena, &origin));
  return &origin;
}

// Remembers a complete node as parsed (its comments follow with the layout).
void Composer::Remember(const Node& node, Origin* origin) {
  if (!origin) return;
  origin->kind = node.kind;
  origin->style = node.style;
  origin->props = detail::PropsHash(node.tag, node.anchor);
  origin->valueHash = detail::TextHash(node.value);
  origin->valueSize = node.value.size();
  origin->contentSize = node.content.size();
  for (std::size_t i = 0; i < node.content.size(); ++i) {
    auto* child = const_cast<Origin*>(detail::Access::OriginOf(*node.content[i]).get());
    child->container = origin;
    child->position = i;
  }
  if (node.kind == Kind::kScalar || node.kind == Kind::kAlias || IsFlowCollection(node)) {
    origin->multiLine =
        source_->Slice(origin->start, origin->end).find_first_of("\r\n") != std::string_view::npos;
  }
}

void Composer::Anchor(const yaml_char_t* anchor, Node& node) {
  if (!anchor) return;
  node.anchor = reinterpret_cast<const char*>(anchor);
  anchors_[node.anchor] = &node;
}

void Composer::NoteFinalStrip(std::size_t header, std::size_t end, std::string_view value) {
  const std::string& t = source_->text;
  if (header >= end || end != t.size() || source_->AtLineStart(end) || value.ends_with('\n')) {
    return;
  }
  const std::size_t indicatorsEnd = std::min(t.find_first_of(" \t\r\n#", header + 1), end);
  std::string_view indicators = std::string_view(t).substr(header + 1, indicatorsEnd - header - 1);
  if (indicators.find('-') != std::string_view::npos) return;
  const std::size_t keep = indicators.find('+');
  source_->finalStrip = header + 1 + (keep == std::string_view::npos ? 0 : keep);
}

// The end of a literal or folded scalar's own text. The reader's mark lies past the trailing
// blank lines, which are text of the scalar only as far as its value holds them: lines of
// spaces deeper than the block's indentation, and with "|+" every line break.
std::size_t Composer::BlockScalarEnd(std::size_t header, std::size_t rawEnd,
                                     std::string_view value) const {
  const std::string& t = source_->text;
  if (header >= rawEnd) return rawEnd;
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
  const auto& e = Event();
  const auto& s = e.data.scalar;
  auto node = std::make_unique<Node>();
  node->kind = Kind::kScalar;
  node->value.assign(reinterpret_cast<const char*>(s.value), s.length);
  detail::TagAndStyle tagged = detail::ScalarTagAndStyle(e);
  node->tag = std::move(tagged.tag);
  node->style = tagged.style;
  Anchor(s.anchor, *node);
  if (Origin* origin = Track(*node, e.start_mark)) {
    origin->inFlow = inFlow;
    std::size_t rawEnd = Byte(e.end_mark);
    std::size_t header = npos;
    origin->end = rawEnd;
    if (IsBlockScalar(*node)) {
      header = source_->text.find_first_of("|>", origin->start);
      origin->end = BlockScalarEnd(header, rawEnd, node->value);
      NoteFinalStrip(header, origin->end, node->value);
    }
    opaque.push_back({origin->start, origin->end, header});
    Remember(*node, origin);
  }
  return node;
}

core::Result<std::unique_ptr<Node>> Composer::ComposeAlias() {
  const auto& e = Event();
  auto node = std::make_unique<Node>();
  node->kind = Kind::kAlias;
  node->value = reinterpret_cast<const char*>(e.data.alias.anchor);
  if (Origin* origin = Track(*node, e.start_mark)) {
    origin->end = Byte(e.end_mark);
    opaque.push_back({origin->start, origin->end, npos});
    Remember(*node, origin);
  }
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
    return std::unexpected(core::Errorf("line %d: %w beyond %d levels", Event().start_mark.line + 1,
                                        ErrTooDeep, options_.maxDepth));
  }
  const auto& e = Event();
  bool mapping = e.type == YAML_MAPPING_START_EVENT;
  auto node = mapping ? Node::Mapping() : Node::Sequence();
  detail::TagAndStyle tagged = detail::CollectionTagAndStyle(e);
  node->tag = std::move(tagged.tag);
  node->style = tagged.style;
  bool flow = (node->style & kFlowStyle) != 0;
  Anchor(mapping ? e.data.mapping_start.anchor : e.data.sequence_start.anchor, *node);
  Origin* origin = Track(*node, e.start_mark);
  if (origin) origin->inFlow = inFlow;
  open_.push_back(node.get());
  yaml_event_type_t endType = mapping ? YAML_MAPPING_END_EVENT : YAML_SEQUENCE_END_EVENT;
  while (true) {
    if (auto s = Next(); !s) return std::unexpected(s.error());
    if (Event().type == endType) break;
    auto child = ComposeNode(depth + 1, inFlow || flow);
    if (!child) return child;
    node->content.push_back(std::move(*child));
  }
  open_.pop_back();
  // A block collection's end is fixed by the layout pass; the reader's mark lies past what
  // follows it.
  if (origin) origin->end = flow ? Byte(Event().end_mark) : origin->start;
  Remember(*node, origin);
  return node;
}

core::Result<std::unique_ptr<Node>> Composer::ComposeNode(int depth, bool inFlow) {
  switch (Event().type) {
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
    if (Event().type == YAML_STREAM_END_EVENT) break;
    auto document = std::make_unique<Node>();
    document->kind = Kind::kDocument;
    Origin* origin = Track(*document, Event().start_mark);
    bool implicit = Event().data.document_start.implicit;
    if (origin) {
      origin->document = std::make_unique<detail::DocumentLayout>();
      origin->document->docStart =
          implicit ? source_->LineStart(source_->LineOf(origin->start)) : origin->start;
    }
    DocumentMarks marks{document.get(), implicit ? npos : Byte(Event().end_mark), npos};
    if (auto s = Next(); !s) return std::unexpected(s.error());
    auto root = ComposeNode(1, false);
    if (!root) return std::unexpected(root.error());
    document->content.push_back(std::move(*root));
    Remember(*document, origin);
    if (auto s = Next(); !s) return std::unexpected(s.error());  // document end
    if (!Event().data.document_end.implicit) marks.endMarker = Byte(Event().start_mark);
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
  Layout(const Source& source, const std::vector<Opaque>& opaque, detail::Arena& arena)
      : src_(source), text_(source.text), opaque_(opaque), arena_(arena) {
    FindComments();
  }

  void Document(Node& document, const Composer::DocumentMarks& marks, std::size_t docEnd);

  // The first NEL, LS or PS outside every quoted or plain scalar, or npos. libyaml ends a line
  // there too (as YAML 1.1 does) while the layout ends lines at CR and LF only: past it the two
  // would see other lines and comments (a block scalar's too: its header and lines).
  std::size_t StrayLineBreak() const;

 private:
  // The origins are the parse's own until it returns.
  static Origin& O(const Node& node) {
    return *const_cast<Origin*>(detail::Access::OriginOf(node).get());
  }
  void FindComments();
  // The scalar whose text holds `offset`, or nullptr.
  const Opaque* ScalarAt(std::size_t offset) const;
  bool InsideScalar(std::size_t offset) const { return ScalarAt(offset) != nullptr; }
  void ScanForComments(std::size_t from, std::size_t to);
  const Comment* CommentAt(std::size_t offset) const;
  std::span<const Comment> CommentsIn(std::size_t from, std::size_t to) const;
  bool LineIsBlank(std::size_t line) const;
  const Comment* FullLineComment(std::size_t line) const;
  std::string Lines(std::size_t firstLine, std::size_t lastLine) const;
  std::size_t NextToken(std::size_t offset) const;
  std::size_t IndicatorBefore(std::size_t offset, std::size_t lowest, char indicator) const;
  std::size_t FirstBodyStart(const Node& collection);
  std::size_t BodyStart(const Node& collection, std::size_t index, std::size_t lowest,
                        int column = -1);
  std::size_t Block(Node& collection, std::size_t regionStart, std::size_t limit, int parentColumn,
                    bool root);
  void Value(Node* key, Node& value, EntryLayout& entry, std::size_t indicator, std::size_t limit);
  void InlineTail(Node& value, EntryLayout& entry);
  void Flow(Node& collection, int indent);
  void SetIndent(Node& node, int indent);
  void Gap(Node& previous, EntryLayout& before, EntryLayout& after, Node& headOwner);
  std::size_t Trailing(Node& last, EntryLayout& entry, std::size_t limit, int parentColumn,
                       bool root);
  // A comment goes to the node and to its origin, which remembers it as parsed.
  enum class Slot { kHead, kLine, kFoot };
  static std::string& Field(Node& n, Slot slot) {
    return slot == Slot::kHead   ? n.headComment
           : slot == Slot::kLine ? n.lineComment
                                 : n.footComment;
  }
  static std::string_view& Field(Origin& o, Slot slot) {
    return slot == Slot::kHead   ? o.headComment
           : slot == Slot::kLine ? o.lineComment
                                 : o.footComment;
  }
  void Append(Node& n, Slot slot, std::string_view text) {
    std::string& to = Field(n, slot);
    if (!to.empty()) to += '\n';
    to += text;
    Field(O(n), slot) = arena_.Keep(to);
  }
  void Set(Node& n, Slot slot, const std::string& text) {
    Field(n, slot) = text;
    Field(O(n), slot) = arena_.Keep(text);
  }

  std::size_t LineOf(std::size_t offset) const;
  std::size_t LineEnd(std::size_t offset) const;
  std::size_t NextLineStart(std::size_t offset) const;
  bool AtLineStart(std::size_t offset) const { return src_.LineStart(LineOf(offset)) == offset; }
  int ColumnOf(std::size_t offset) const {
    return static_cast<int>(offset - src_.LineStart(LineOf(offset)));
  }

  const Source& src_;
  const std::string& text_;
  const std::vector<Opaque>& opaque_;
  detail::Arena& arena_;
  std::vector<Comment> comments_;
  std::vector<std::int32_t> onLine_;  // per line: its comment, or -1
  // Per line: the first comment on it or below (or the count), where a search for the
  // comments of a range starts.
  std::vector<std::uint32_t> nextComment_;
};

void Layout::FindComments() {
  std::size_t pos = 0;
  for (const Opaque& o : opaque_) {
    if (o.start > pos) ScanForComments(pos, o.start);
    if (o.header != npos) ScanForComments(o.header + 1, std::min(LineEnd(o.header), o.end));
    pos = std::max(pos, o.end);
  }
  ScanForComments(pos, text_.size());
  onLine_.assign(src_.lineStarts.size(), -1);
  for (std::size_t i = 0; i < comments_.size(); ++i) {
    onLine_[comments_[i].line] = static_cast<std::int32_t>(i);
  }
  const auto none = static_cast<std::uint32_t>(comments_.size());
  nextComment_.assign(onLine_.size() + 1, none);
  for (std::size_t i = comments_.size(); i-- > 0;) {
    nextComment_[comments_[i].line] = static_cast<std::uint32_t>(i);
  }
  for (std::size_t line = onLine_.size(); line-- > 0;) {
    if (nextComment_[line] == none) nextComment_[line] = nextComment_[line + 1];
  }
}

const Opaque* Layout::ScalarAt(std::size_t offset) const {
  auto it = std::upper_bound(opaque_.begin(), opaque_.end(), offset,
                             [](std::size_t o, const Opaque& span) { return o < span.start; });
  if (it == opaque_.begin()) return nullptr;
  --it;
  return offset < it->end ? &*it : nullptr;
}

std::size_t Layout::StrayLineBreak() const {
  std::size_t first = npos;
  for (std::string_view mark : {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
    for (std::size_t at = text_.find(mark); at < first; at = text_.find(mark, at + 1)) {
      const Opaque* scalar = ScalarAt(at);
      if (!scalar || scalar->header != npos) first = at;
    }
  }
  return first;
}

void Layout::ScanForComments(std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    if (text_[i] != '#') continue;
    if (i > 0 && !IsSpace(text_[i - 1])) continue;
    std::size_t line = LineOf(i);
    std::size_t lineStart = src_.LineStart(line);
    bool fullLine = std::all_of(text_.begin() + static_cast<std::ptrdiff_t>(lineStart),
                                text_.begin() + static_cast<std::ptrdiff_t>(i), IsBlank);
    std::size_t end = LineEnd(i);
    comments_.push_back({i, end, line, static_cast<int>(i - lineStart), fullLine});
    i = end;
  }
}

// A line holds at most one comment, which runs to its end.
const Comment* Layout::CommentAt(std::size_t offset) const {
  std::int32_t i = onLine_[LineOf(offset)];
  if (i < 0) return nullptr;
  const Comment& c = comments_[static_cast<std::size_t>(i)];
  return offset >= c.start && offset < c.end ? &c : nullptr;
}

std::span<const Comment> Layout::CommentsIn(std::size_t from, std::size_t to) const {
  const std::size_t line = LineOf(from);
  std::size_t i = line < nextComment_.size() ? nextComment_[line] : comments_.size();
  while (i < comments_.size() && comments_[i].start < from) ++i;
  auto first = comments_.begin() + static_cast<std::ptrdiff_t>(i);
  auto last = first;
  while (last != comments_.end() && last->start < to) ++last;
  return {first, last};
}

std::size_t Layout::LineOf(std::size_t offset) const { return src_.LineOf(offset); }

std::size_t Layout::NextLineStart(std::size_t offset) const {
  std::size_t line = LineOf(offset);
  return line + 1 < src_.lineStarts.size() ? src_.lineStarts[line + 1] : text_.size();
}

std::size_t Layout::LineEnd(std::size_t offset) const {
  std::size_t line = LineOf(offset);
  std::size_t start = src_.LineStart(line);
  std::size_t end = line + 1 < src_.lineStarts.size() ? src_.lineStarts[line + 1] : text_.size();
  if (end > start && text_[end - 1] == '\n') --end;
  if (end > start && text_[end - 1] == '\r') --end;
  return end;
}

bool Layout::LineIsBlank(std::size_t line) const {
  std::size_t start = src_.LineStart(line);
  std::size_t end = LineEnd(start);
  return std::all_of(text_.begin() + static_cast<std::ptrdiff_t>(start),
                     text_.begin() + static_cast<std::ptrdiff_t>(end), IsBlank);
}

const Comment* Layout::FullLineComment(std::size_t line) const {
  if (line >= onLine_.size() || onLine_[line] < 0) return nullptr;
  const Comment& c = comments_[static_cast<std::size_t>(onLine_[line])];
  return c.fullLine ? &c : nullptr;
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
    const Comment* c = text_[offset] == '#' ? CommentAt(offset) : nullptr;
    if (c) {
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
  std::size_t p = std::min(offset, text_.size());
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

// Where the entry at `index` begins: its "-" or "?", or its key. Past the first entry, an
// indicator out of the entries' `column` is not this entry's: it ends the value before (an empty
// key "?" of a nested mapping right above the next key).
std::size_t Layout::BodyStart(const Node& collection, std::size_t index, std::size_t lowest,
                              int column) {
  const Node& first = *collection.content[index];
  std::size_t start = O(first).start;
  char indicator = collection.kind == Kind::kSequence ? '-' : '?';
  std::size_t found = IndicatorBefore(start, lowest, indicator);
  if (found != npos && column >= 0 && ColumnOf(found) != column) return start;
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
    for (const Comment& comment : CommentsIn(prevEnd, c.start)) {
      std::string_view text = src_.Slice(comment.start, comment.end);
      if (!comment.fullLine && previous) {
        Append(*previous, Slot::kLine, text);
      } else {
        Append(*child, Slot::kHead, text);
      }
    }
    SetIndent(*child, indent);
    prevEnd = c.end;
    previous = child.get();
  }
  for (const Comment& comment : CommentsIn(prevEnd, o.end)) {
    std::string_view text = src_.Slice(comment.start, comment.end);
    if (!previous) {
      Append(collection, Slot::kFoot, text);
    } else if (!comment.fullLine) {
      Append(*previous, Slot::kLine, text);
    } else {
      Append(*previous, Slot::kFoot, text);
    }
  }
}

// The rest of an inline value's last line: its line comment and the line break.
void Layout::InlineTail(Node& value, EntryLayout& entry) {
  // A value may end at a line start: a "|+" scalar with its blank lines, or an empty root.
  if (entry.valueEnd == text_.size() || AtLineStart(entry.valueEnd)) {
    entry.tailEnd = entry.valueEnd;
    return;
  }
  std::size_t lineEnd = LineEnd(entry.valueEnd);
  for (const Comment& c : CommentsIn(entry.valueEnd, lineEnd)) {
    Append(value, Slot::kLine, src_.Slice(c.start, c.end));
    entry.commentStart = c.start;
  }
  entry.tailEnd = NextLineStart(entry.valueEnd);
}

// The value of an entry, from its indicator (":" or "-") on.
void Layout::Value(Node* key, Node& value, EntryLayout& entry, std::size_t indicator,
                   std::size_t limit) {
  Origin& v = O(value);
  entry.valueStart = v.start;
  std::size_t indicatorLine = LineOf(indicator);
  if (IsBlockCollection(value) && !value.content.empty()) {
    std::size_t firstBody = FirstBodyStart(value);
    std::size_t line = indicatorLine;
    if (v.start < firstBody) line = std::max(line, LineOf(v.start));
    bool compact = LineOf(firstBody) == line;
    if (!compact) {
      for (const Comment& c : CommentsIn(indicator, LineEnd(src_.LineStart(line)))) {
        Append(value, Slot::kLine, src_.Slice(c.start, c.end));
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
  for (const Comment& c : CommentsIn(indicator, v.start)) {
    std::string_view text = src_.Slice(c.start, c.end);
    if (c.line == indicatorLine && key) {
      Append(*key, Slot::kLine, text);
    } else {
      Append(value, Slot::kHead, text);
    }
  }
  SetIndent(value, entry.column);
  entry.valueEnd = v.end;
  if (IsBlockScalar(value)) {
    std::size_t header = text_.find_first_of("|>", v.start);
    for (const Comment& c : CommentsIn(header, LineEnd(header))) {
      Append(value, Slot::kLine, src_.Slice(c.start, c.end));
    }
  }
  InlineTail(value, entry);
}

// Splits the comment lines between two entries: a block right below the first entry that a
// blank line ends is its foot; everything after is the head of the second.
void Layout::Gap(Node& previous, EntryLayout& before, EntryLayout& after, Node& headOwner) {
  std::size_t first = LineOf(before.tailEnd);
  std::size_t bodyLine = LineOf(after.bodyStart);
  std::size_t line = first;
  while (line < bodyLine && FullLineComment(line)) ++line;
  std::size_t headFrom = first;
  if (line > first && line < bodyLine && LineIsBlank(line)) {
    Set(previous, Slot::kFoot, Lines(first, line - 1));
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
    Set(headOwner, Slot::kHead, Lines(firstComment, bodyLine - 1));
    after.headStart = src_.LineStart(firstComment);
  }
}

// The comment lines after a collection's last entry that belong to it: for the root, the block
// right below it; inside, every line deeper than the parent entry up to the first that is not.
std::size_t Layout::Trailing(Node& last, EntryLayout& entry, std::size_t limit, int parentColumn,
                             bool root) {
  std::size_t first = LineOf(entry.tailEnd);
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
      end = NextLineStart(src_.LineStart(line));
    } else if (root || !LineIsBlank(line)) {
      break;
    }
  }
  if (lastLine != npos) Set(last, Slot::kFoot, Lines(firstLine, lastLine));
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
  // Where the next entry begins, so that a nested collection knows where its text must stop.
  std::size_t nextBody = BodyStart(collection, 0, o.start);
  o.column = ColumnOf(nextBody);
  for (std::size_t i = 0; i < count; ++i) {
    EntryLayout& e = o.entries[i];
    Node* key = mapping ? collection.content[2 * i].get() : nullptr;
    Node& value = *collection.content[mapping ? 2 * i + 1 : i];
    e.bodyStart = nextBody;
    if (i + 1 < count) {
      nextBody =
          BodyStart(collection, (i + 1) * step, O(*collection.content[i * step]).start, o.column);
    }
    e.column = ColumnOf(e.bodyStart);
    e.value = &O(value);
    std::size_t limitHere = i + 1 < count ? nextBody : limit;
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
      e.midLine = !AtLineStart(regionStart);
      e.headStart = e.midLine ? e.bodyStart : src_.LineStart(LineOf(e.bodyStart));
      std::span<const Comment> head = CommentsIn(regionStart, e.bodyStart);
      if (!head.empty()) {
        Set(headOwner, Slot::kHead, Lines(head.front().line, LineOf(e.bodyStart) - 1));
        e.headStart = src_.LineStart(head.front().line);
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
  detail::DocumentLayout& d = *O(document).document;
  d.docEnd = docEnd;
  Node& root = *document.content[0];
  Origin& r = O(root);
  std::size_t limit = marks.endMarker == npos ? docEnd : marks.endMarker;
  std::size_t contentStart = marks.startMarkerEnd == npos ? d.docStart : marks.startMarkerEnd;
  bool block = IsBlockCollection(root) && !root.content.empty();
  std::size_t firstBody = block ? FirstBodyStart(root) : r.start;
  // A block root's tag or anchor stands on a line above its first entry (perhaps the "---"
  // line); the root then begins there.
  bool props = block && LineOf(r.start) < LineOf(firstBody);
  std::size_t body = props || !block ? r.start : firstBody;
  EntryLayout& e = d.root;
  e.value = &r;
  e.bodyStart = body;
  e.keyEnd = body;
  e.column = ColumnOf(body);
  // The comment block right above the root's first line is the root's; earlier lines are the
  // document's head.
  std::size_t bodyLine = LineOf(body);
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
  std::vector<const Comment*> docHead;  // full lines only
  for (const Comment& c : CommentsIn(d.docStart, e.chunkStart)) {
    if (c.fullLine) {
      docHead.push_back(&c);
    } else {
      Append(document, Slot::kLine, src_.Slice(c.start, c.end));  // on the "---" line
    }
  }
  if (!docHead.empty()) {
    Set(document, Slot::kHead, Lines(docHead.front()->line, docHead.back()->line));
  }
  e.valueStart = r.start;
  if (block) {
    e.nestedStart = e.chunkStart;
    if (props) {
      if (headLine < bodyLine) Set(root, Slot::kHead, Lines(headLine, bodyLine - 1));
      std::size_t propsLineEnd = LineEnd(r.start);
      for (const Comment& c : CommentsIn(r.start, propsLineEnd)) {
        Append(root, Slot::kLine, src_.Slice(c.start, c.end));
      }
      e.nestedStart = NextLineStart(r.start);
    }
    e.valueEnd = Block(root, e.nestedStart, limit, -1, true);
    e.tailEnd = e.valueEnd;
    r.end = e.valueEnd;
  } else {
    if (headLine < bodyLine) Set(root, Slot::kHead, Lines(headLine, bodyLine - 1));
    e.valueEnd = r.end;
    SetIndent(root, 0);
    if (IsBlockScalar(root)) {
      std::size_t header = text_.find_first_of("|>", r.start);
      for (const Comment& c : CommentsIn(header, LineEnd(header))) {
        Append(root, Slot::kLine, src_.Slice(c.start, c.end));
      }
    }
    InlineTail(root, e);
  }
  e.chunkEnd = std::max(e.tailEnd, e.chunkStart);
  std::span<const Comment> docFoot = CommentsIn(e.chunkEnd, limit);
  if (!docFoot.empty()) {
    Set(document, Slot::kFoot, Lines(docFoot.front().line, docFoot.back().line));
  }
}

}  // namespace

core::Result<Stream> Parse(std::string_view text, const ParseOptions& options) {
  Composer composer(text, options);
  auto stream = composer.Run();
  if (!stream || !options.keepLayout) return stream;
  const auto& source = detail::Access::SourceOf(*stream);
  Layout layout(*source, composer.opaque, *composer.arena);
  if (const std::size_t at = layout.StrayLineBreak(); at != npos) {
    return std::unexpected(core::Error::Wrap(
        core::Sprintf("line %d: a NEL, LS or PS line break outside a quoted or plain scalar",
                      source->LineOf(at) + 1),
        {ErrSyntax}));
  }
  auto originOf = [](const Node* n) {
    return const_cast<Origin*>(detail::Access::OriginOf(*n).get());
  };
  for (std::size_t i = 0; i < composer.documents.size(); ++i) {
    std::size_t end = i + 1 < composer.documents.size()
                          ? originOf(composer.documents[i + 1].document)->document->docStart
                          : source->text.size();
    if (i == 0) originOf(composer.documents[0].document)->document->docStart = 0;
    layout.Document(*composer.documents[i].document, composer.documents[i], end);
  }
  return stream;
}

}  // namespace quorvex::yaml
