#include "yaml/emit.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/format.h"
#include "core/utf8.h"
#include "yaml/layout.h"
#include "yaml/resolve.h"

namespace quorvex::yaml {

const core::Error ErrEmit("cannot write YAML");

namespace {

using detail::EntryLayout;
using detail::Origin;

constexpr int kMaxEmitDepth = 1000;
constexpr std::size_t kMaxImplicitKey = 1024;

bool IsCollection(const Node& n) { return n.kind == Kind::kMapping || n.kind == Kind::kSequence; }
bool IsNonEmptyBlockCollection(const Node& n) {
  return IsCollection(n) && (n.style & kFlowStyle) == 0 && !n.content.empty();
}
bool IsBlockScalarOrigin(const Origin& o) {
  return o.kind == Kind::kScalar && (o.style & (kLiteralStyle | kFoldedStyle)) != 0;
}
bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// An empty null scalar with an anchor or a tag is written as those alone, which would run
// into a ":" or "," right after them ("!!null:" reads as one tag).
bool BareProperties(const Node& n) {
  return n.kind == Kind::kScalar && n.value.empty() &&
         (n.style & (kDoubleQuotedStyle | kSingleQuotedStyle | kLiteralStyle | kFoldedStyle)) ==
             0 &&
         (!n.anchor.empty() || (n.style & kTaggedStyle));
}

core::Error Failure(std::string text) { return core::Error::Wrap(std::move(text), {ErrEmit}); }

// How a scalar's text stands: what keeps it from being written plain, single-quoted or as a
// literal block.
struct Analysis {
  bool plainBlock = true;
  bool plainFlow = true;
  bool single = true;
  bool literal = true;
  bool multiLine = false;
};

// Characters that YAML text must escape: controls other than tab and line feed, DEL, the C1
// controls, the byte-order mark and the Unicode line and paragraph separators.
bool IsSpecial(char32_t c) {
  return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F || (c >= 0x80 && c <= 0x9F) ||
         c == 0xFEFF || c == 0x2028 || c == 0x2029 || c == 0xFFFE || c == 0xFFFF;
}

Analysis Analyze(std::string_view v) {
  Analysis a;
  if (v.empty()) {
    a.plainBlock = a.plainFlow = false;
    a.literal = false;
    return a;
  }
  auto noPlain = [&a] { a.plainBlock = a.plainFlow = false; };
  if (v.starts_with("---") || v.starts_with("...")) noPlain();
  auto spaceAt = [&v](std::size_t i) { return i >= v.size() || v[i] == ' ' || v[i] == '\n'; };
  char first = v[0];
  if (std::string_view("#,[]{}&*!|>'\"%@`").find(first) != std::string_view::npos) noPlain();
  if ((first == '?' || first == ':')) {
    a.plainFlow = false;
    if (spaceAt(1)) a.plainBlock = false;
  }
  if (first == '-' && spaceAt(1)) noPlain();
  if (IsSpaceOrTab(first) || IsSpaceOrTab(v.back()) || first == '\n' || v.back() == '\n') noPlain();
  for (std::size_t i = 0; i < v.size();) {
    core::Rune r = core::DecodeRune(v, i);
    char c = v[i];
    if (!r.valid || IsSpecial(r.code)) {
      noPlain();
      a.single = a.literal = false;
    }
    if (c == '\n') {
      a.multiLine = true;
      noPlain();
      a.single = false;
    } else if (c == '\t') {
      noPlain();
    } else if (i > 0) {
      if (std::string_view(",?[]{}").find(c) != std::string_view::npos) a.plainFlow = false;
      if (c == ':') {
        a.plainFlow = false;
        if (spaceAt(i + 1)) a.plainBlock = false;
      }
      if (c == '#' && (v[i - 1] == ' ' || v[i - 1] == '\t')) noPlain();
    }
    i += r.size;
  }
  // A literal block holds lines as they are, but not blank-only lines with spaces, nor more
  // than one final line break (the lines after it would join the text).
  if (v.ends_with("\n\n") || v.find_first_not_of('\n') == std::string_view::npos) {
    a.literal = false;
  }
  std::size_t lineStart = 0;
  while (lineStart <= v.size() && a.literal) {
    std::size_t end = v.find('\n', lineStart);
    if (end == std::string_view::npos) end = v.size();
    std::string_view line = v.substr(lineStart, end - lineStart);
    if (!line.empty() && std::all_of(line.begin(), line.end(), IsSpaceOrTab)) a.literal = false;
    lineStart = end + 1;
  }
  return a;
}

std::string DoubleQuoted(std::string_view v) {
  std::string out = "\"";
  for (std::size_t i = 0; i < v.size();) {
    core::Rune r = core::DecodeRune(v, i);
    char32_t c = r.code;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case 0:
        out += "\\0";
        break;
      case 0x07:
        out += "\\a";
        break;
      case 0x08:
        out += "\\b";
        break;
      case 0x0B:
        out += "\\v";
        break;
      case 0x0C:
        out += "\\f";
        break;
      case 0x1B:
        out += "\\e";
        break;
      case 0x85:
        out += "\\N";
        break;
      case 0x2028:
        out += "\\L";
        break;
      case 0x2029:
        out += "\\P";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += core::Sprintf("\\x%02x", static_cast<unsigned>(c));
        } else if (IsSpecial(c)) {
          out += core::Sprintf("\\u%04x", static_cast<unsigned>(c));
        } else {
          out.append(v.substr(i, r.size));
        }
    }
    i += r.size;
  }
  return out + "\"";
}

std::string SingleQuoted(std::string_view v) {
  std::string out = "'";
  for (char c : v) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// A literal block scalar: the header, and the content lines indented to `indent` (each line
// preceded by its line break; no break after the last).
std::pair<std::string, std::string> Literal(std::string_view v, int indent) {
  std::string header = "|";
  // libyaml takes a first line's leading tab for indentation, which must be spaces.
  if (v.front() == ' ' || v.front() == '\t' || v.front() == '\n') header += '2';
  std::string_view body = v;
  if (body.ends_with('\n')) {
    body.remove_suffix(1);
  } else {
    header += '-';
  }
  std::string lines;
  std::size_t start = 0;
  while (true) {
    std::size_t end = body.find('\n', start);
    std::string_view line = body.substr(start, end == std::string_view::npos ? end : end - start);
    lines += '\n';
    if (!line.empty()) {
      lines.append(static_cast<std::size_t>(indent), ' ');
      lines += line;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return {header, lines};
}

std::string TagText(std::string_view tag) {
  if (tag.starts_with("!")) return std::string(tag);
  return "!<" + std::string(tag) + ">";
}

std::string CommentLine(std::string_view line) {
  if (line.starts_with('#')) return std::string(line);
  return "# " + std::string(line);
}

// Where a node is being written.
struct Context {
  int indent = 0;  // column of the block entry that holds it
  bool inFlow = false;
  bool key = false;
};

// An inline node's text. A literal block's content lines follow its header in `body`; the
// line comment goes between them unless the text copied from the source already holds it.
struct Inline {
  std::string head;
  std::string body;
  bool commentInside = false;
  bool endsText = false;       // copied from the very end of a source without a final line break
  bool copied = false;         // the head is source text
  std::size_t stripAt = npos;  // the source's final strip point, as an offset in `head`
};

class Writer {
 public:
  void Put(std::string_view s) {
    out_ += s;
    if (afterLiteral_ && s.find_first_not_of(" \t\r\n") != std::string_view::npos) {
      afterLiteral_ = false;
    }
  }
  // Source bytes, which keep their own line breaks whatever the style of new lines.
  void PutSource(std::string_view s) {
    if (s.empty()) return;
    if (!copied_.empty() && copied_.back().second == out_.size()) {
      copied_.back().second += s.size();
    } else {
      copied_.emplace_back(out_.size(), out_.size() + s.size());
    }
    Put(s);
  }
  // The text, with the line feeds written anew as `newline`.
  std::string Take(std::string_view newline) {
    if (newline == "\n") return std::move(out_);
    std::string text;
    text.reserve(out_.size() + out_.size() / 16);
    std::size_t at = 0;
    auto generated = [&](std::size_t end) {
      for (; at < end; ++at) {
        if (out_[at] == '\n') {
          text += newline;
        } else {
          text += out_[at];
        }
      }
    };
    for (const auto& [start, end] : copied_) {
      generated(start);
      text.append(out_, start, end - start);
      at = end;
    }
    generated(out_.size());
    return text;
  }
  // Lines of blanks right after a new literal block would join its text: until something
  // else is written, copied lines of blanks are written empty.
  void LiteralWritten() { afterLiteral_ = true; }
  bool AfterLiteral() const { return afterLiteral_; }
  void Spaces(int n) { out_.append(static_cast<std::size_t>(std::max(n, 0)), ' '); }
  bool AtLineStart() const { return out_.empty() || out_.back() == '\n' || out_.back() == '\r'; }
  void EnsureLineStart() {
    if (!AtLineStart()) out_ += '\n';
  }
  // Whether the line being written holds a comment, which runs to the line's end: in the lines
  // copied before a root ("--- !tag # note"), a "#" at the line's start or after a blank.
  bool InComment() const {
    const std::size_t nl = out_.find_last_of("\r\n");
    const std::size_t start = nl == std::string::npos ? 0 : nl + 1;
    for (std::size_t i = start; i < out_.size(); ++i) {
      if (out_[i] == '#' && (i == start || out_[i - 1] == ' ' || out_[i - 1] == '\t')) return true;
    }
    return false;
  }
  // Puts generated text in place of `count` bytes at `at`; copied ranges stay on their bytes.
  void Splice(std::size_t at, std::size_t count, std::string_view s) {
    out_.replace(at, count, s);
    const std::size_t grown = s.size() - count;
    for (auto& [start, end] : copied_) {
      if (start > at) start += grown;
      if (end > at) end += grown;
    }
  }
  int Column() const {
    std::size_t nl = out_.find_last_of("\r\n");
    return static_cast<int>(nl == std::string::npos ? out_.size() : out_.size() - nl - 1);
  }
  std::string& Text() { return out_; }

 private:
  std::string out_;
  std::vector<std::pair<std::size_t, std::size_t>> copied_;  // ranges of out_, in order
  bool afterLiteral_ = false;
};

enum class Role { kPair, kItem };

class Emitter {
 public:
  core::Status Stream(const yaml::Stream& stream);
  core::Status Items(std::span<const Node* const> items);
  // The text ends with a line break unless it ends with the source's own last bytes (a line
  // break there would even add one to a literal block's text).
  std::string Take() {
    if (generated_ && !w_.AtLineStart() && copiedEnd_ != w_.Text().size()) w_.Put("\n");
    StripFinalBlock();
    return w_.Take(newline_);
  }

 private:
  static const Origin* OriginOf(const Node& n) { return detail::Access::OriginOf(n).get(); }
  bool SameText(const Node& n);
  bool Deep(const Node& n);
  void Copy(const Origin& from, std::size_t start, std::size_t end);
  void CopyLines(const Origin& from, std::size_t start, std::size_t end);
  core::Status Visit(const Node& n);
  void Define(const Node& n);
  core::Status Refer(const Node& alias);
  core::Status Document(const Node& doc, bool first);
  core::Status Root(const Node& root, const EntryLayout* layout);
  core::Status BlockEntries(const Node& collection, int column, bool firstMidLine);
  core::Status Entry(Role role, const Node* key, const Node& value, const EntryLayout* layout,
                     int column, bool midLine, bool dropBlanks = false);
  core::Status Key(const Node& key, const EntryLayout* layout, bool copy, int column);
  core::Status AfterIndicator(Role role, const Node* key, const Node& value,
                              const EntryLayout* layout, int column, bool sameColumn,
                              bool keyCopied);
  core::Status Generated(Role role, const Node* key, const Node& value, const EntryLayout* layout,
                         int column);
  bool FirstEntryFitsMidLine(const Node& collection);
  core::Result<Inline> InlineText(const Node& n, const Context& ctx);
  core::Result<std::string> Scalar(const Node& n, const Context& ctx, std::string& body);
  core::Result<std::string> Flow(const Node& n, const Context& ctx);
  std::string Props(const Node& n, bool tagNeeded);
  void CommentLines(std::string_view text, int column);
  void LineComment(std::string_view text, const EntryLayout* layout);
  void WriteInline(const Inline& text, std::string_view lineComment, const EntryLayout* layout);
  static const EntryLayout* LayoutOf(const Node& slotOwner);
  static std::vector<const EntryLayout*> FreedItemSlots(const Node& sequence);

  Writer w_;
  // What SameText and Deep found, per parse and origin: 0 not yet asked, else 1 + the answer.
  struct Memo {
    const detail::Source* source;
    std::vector<std::uint8_t> sameText;
    std::vector<std::uint8_t> deep;
  };
  Memo& MemoOf(const Origin& o);
  std::vector<Memo> memos_;
  // The node each anchor name stands for at this point of the text.
  std::unordered_map<std::string, const Node*> anchors_;
  bool generated_ = false;
  std::string_view newline_ = "\n";
  bool literal_ = false;  // the inline text being written holds a new literal block
  std::size_t copiedEnd_ = npos;
  // A copied block scalar that ended the source without a line break: where its strip
  // indicator goes and where the block ends in the output.
  struct FinalBlock {
    std::size_t stripAt = npos;
    std::size_t end = npos;
  };
  std::optional<FinalBlock> finalBlock_;
  void StripFinalBlock();
  int depth_ = 0;
};

Emitter::Memo& Emitter::MemoOf(const Origin& o) {
  for (Memo& m : memos_) {
    if (m.source == o.source) return m;
  }
  std::size_t count = o.source->origins;
  return memos_.emplace_back(
      Memo{o.source, std::vector<std::uint8_t>(count), std::vector<std::uint8_t>(count)});
}

bool Emitter::SameText(const Node& n) {
  const Origin* o = OriginOf(n);
  if (!o) return false;
  if (std::uint8_t memo = MemoOf(*o).sameText[o->index]) return memo == 2;
  bool same = n.kind == o->kind && n.style == o->style &&
              detail::PropsHash(n.tag, n.anchor) == o->props && n.value.size() == o->valueSize &&
              detail::TextHash(n.value) == o->valueHash && n.content.size() == o->contentSize;
  // A literal or folded scalar's text holds its line comment in its header.
  if (same && IsBlockScalarOrigin(*o)) same = n.lineComment == o->lineComment;
  for (std::size_t i = 0; same && i < n.content.size(); ++i) {
    const Origin* child = OriginOf(*n.content[i]);
    same = child && child->container == o && child->position == i && Deep(*n.content[i]);
  }
  MemoOf(*o).sameText[o->index] = same ? 2 : 1;
  return same;
}

bool Emitter::Deep(const Node& n) {
  const Origin* o = OriginOf(n);
  if (!o) return false;
  if (std::uint8_t memo = MemoOf(*o).deep[o->index]) return memo == 2;
  bool deep = SameText(n) && n.headComment == o->headComment && n.lineComment == o->lineComment &&
              n.footComment == o->footComment;
  MemoOf(*o).deep[o->index] = deep ? 2 : 1;
  return deep;
}

// Source text that starts a line.
void Emitter::CopyLines(const Origin& from, std::size_t start, std::size_t end) {
  if (end <= start) return;
  w_.EnsureLineStart();
  Copy(from, start, end);
}

void Emitter::Copy(const Origin& from, std::size_t start, std::size_t end) {
  if (end <= start) return;
  std::string_view text = from.source->Slice(start, end);
  while (w_.AfterLiteral() && !text.empty()) {
    std::size_t lineEnd = text.find('\n');
    std::string_view line = text.substr(0, lineEnd);
    if (line.find_first_not_of(" \t\r") != std::string_view::npos) break;
    if (lineEnd == std::string_view::npos) {
      text = {};
      break;
    }
    w_.PutSource(line.ends_with('\r') ? "\r\n" : "\n");
    text.remove_prefix(lineEnd + 1);
  }
  w_.PutSource(text);
  copiedEnd_ = w_.Text().size();
  const std::size_t stripAt = from.source->finalStrip;
  if (stripAt != npos && stripAt < end && stripAt >= end - text.size()) {
    finalBlock_ = FinalBlock{copiedEnd_ - (end - stripAt), copiedEnd_};
  }
}

// Text written after a block scalar that ended the source without a line break starts on a
// new line, which the block's clip or keep chomping would add to its value: it strips instead.
void Emitter::StripFinalBlock() {
  if (!finalBlock_ || finalBlock_->end == w_.Text().size()) return;
  const bool keeps = w_.Text()[finalBlock_->stripAt] == '+';
  w_.Splice(finalBlock_->stripAt, keeps ? 1 : 0, "-");
}

void Emitter::Define(const Node& n) {
  if (!n.anchor.empty()) anchors_[n.anchor] = &n;
}

// An alias must name the value it named when it was parsed: its anchor must be written before
// it, on that same node.
core::Status Emitter::Refer(const Node& alias) {
  auto it = anchors_.find(alias.value);
  if (it == anchors_.end()) {
    return std::unexpected(
        Failure(core::Sprintf("the alias *%s has no anchor written before it", alias.value)));
  }
  if (alias.alias && it->second != alias.alias) {
    return std::unexpected(
        Failure(core::Sprintf("the alias *%s would name another value than it did", alias.value)));
  }
  return core::Ok();
}

// Notes the anchors of a subtree written as copied text, and checks its aliases.
core::Status Emitter::Visit(const Node& n) {
  if (n.kind == Kind::kAlias) {
    if (auto s = Refer(n); !s) return s;
  }
  Define(n);
  for (const auto& child : n.content) {
    if (auto s = Visit(*child); !s) return s;
  }
  return core::Ok();
}

const EntryLayout* Emitter::LayoutOf(const Node& slotOwner) {
  const Origin* o = OriginOf(slotOwner);
  if (!o || !o->parent || o->entryIndex >= o->parent->entries.size()) return nullptr;
  return &o->parent->entries[o->entryIndex];
}

// A sequence item's place is its item node; an item replaced by a new node takes over the
// place of the one it replaced, when that one is gone from the sequence.
std::vector<const EntryLayout*> Emitter::FreedItemSlots(const Node& sequence) {
  const Origin* o = OriginOf(sequence);
  std::vector<const EntryLayout*> freed;
  if (sequence.kind != Kind::kSequence || !o || o->entries.empty()) return freed;
  std::unordered_set<const Origin*> present;
  for (const auto& item : sequence.content) present.insert(OriginOf(*item));
  freed.resize(std::min(sequence.content.size(), o->entries.size()));
  for (std::size_t i = 0; i < freed.size(); ++i) {
    if (!present.contains(o->entries[i].value)) freed[i] = &o->entries[i];
  }
  return freed;
}

void Emitter::CommentLines(std::string_view text, int column) {
  if (text.empty()) return;
  generated_ = true;
  w_.EnsureLineStart();
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty()) {
      w_.Spaces(column);
      w_.Put(CommentLine(line));
    }
    w_.Put("\n");
    start = end + 1;
  }
}

// A line comment at the end of the current line; lined up with where the source had it.
void Emitter::LineComment(std::string_view text, const EntryLayout* layout) {
  if (text.empty()) return;
  int pad = 1;
  if (layout && layout->commentStart != npos && layout->value) {
    // The source's column where the text still leaves room, else the source's gap.
    const auto& source = *layout->value->source;
    int column = source.ColumnOf(layout->commentStart);
    int gap = static_cast<int>(layout->commentStart - layout->valueEnd);
    pad = column > w_.Column() ? column - w_.Column() : std::max(gap, 1);
  }
  w_.Spaces(pad);
  std::string joined;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (!joined.empty()) joined += ' ';
    joined += CommentLine(text.substr(start, end - start));
    start = end + 1;
  }
  w_.Put(joined);
}

void Emitter::WriteInline(const Inline& text, std::string_view lineComment,
                          const EntryLayout* layout) {
  if (text.copied) {
    w_.PutSource(text.head);
  } else {
    w_.Put(text.head);
  }
  if (!text.commentInside) LineComment(lineComment, text.body.empty() ? layout : nullptr);
  w_.Put(text.body);
  if (literal_) w_.LiteralWritten();
  literal_ = false;
  // A literal block copied from the source ends with its own line breaks, or with none at
  // the end of the text, where one more would change it.
  if (text.endsText) {
    copiedEnd_ = w_.Text().size();
    if (text.stripAt != npos) {
      finalBlock_ = FinalBlock{copiedEnd_ - text.head.size() + text.stripAt, copiedEnd_};
    }
    return;
  }
  w_.EnsureLineStart();
}

core::Status Emitter::Stream(const yaml::Stream& stream) {
  const auto& source = detail::Access::SourceOf(stream);
  if (source) newline_ = NewlineOf(source->text);
  bool fromSource = std::any_of(stream.documents.begin(), stream.documents.end(),
                                [](const auto& d) { return OriginOf(*d) != nullptr; });
  // A text without documents is comments and blank lines only: comments stay in front of new
  // documents, and with none the text stays as it is.
  if (!fromSource && source &&
      (stream.documents.empty() ||
       source->text.find_first_not_of(" \t\r\n") != std::string::npos)) {
    w_.PutSource(source->text);
  }
  for (std::size_t i = 0; i < stream.documents.size(); ++i) {
    if (auto s = Document(*stream.documents[i], i == 0); !s) return s;
  }
  return core::Ok();
}

core::Status Emitter::Document(const Node& doc, bool first) {
  if (doc.kind != Kind::kDocument || doc.content.size() != 1) {
    return std::unexpected(Failure("a document must hold exactly one root node"));
  }
  const Node& root = *doc.content[0];
  const Origin* o = OriginOf(doc);
  if (o && Deep(doc)) {
    CopyLines(*o, o->document->docStart, o->document->docEnd);
    return Visit(root);
  }
  generated_ = true;
  if (o && doc.headComment == o->headComment) {
    CopyLines(*o, o->document->docStart, o->document->root.chunkStart);
  } else {
    if (!first) {
      w_.EnsureLineStart();
      w_.Put("---\n");
    }
    CommentLines(doc.headComment, 0);
  }
  if (auto s = Root(root, o ? &o->document->root : nullptr); !s) return s;
  if (o && doc.footComment == o->footComment) {
    CopyLines(*o, o->document->root.chunkEnd, o->document->docEnd);
  } else {
    CommentLines(doc.footComment, 0);
  }
  return core::Ok();
}

core::Status Emitter::Root(const Node& root, const EntryLayout* layout) {
  const Origin* ro = OriginOf(root);
  bool sameRoot = layout && ro == layout->value;
  bool sourceBlock = ro && !ro->entries.empty() && ro->kind == root.kind;
  // A root that began on the "---" line (its tag or anchor there) goes on after the copied
  // marker, where the writer stands in the column the source had it.
  bool onStartLine = layout && !layout->value->source->AtLineStart(layout->chunkStart) &&
                     w_.Column() == layout->value->source->ColumnOf(layout->chunkStart);
  if (IsNonEmptyBlockCollection(root) && sameRoot && sourceBlock && root.style == ro->style &&
      detail::PropsHash(root.tag, root.anchor) == ro->props &&
      root.headComment == ro->headComment && root.lineComment == ro->lineComment) {
    if (!onStartLine) w_.EnsureLineStart();
    Copy(*ro, layout->chunkStart, layout->nestedStart);
    Define(root);
    return BlockEntries(root, ro->column, false);
  }
  // An inline root may follow "--- " on its line, and so may the properties of a block one;
  // the block's entries start a line.
  bool propsOnLine = onStartLine && root.headComment.empty() && IsNonEmptyBlockCollection(root) &&
                     !Props(root, false).empty();
  if ((IsNonEmptyBlockCollection(root) && !propsOnLine) || !root.headComment.empty()) {
    w_.EnsureLineStart();
  }
  // A block root without properties shares its head region with its first entry.
  bool ownHead = layout && layout->nestedStart != layout->chunkStart;
  if (ownHead && root.headComment == layout->value->headComment) {
    Copy(*layout->value, layout->chunkStart, layout->bodyStart);
  } else {
    CommentLines(root.headComment, 0);
  }
  // Copied lines that end in a comment without a line break: the root must not join it.
  if (w_.InComment()) w_.Put("\n");
  if (IsNonEmptyBlockCollection(root)) {
    if (std::string props = Props(root, false); !props.empty()) {
      Define(root);
      w_.Put(props);
      LineComment(root.lineComment, nullptr);
      w_.Put("\n");
    } else {
      CommentLines(root.lineComment, 0);
    }
    if (auto s = BlockEntries(root, sourceBlock ? ro->column : 0, false); !s) return s;
  } else if (sameRoot && SameText(root) && root.lineComment == layout->value->lineComment) {
    Copy(*ro, layout->bodyStart, layout->tailEnd);
    if (auto s = Visit(root); !s) return s;
  } else {
    auto text = InlineText(root, Context{});
    if (!text) return std::unexpected(text.error());
    WriteInline(*text, root.lineComment, sameRoot ? layout : nullptr);
  }
  CommentLines(root.footComment, 0);
  return core::Ok();
}

core::Status Emitter::Items(std::span<const Node* const> items) {
  for (const Node* item : items) {
    // An item is written alone: the blank lines that stood above it are not its own.
    if (auto s = Entry(Role::kItem, nullptr, *item, LayoutOf(*item), 0, false, true); !s) {
      return s;
    }
  }
  return core::Ok();
}

core::Status Emitter::BlockEntries(const Node& collection, int column, bool firstMidLine) {
  if (++depth_ > kMaxEmitDepth) return std::unexpected(Failure("the tree is nested too deeply"));
  bool mapping = collection.kind == Kind::kMapping;
  if (mapping && collection.content.size() % 2 != 0) {
    return std::unexpected(Failure("a mapping must hold keys and values in pairs"));
  }
  std::size_t step = mapping ? 2 : 1;
  std::vector<const EntryLayout*> freed = FreedItemSlots(collection);
  for (std::size_t i = 0; i < collection.content.size(); i += step) {
    const Node* key = mapping ? collection.content[i].get() : nullptr;
    const Node& value = *collection.content[mapping ? i + 1 : i];
    const EntryLayout* layout = key ? LayoutOf(*key) : nullptr;
    if (!layout) layout = LayoutOf(value);
    if (!layout && i < freed.size()) layout = freed[i];
    bool midLine = firstMidLine && i == 0;
    // An entry that becomes the first leaves behind the blank lines that set it apart.
    const Origin* o = OriginOf(collection);
    bool dropBlanks = i == 0 && layout && o && !o->entries.empty() && layout != &o->entries[0];
    if (auto s = Entry(mapping ? Role::kPair : Role::kItem, key, value, layout, column, midLine,
                       dropBlanks);
        !s) {
      return s;
    }
  }
  --depth_;
  return core::Ok();
}

core::Status Emitter::Entry(Role role, const Node* key, const Node& value,
                            const EntryLayout* layout, int column, bool midLine, bool dropBlanks) {
  const EntryLayout* L = layout;
  bool sameKey = L && key && OriginOf(*key) == L->key;
  bool sameValue = L && OriginOf(value) == L->value;
  bool sameColumn = L && L->column == column && L->midLine == midLine &&
                    (midLine ? w_.Column() == L->value->source->ColumnOf(L->chunkStart) : true);
  if (sameColumn && sameValue && Deep(value) && (role == Role::kItem || (sameKey && Deep(*key)))) {
    if (!midLine) w_.EnsureLineStart();
    Copy(*L->value, dropBlanks ? L->headStart : L->chunkStart, L->chunkEnd);
    if (key) {
      if (auto s = Visit(*key); !s) return s;
    }
    return Visit(value);
  }
  generated_ = true;
  const Node& headOwner = key ? *key : value;
  if (!midLine) {
    w_.EnsureLineStart();
    const Origin* headOrigin = L ? (key ? L->key : L->value) : nullptr;
    std::size_t from = L && dropBlanks ? L->headStart : L ? L->chunkStart : 0;
    if (sameColumn && headOrigin && headOwner.headComment == headOrigin->headComment) {
      Copy(*headOrigin, from, L->bodyStart);
    } else {
      if (L) Copy(*L->value, from, L->headStart);
      CommentLines(headOwner.headComment, column);
      w_.Spaces(column);
    }
  }
  bool keyCopied = role == Role::kPair && sameKey && sameColumn && SameText(*key);
  if (role == Role::kPair) {
    if (auto s = Key(*key, L, keyCopied, column); !s) return s;
  } else {
    w_.Put("-");
  }
  if (auto s = AfterIndicator(role, key, value, L, column, sameColumn, keyCopied); !s) return s;
  std::string foot = value.footComment;
  if (key && !key->footComment.empty()) foot = key->footComment + (foot.empty() ? "" : "\n" + foot);
  std::string_view originalFoot = L ? L->value->footComment : "";
  if (sameColumn && foot == originalFoot) {
    CopyLines(*L->value, L->tailEnd, L->chunkEnd);
  } else {
    CommentLines(foot, column);
  }
  return core::Ok();
}

core::Status Emitter::Key(const Node& key, const EntryLayout* L, bool copy, int column) {
  if (copy) {
    Copy(*L->key, L->bodyStart, L->keyEnd);
    return Visit(key);
  }
  auto text = InlineText(key, Context{column, false, true});
  if (!text) return std::unexpected(text.error());
  std::string whole = text->head + text->body;
  if (whole.find('\n') == std::string::npos && whole.size() <= kMaxImplicitKey) {
    w_.Put(whole);
    return core::Ok();
  }
  // Too long or not on one line for a simple key: "? key" with ":" on the next line.
  w_.Put("? ");
  w_.Put(whole);
  w_.Put("\n");
  w_.Spaces(column);
  return core::Ok();
}

// An entry written right after "- " has no line above it for a head comment.
bool Emitter::FirstEntryFitsMidLine(const Node& collection) {
  return collection.content[0]->headComment.empty();
}

core::Status Emitter::AfterIndicator(Role role, const Node* key, const Node& value,
                                     const EntryLayout* L, int column, bool sameColumn,
                                     bool keyCopied) {
  const Origin* vo = OriginOf(value);
  bool sameValue = L && vo == L->value;
  std::string_view originalKeyLine = L && L->key ? std::string_view(L->key->lineComment) : "";
  bool keyLineSame = !key || key->lineComment == originalKeyLine;
  // "? key" puts the ":" on a line of its own; the source's text after the key fits only the
  // key it followed.
  bool explicitKey = L && L->key && L->bodyStart < L->key->start;
  bool valueHeadSame = role == Role::kItem || (vo && value.headComment == vo->headComment);
  bool sameForm =
      sameValue && sameColumn && keyLineSame && valueHeadSame && (!explicitKey || keyCopied);
  if (sameForm && SameText(value) && value.lineComment == vo->lineComment) {
    Copy(*vo, L->keyEnd, L->tailEnd);
    return Visit(value);
  }
  if (sameForm && IsNonEmptyBlockCollection(value) && !vo->entries.empty() &&
      vo->kind == value.kind && vo->style == value.style &&
      detail::PropsHash(value.tag, value.anchor) == vo->props &&
      value.lineComment == vo->lineComment && L->nestedStart != npos) {
    bool compact = !vo->source->AtLineStart(L->nestedStart);
    if (!compact || FirstEntryFitsMidLine(value)) {
      Copy(*vo, L->keyEnd, L->nestedStart);
      Define(value);
      return BlockEntries(value, vo->column, compact);
    }
  }
  if (role == Role::kPair) {
    if (explicitKey && keyCopied) {
      w_.EnsureLineStart();
      w_.Spaces(column);
    }
    w_.Put(BareProperties(*key) && !explicitKey ? " :" : ":");
  }
  return Generated(role, key, value, L, column);
}

core::Status Emitter::Generated(Role role, const Node* key, const Node& value, const EntryLayout* L,
                                int column) {
  const Origin* vo = OriginOf(value);
  int childColumn = column + 2;
  if (IsNonEmptyBlockCollection(value)) {
    std::string props = Props(value, false);
    Define(value);
    bool compact = role == Role::kItem && props.empty() && value.lineComment.empty() &&
                   FirstEntryFitsMidLine(value);
    if (compact) {
      w_.Put(" ");
      return BlockEntries(value, childColumn, true);
    }
    if (!props.empty()) w_.Put(" " + props);
    if (key) LineComment(key->lineComment, nullptr);
    LineComment(value.lineComment, nullptr);
    w_.Put("\n");
    // Entries parsed from the text keep their column where it still nests.
    int nested = childColumn;
    if (vo && !vo->entries.empty() && vo->kind == value.kind &&
        (vo->column > column ||
         (vo->column == column && role == Role::kPair && value.kind == Kind::kSequence))) {
      nested = vo->column;
    }
    if (role == Role::kPair) CommentLines(value.headComment, nested);
    return BlockEntries(value, nested, false);
  }
  auto text = InlineText(value, Context{column, false, false});
  if (!text) return std::unexpected(text.error());
  // An item's head comment stands above its "-"; a value's below its key.
  bool ownLine = key && (!value.headComment.empty() || !key->lineComment.empty());
  if (ownLine) {
    if (key) LineComment(key->lineComment, nullptr);
    w_.Put("\n");
    CommentLines(value.headComment, childColumn);
    w_.Spaces(childColumn);
  } else if (!text->head.empty()) {
    // The blanks between the indicator and an inline value, as the source had them.
    std::string_view gap = " ";
    if (L && L->value && L->valueStart > L->keyEnd) {
      std::string_view between = L->value->source->Slice(L->keyEnd, L->valueStart);
      if (role == Role::kPair && between.starts_with(':')) between.remove_prefix(1);
      if (!between.empty() && std::all_of(between.begin(), between.end(), IsSpaceOrTab)) {
        gap = between;
      }
    }
    w_.Put(gap);
  }
  WriteInline(*text, value.lineComment, L);
  return core::Ok();
}

std::string Emitter::Props(const Node& n, bool tagNeeded) {
  std::string props;
  if (!n.anchor.empty()) props = "&" + n.anchor;
  bool defaultTag = n.tag.empty() || (n.kind == Kind::kMapping && n.tag == kMapTag) ||
                    (n.kind == Kind::kSequence && n.tag == kSeqTag);
  if ((n.style & kTaggedStyle) || tagNeeded || (n.kind != Kind::kScalar && !defaultTag)) {
    if (!n.tag.empty()) {
      if (!props.empty()) props += ' ';
      props += TagText(n.tag);
    }
  }
  return props;
}

core::Result<Inline> Emitter::InlineText(const Node& n, const Context& ctx) {
  const Origin* o = OriginOf(n);
  if (o && SameText(n) && o->inFlow == ctx.inFlow && !(o->multiLine && ctx.key) &&
      (!o->multiLine || o->indent == ctx.indent)) {
    if (auto s = Visit(n); !s) return std::unexpected(s.error());
    const auto& source = *o->source;
    bool endsText = o->end == source.text.size() && !source.AtLineStart(o->end);
    Inline text{std::string(source.Slice(o->start, o->end)), "", IsBlockScalarOrigin(*o), endsText,
                true};
    if (source.finalStrip >= o->start && source.finalStrip < o->end) {
      text.stripAt = source.finalStrip - o->start;
    }
    return text;
  }
  generated_ = true;
  if (++depth_ > kMaxEmitDepth) return std::unexpected(Failure("the tree is nested too deeply"));
  Inline text;
  switch (n.kind) {
    case Kind::kAlias:
      if (auto s = Refer(n); !s) return std::unexpected(s.error());
      text.head = "*" + n.value;
      break;
    case Kind::kScalar: {
      auto s = Scalar(n, ctx, text.body);
      if (!s) return std::unexpected(s.error());
      text.head = std::move(*s);
      break;
    }
    case Kind::kMapping:
    case Kind::kSequence: {
      auto s = Flow(n, ctx);
      if (!s) return std::unexpected(s.error());
      text.head = std::move(*s);
      break;
    }
    case Kind::kDocument:
      return std::unexpected(Failure("a document cannot stand inside another node"));
  }
  --depth_;
  return text;
}

core::Result<std::string> Emitter::Scalar(const Node& n, const Context& ctx, std::string& body) {
  const std::string& v = n.value;
  if (!core::ValidUTF8(v)) {
    return std::unexpected(Failure(core::Sprintf("the text %q is not valid UTF-8", v)));
  }
  bool quotedStyle = (n.style & (kDoubleQuotedStyle | kSingleQuotedStyle)) != 0;
  bool blockStyle = (n.style & (kLiteralStyle | kFoldedStyle)) != 0;
  bool strTag = n.tag.empty() || n.tag == kStrTag;
  bool coreTag = n.tag == kNullTag || n.tag == kBoolTag || n.tag == kIntTag || n.tag == kFloatTag;
  Analysis a = Analyze(v);
  bool plainSyntax = ctx.inFlow ? a.plainFlow : a.plainBlock;
  if (ctx.key && v.size() > kMaxImplicitKey) plainSyntax = false;
  bool plainMeaning = n.tag.empty() ? true
                      : strTag      ? !ReadsAsNonString(v)
                      : coreTag     ? ResolvePlain(v) == n.tag
                                    : true;
  std::string text;
  bool quoted = true;
  if (n.tag == kNullTag && v.empty() && !quotedStyle && !blockStyle) {
    text = ctx.inFlow ? "null" : "";
    quoted = false;
  } else if (!quotedStyle && !blockStyle && plainSyntax && plainMeaning) {
    text = v;
    quoted = false;
  } else if (!ctx.inFlow && !ctx.key && a.literal &&
             (blockStyle || (!quotedStyle && a.multiLine))) {
    auto [header, lines] = Literal(v, ctx.indent + 2);
    text = header;
    body = lines;
    literal_ = true;
  } else if ((n.style & kSingleQuotedStyle) && a.single) {
    text = SingleQuoted(v);
  } else {
    text = DoubleQuoted(v);
  }
  // A quoted or block scalar reads as a string; any other type must then be written out.
  std::string props = Props(n, quoted && !strTag);
  Define(n);
  if (props.empty()) return text;
  return text.empty() ? props : props + " " + text;
}

// Comment lines at `indent`, each on a line of its own after a line break.
void AppendCommentLines(std::string& out, std::string_view text, const std::string& indent) {
  if (text.empty()) return;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    out += "\n";
    if (end > start) out += indent + CommentLine(text.substr(start, end - start));
    start = end + 1;
  }
}

core::Result<std::string> Emitter::Flow(const Node& n, const Context& ctx) {
  bool mapping = n.kind == Kind::kMapping;
  if (mapping && n.content.size() % 2 != 0) {
    return std::unexpected(Failure("a mapping must hold keys and values in pairs"));
  }
  Define(n);
  std::string props = Props(n, false);
  std::size_t step = mapping ? 2 : 1;
  // Comments inside a flow collection need one line per element.
  bool commented = std::any_of(n.content.begin(), n.content.end(), [](const auto& c) {
    return !c->headComment.empty() || !c->lineComment.empty() || !c->footComment.empty();
  });
  std::string indent(static_cast<std::size_t>(ctx.indent + 2), ' ');
  std::string out = props.empty() ? "" : props + " ";
  out += mapping ? "{" : "[";
  for (std::size_t i = 0; i < n.content.size(); i += step) {
    std::string element;
    std::string lineComment;
    std::string foot;
    for (std::size_t j = i; j < i + step; ++j) {
      const Node& part = *n.content[j];
      auto text = InlineText(part, Context{ctx.indent, true, mapping && j == i});
      if (!text) return std::unexpected(text.error());
      // A key without a value stands alone in a flow mapping; an empty key reads as null.
      if (j > i && !text->head.empty()) element += BareProperties(*n.content[i]) ? " : " : ": ";
      if (j == i && mapping && text->head.empty()) text->head = "null";
      element += text->head + text->body;
      if (j + 1 == i + step && BareProperties(part)) element += ' ';
      if (!part.lineComment.empty())
        lineComment += (lineComment.empty() ? "" : " ") + CommentLine(part.lineComment);
      if (!part.footComment.empty()) foot += (foot.empty() ? "" : "\n") + part.footComment;
    }
    bool last = i + step >= n.content.size();
    if (!commented) {
      out += element + (last ? "" : ", ");
      continue;
    }
    AppendCommentLines(out, n.content[i]->headComment, indent);
    out += "\n" + indent + element + (last ? "" : ",");
    if (!lineComment.empty()) out += " " + lineComment;
    AppendCommentLines(out, foot, indent);
  }
  if (commented) out += "\n" + indent;
  out += mapping ? "}" : "]";
  return out;
}

}  // namespace

std::string_view NewlineFor(std::size_t lineFeeds, std::size_t crlfs, std::size_t crs) {
  if (crlfs > lineFeeds && crlfs >= crs) return "\r\n";
  if (crs > lineFeeds && crs > crlfs) return "\r";
  return "\n";
}

std::string_view NewlineOf(std::string_view text) {
  std::size_t lineFeeds = 0, crlfs = 0, crs = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\n') {
      ++lineFeeds;
    } else if (text[at] == '\r') {
      bool pair = at + 1 < text.size() && text[at + 1] == '\n';
      ++(pair ? crlfs : crs);
      at += pair ? 1 : 0;
    }
  }
  return NewlineFor(lineFeeds, crlfs, crs);
}

core::Result<std::string> Emit(const Stream& stream) {
  Emitter emitter;
  if (auto s = emitter.Stream(stream); !s) return std::unexpected(s.error());
  return emitter.Take();
}

core::Result<std::string> EmitItems(std::span<const Node* const> items) {
  Emitter emitter;
  if (auto s = emitter.Items(items); !s) return std::unexpected(s.error());
  return emitter.Take();
}

}  // namespace quorvex::yaml
