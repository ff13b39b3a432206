// Plain values from YAML: one decoder of node events, fed by the reader straight from a text or
// by a walk over a tree, so that a text and its tree always read as the same data.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/format.h"
#include "json/encode.h"
#include "yaml/parse.h"
#include "yaml/plain.h"
#include "yaml/reader.h"
#include "yaml/resolve.h"
#include "yaml/value.h"

namespace quorvex::yaml {

using detail::AliasesRepeatTooMuch;

const core::Error ErrDecode("YAML value cannot be read as plain data");

namespace {

constexpr std::size_t kMaxDecodeDepth = 1000;
// As deep as the tree builder reads by default.
constexpr int kMaxReadDepth = ParseOptions{}.maxDepth;

core::Error DecodeError(int line, std::string_view what) {
  return core::Error::Wrap(core::Sprintf("line %d: %s", line, what), {ErrDecode});
}

std::optional<json::Value> Integer(std::string_view t) {
  bool negative = false;
  std::string_view digits = t;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  int base = 10;
  if (digits.starts_with("0o")) {
    base = 8;
    digits.remove_prefix(2);
  } else if (digits.starts_with("0x")) {
    base = 16;
    digits.remove_prefix(2);
  }
  if (digits.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  if (end != digits.data() + digits.size()) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (ec == std::errc() && (magnitude <= kMax || (negative && magnitude == kMax + 1))) {
    if (negative) return json::Value(static_cast<std::int64_t>(0 - magnitude));
    return json::Value(static_cast<std::int64_t>(magnitude));
  }
  // Beyond 64 bits a whole number is still a number.
  double d = 0;
  if (base != 10 || std::from_chars(t.data(), t.data() + t.size(), d).ptr != t.data() + t.size()) {
    return std::nullopt;
  }
  return json::Value(d);
}

std::optional<double> Float(std::string_view t) {
  std::string_view unsigned_ = t;
  bool negative = false;
  if (!unsigned_.empty() && (unsigned_[0] == '-' || unsigned_[0] == '+')) {
    negative = unsigned_[0] == '-';
    unsigned_.remove_prefix(1);
  }
  if (unsigned_ == ".inf" || unsigned_ == ".Inf" || unsigned_ == ".INF") {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (t == ".nan" || t == ".NaN" || t == ".NAN") return std::numeric_limits<double>::quiet_NaN();
  if (ResolvePlain(t) != kFloatTag && ResolvePlain(t) != kIntTag) return std::nullopt;
  double d = 0;
  std::string text(unsigned_);
  if (!text.empty() && text[0] == '.') text.insert(0, "0");
  // Out of range reads as infinity or zero, as a reader would.
  if (std::from_chars(text.data(), text.data() + text.size(), d).ptr != text.data() + text.size()) {
    return std::nullopt;
  }
  return negative ? -d : d;
}

// A scalar of this resolved tag reads as its text as it stands.
bool ReadsAsText(std::string_view tag) {
  return tag != kNullTag && tag != kBoolTag && tag != kIntTag && tag != kFloatTag;
}

// Takes the text over only where it reads as text; a key that reads as anything else still
// needs it for its name.
core::Result<json::Value> ScalarValue(std::string_view tag, std::string& v, int line) {
  if (tag.empty()) tag = ResolvePlain(v);
  if (ReadsAsText(tag)) return json::Value(std::move(v));
  if (tag == kNullTag) return json::Value();
  if (tag == kBoolTag) {
    if (v == "true" || v == "True" || v == "TRUE") return json::Value(true);
    if (v == "false" || v == "False" || v == "FALSE") return json::Value(false);
    return std::unexpected(DecodeError(line, core::Sprintf("%q is not a boolean", v)));
  }
  if (tag == kIntTag) {
    if (auto i = Integer(v)) return *i;
    return std::unexpected(DecodeError(line, core::Sprintf("%q is not an integer", v)));
  }
  if (auto d = Float(v)) return json::Value(*d);
  return std::unexpected(DecodeError(line, core::Sprintf("%q is not a number", v)));
}

// A finished value on its way into its parent, with what a key needs of it.
struct Piece {
  json::Value value;
  std::size_t count = 1;  // the values it is made of, itself included
  bool scalar = false;
  bool mergeTag = false;  // a scalar tagged !!merge
  std::string text;       // of a scalar that does not read as text
  int line = 0;
};

// A scalar's piece; a key's, and what an alias may use as one, keeps what its name needs.
core::Result<Piece> ScalarPiece(std::string_view tag, std::string value, bool key, int line) {
  Piece piece{json::Value(), 1, true, key && tag == kMergeTag, "", line};
  auto decoded = ScalarValue(tag, value, line);
  if (!decoded) return std::unexpected(decoded.error());
  piece.value = std::move(*decoded);
  if (key && !piece.value.Get<std::string>()) piece.text = std::move(value);
  return piece;
}

// The "<<" key that merges mappings into the one that holds it.
bool IsMergeKey(const Piece& key) {
  const std::string* text = key.value.Get<std::string>();
  return key.scalar && key.mergeTag && text && *text == "<<";
}

// A key as the name of an object member: text as it is, nulls, booleans and integers as JSON
// writes them, so that keys a reader takes for equal ("0x1F" and 31, "~" and null) are equal;
// other numbers as written.
core::Result<std::string> KeyName(Piece& key) {
  if (!key.scalar) return std::unexpected(DecodeError(key.line, "a mapping key must be a scalar"));
  if (std::string* text = key.value.Get<std::string>()) return std::move(*text);
  if (key.value.Get<double>()) return key.text;
  auto json = json::Encode(key.value);
  return json ? *json : key.text;
}

// Builds plain values from node events: scalars by their tags (YAML 1.2 core types), aliases as
// copies of what their anchor named, "<<" merge keys applied, every mapping key a scalar and
// given once.
class Decoder {
 public:
  core::Status Scalar(std::string_view tag, std::string value, std::string_view anchor, int line);
  core::Status Alias(std::string_view name, int line);
  core::Status Start(Kind kind, std::string_view anchor, int line);
  core::Status End();
  // The top node's value, once it has ended.
  json::Value Take() { return std::move(done_->value); }

 private:
  struct Frame {
    Kind kind;
    std::string anchor;
    int line;
    std::size_t count = 1;
    json::Array items;
    json::Object members;
    std::optional<Piece> key;
    std::size_t keyLinesFrom = 0;  // where this mapping's keys begin in keyLines_
    std::vector<Piece> merges;
  };
  core::Status Count(std::size_t values, bool throughAlias, int line);
  core::Status Add(Piece&& piece);
  core::Status AddToMapping(Frame& f, Piece&& piece);
  static core::Status Merge(const Piece& merge, json::Object& into);

  std::vector<Frame> stack_;
  // The names and lines of the keys of the open mappings, innermost last (views of the
  // members' names): one list for all, since a mapping's keys come in only once its inner
  // mappings have ended.
  std::vector<std::pair<std::string_view, int>> keyLines_;
  // What each anchor names; none while its node is still open.
  std::unordered_map<std::string, std::optional<Piece>> anchors_;
  std::optional<Piece> done_;
  std::size_t values_ = 0;
  std::size_t throughAliases_ = 0;
};

core::Status Decoder::Count(std::size_t values, bool throughAlias, int line) {
  values_ += values;
  if (throughAlias) throughAliases_ += values;
  if (AliasesRepeatTooMuch(values_, throughAliases_)) {
    return std::unexpected(DecodeError(line, "aliases repeat values too many times"));
  }
  return core::Ok();
}

core::Status Decoder::Scalar(std::string_view tag, std::string value, std::string_view anchor,
                             int line) {
  if (auto s = Count(1, false, line); !s) return s;
  bool key = !anchor.empty() ||
             (!stack_.empty() && stack_.back().kind == Kind::kMapping && !stack_.back().key);
  auto piece = ScalarPiece(tag, std::move(value), key, line);
  if (!piece) return std::unexpected(piece.error());
  if (!anchor.empty()) anchors_[std::string(anchor)] = *piece;
  return Add(std::move(*piece));
}

core::Status Decoder::Alias(std::string_view name, int line) {
  auto it = anchors_.find(std::string(name));
  if (it == anchors_.end()) {
    return std::unexpected(
        core::Error::Wrap(core::Sprintf("line %d: unknown anchor %q", line, name), {ErrSyntax}));
  }
  if (!it->second) {
    return std::unexpected(core::Error::Wrap(
        core::Sprintf("line %d: the alias *%s lies inside the value it names", line, name),
        {ErrSyntax}));
  }
  Piece piece = *it->second;
  piece.line = line;
  if (auto s = Count(piece.count, true, line); !s) return s;
  return Add(std::move(piece));
}

core::Status Decoder::Start(Kind kind, std::string_view anchor, int line) {
  if (stack_.size() >= kMaxDecodeDepth) {
    return std::unexpected(DecodeError(line, "values nested too deeply"));
  }
  if (auto s = Count(1, false, line); !s) return s;
  if (!anchor.empty()) anchors_[std::string(anchor)].reset();
  stack_.push_back(Frame{kind, std::string(anchor), line});
  stack_.back().keyLinesFrom = keyLines_.size();
  return core::Ok();
}

core::Status Decoder::End() {
  Frame f = std::move(stack_.back());
  stack_.pop_back();
  keyLines_.resize(f.keyLinesFrom);
  Piece piece;
  piece.line = f.line;
  piece.count = f.count;
  if (f.kind == Kind::kSequence) {
    piece.value = json::Value(std::move(f.items));
  } else {
    // Keys of the mapping itself win over merged ones, and earlier merges over later ones.
    for (const Piece& merge : f.merges) {
      if (auto s = Merge(merge, f.members); !s) return s;
    }
    piece.value = json::Value(std::move(f.members));
  }
  if (!f.anchor.empty()) anchors_[f.anchor] = piece;
  return Add(std::move(piece));
}

core::Status Decoder::Add(Piece&& piece) {
  if (stack_.empty()) {
    done_ = std::move(piece);
    return core::Ok();
  }
  Frame& f = stack_.back();
  f.count += piece.count;
  if (f.kind == Kind::kSequence) {
    f.items.push_back(std::move(piece.value));
    return core::Ok();
  }
  return AddToMapping(f, std::move(piece));
}

core::Status Decoder::AddToMapping(Frame& f, Piece&& piece) {
  if (!f.key) {
    f.key = std::move(piece);
    return core::Ok();
  }
  Piece key = std::move(*f.key);
  f.key.reset();
  if (IsMergeKey(key)) {
    f.merges.push_back(std::move(piece));
    return core::Ok();
  }
  auto name = KeyName(key);
  if (!name) return std::unexpected(name.error());
  auto [member, fresh] = f.members.try_emplace(std::move(*name), std::move(piece.value));
  if (!fresh) {
    int first = 0;
    for (std::size_t i = f.keyLinesFrom; i < keyLines_.size(); ++i) {
      if (keyLines_[i].first == member->first) first = keyLines_[i].second;
    }
    return std::unexpected(DecodeError(
        key.line,
        core::Sprintf("mapping key %q already defined at line %d", member->first, first)));
  }
  keyLines_.emplace_back(member->first, key.line);
  return core::Ok();
}

core::Status Decoder::Merge(const Piece& merge, json::Object& into) {
  auto mergeOne = [&](const json::Value& v) -> core::Status {
    const json::Object* members = v.AsObject();
    if (!members) return std::unexpected(DecodeError(merge.line, "\"<<\" merges mappings only"));
    for (const auto& [name, value] : *members) into.try_emplace(name, value);
    return core::Ok();
  };
  if (const json::Array* list = merge.value.AsArray()) {
    for (const auto& item : *list) {
      if (auto s = mergeOne(item); !s) return s;
    }
    return core::Ok();
  }
  return mergeOne(merge.value);
}

// Feeds a tree to the decoder as the reader would have.
core::Status Walk(const Node& n, Decoder& d, std::size_t depth) {
  if (depth > kMaxDecodeDepth)
    return std::unexpected(DecodeError(n.line, "values nested too deeply"));
  switch (n.kind) {
    case Kind::kDocument:
      if (n.content.empty()) return d.Scalar(kNullTag, "", "", n.line);
      return Walk(*n.content[0], d, depth);
    case Kind::kAlias:
      return d.Alias(n.value, n.line);
    case Kind::kScalar:
      return d.Scalar(n.tag, n.value, n.anchor, n.line);
    case Kind::kMapping:
    case Kind::kSequence:
      if (auto s = d.Start(n.kind, n.anchor, n.line); !s) return s;
      for (const auto& child : n.content) {
        if (auto s = Walk(*child, d, depth + 1); !s) return s;
      }
      return d.End();
  }
  return core::Ok();
}

std::string_view EventText(const yaml_char_t* s) {
  return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

// Feeds one node of the reader's events (the reader on its first event) to the decoder; notes
// the top node's kind, tag, text and line in `top`.
core::Status Feed(detail::Reader& reader, Decoder& d, PlainDocument* top, int depth) {
  const yaml_event_t& e = reader.event();
  int line = static_cast<int>(e.start_mark.line) + 1;
  switch (e.type) {
    case YAML_SCALAR_EVENT: {
      detail::TagAndStyle tagged = detail::ScalarTagAndStyle(e);
      std::string value(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
      if (top) *top = PlainDocument{Kind::kScalar, tagged.tag, value, line, {}};
      return d.Scalar(tagged.tag, std::move(value), EventText(e.data.scalar.anchor), line);
    }
    case YAML_ALIAS_EVENT:
      if (top) *top = PlainDocument{Kind::kAlias, "", "", line, {}};
      return d.Alias(EventText(e.data.alias.anchor), line);
    case YAML_SEQUENCE_START_EVENT:
    case YAML_MAPPING_START_EVENT: {
      if (depth > kMaxReadDepth) {
        return std::unexpected(
            core::Errorf("line %d: %w beyond %d levels", line, ErrTooDeep, kMaxReadDepth));
      }
      bool mapping = e.type == YAML_MAPPING_START_EVENT;
      Kind kind = mapping ? Kind::kMapping : Kind::kSequence;
      if (top) *top = PlainDocument{kind, detail::CollectionTagAndStyle(e).tag, "", line, {}};
      std::string anchor(
          EventText(mapping ? e.data.mapping_start.anchor : e.data.sequence_start.anchor));
      if (auto s = d.Start(kind, anchor, line); !s) return s;
      yaml_event_type_t end = mapping ? YAML_MAPPING_END_EVENT : YAML_SEQUENCE_END_EVENT;
      while (true) {
        if (auto s = reader.Next(); !s) return s;
        if (reader.event().type == end) return d.End();
        if (auto s = Feed(reader, d, nullptr, depth + 1); !s) return s;
      }
    }
    default:
      return std::unexpected(core::Error::Wrap("unexpected event", {ErrSyntax}));
  }
}

// Tells whether the reader's events read as a given value without building it: what the
// decoder would make of each node is compared with the expected value as the node comes. A node
// the decoder would refuse, or one whose value this cannot follow (a merge key, an anchored or
// alias key), leaves the answer false.
class Matcher {
 public:
  explicit Matcher(detail::Reader& reader) : reader_(reader) {}
  // The node at the reader's event, `depth` deep (the top node 1), reads as `expected`.
  bool Node(const json::Value& expected, int depth);

 private:
  // As the decoder counts values, to refuse the same texts.
  bool Count(std::size_t values, bool throughAlias) {
    values_ += values;
    if (throughAlias) throughAliases_ += values;
    return !AliasesRepeatTooMuch(values_, throughAliases_);
  }
  bool Scalar(const json::Value& expected);
  bool Alias(const json::Value& expected);
  bool Collection(const json::Value& expected, int depth);
  bool Entries(const json::Object& members, int depth);
  bool Items(const json::Array& items, int depth);

  // What an anchor names: the expected value that its node was shown to read as, and the
  // values it is made of; no value while the node is open.
  struct Named {
    const json::Value* value = nullptr;
    std::size_t count = 0;
  };
  detail::Reader& reader_;
  std::unordered_map<std::string, Named> anchors_;
  std::vector<const json::Value*> matched_;  // members met in the open mappings, innermost last
  std::size_t values_ = 0;
  std::size_t throughAliases_ = 0;
};

bool Matcher::Node(const json::Value& expected, int depth) {
  switch (reader_.event().type) {
    case YAML_SCALAR_EVENT:
      return Scalar(expected);
    case YAML_ALIAS_EVENT:
      return Alias(expected);
    case YAML_SEQUENCE_START_EVENT:
    case YAML_MAPPING_START_EVENT:
      return Collection(expected, depth);
    default:
      return false;
  }
}

bool Matcher::Scalar(const json::Value& expected) {
  const yaml_event_t& e = reader_.event();
  if (!Count(1, false)) return false;
  std::string_view text(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
  detail::TagAndStyle tagged = detail::ScalarTagAndStyle(e);
  std::string_view tag = tagged.tag.empty() ? ResolvePlain(text) : tagged.tag;
  bool same = false;
  if (ReadsAsText(tag)) {
    const std::string* expectedText = expected.String();
    same = expectedText && *expectedText == text;
  } else {
    std::string v(text);
    auto value = ScalarValue(tag, v, 0);
    same = value && *value == expected;
  }
  if (same && e.data.scalar.anchor) {
    anchors_[std::string(EventText(e.data.scalar.anchor))] = Named{&expected, 1};
  }
  return same;
}

// An alias reads as what its anchor's node read as, which was shown to be that node's
// expected value.
bool Matcher::Alias(const json::Value& expected) {
  auto it = anchors_.find(std::string(EventText(reader_.event().data.alias.anchor)));
  if (it == anchors_.end() || !it->second.value) return false;
  return Count(it->second.count, true) && *it->second.value == expected;
}

bool Matcher::Collection(const json::Value& expected, int depth) {
  const yaml_event_t& e = reader_.event();
  if (depth > kMaxReadDepth) return false;
  const bool mapping = e.type == YAML_MAPPING_START_EVENT;
  const std::string anchor(
      EventText(mapping ? e.data.mapping_start.anchor : e.data.sequence_start.anchor));
  if (!Count(1, false)) return false;
  const std::size_t before = values_;
  if (!anchor.empty()) anchors_[anchor] = Named{};
  const json::Object* members = expected.AsObject();
  const json::Array* items = expected.AsArray();
  bool same = mapping ? members && Entries(*members, depth) : items && Items(*items, depth);
  if (same && !anchor.empty()) anchors_[anchor] = Named{&expected, values_ - before + 1};
  return same;
}

bool Matcher::Entries(const json::Object& members, int depth) {
  const std::size_t from = matched_.size();
  std::size_t keys = 0;
  while (true) {
    if (!reader_.Next()) return false;
    const yaml_event_t& e = reader_.event();
    if (e.type == YAML_MAPPING_END_EVENT) break;
    if (e.type != YAML_SCALAR_EVENT || e.data.scalar.anchor || !Count(1, false)) return false;
    detail::TagAndStyle tagged = detail::ScalarTagAndStyle(e);
    auto key = ScalarPiece(
        tagged.tag,
        std::string(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length), true,
        0);
    if (!key || IsMergeKey(*key)) return false;
    auto name = KeyName(*key);
    if (!name) return false;
    auto member = members.find(*name);
    if (member == members.end()) return false;
    matched_.push_back(&member->second);
    ++keys;
    if (!reader_.Next() || !Node(member->second, depth + 1)) return false;
  }
  // The decoder refuses a key given twice; and every expected member must have come.
  std::sort(matched_.begin() + static_cast<std::ptrdiff_t>(from), matched_.end());
  const bool distinct = std::adjacent_find(matched_.begin() + static_cast<std::ptrdiff_t>(from),
                                           matched_.end()) == matched_.end();
  matched_.resize(from);
  return distinct && keys == members.size();
}

bool Matcher::Items(const json::Array& items, int depth) {
  for (std::size_t i = 0;; ++i) {
    if (!reader_.Next()) return false;
    if (reader_.event().type == YAML_SEQUENCE_END_EVENT) return i == items.size();
    if (i >= items.size() || !Node(items[i], depth + 1)) return false;
  }
}

}  // namespace

core::Result<json::Value> DecodeNode(const Node& node) {
  Decoder d;
  if (auto s = Walk(node, d, 0); !s) return std::unexpected(s.error());
  return d.Take();
}

core::Result<std::vector<PlainDocument>> DecodeText(std::string_view text) {
  detail::Reader reader(text);
  std::vector<PlainDocument> documents;
  if (auto s = reader.Next(); !s) return std::unexpected(s.error());  // the stream's start
  while (true) {
    if (auto s = reader.Next(); !s) return std::unexpected(s.error());
    if (reader.event().type == YAML_STREAM_END_EVENT) return documents;
    if (auto s = reader.Next(); !s) return std::unexpected(s.error());  // past the start
    Decoder d;
    PlainDocument document;
    if (auto s = Feed(reader, d, &document, 1); !s) return std::unexpected(s.error());
    document.value = d.Take();
    documents.push_back(std::move(document));
    if (auto s = reader.Next(); !s) return std::unexpected(s.error());  // the document's end
  }
}

bool ReadsAsMapping(std::string_view text, const json::Value& expected) {
  if (!expected.AsObject()) return false;
  detail::Reader reader(text);
  // The stream's start, the document's and its top node, which must be a mapping.
  if (!reader.Next() || !reader.Next() || reader.event().type != YAML_DOCUMENT_START_EVENT) {
    return false;
  }
  if (!reader.Next() || reader.event().type != YAML_MAPPING_START_EVENT) return false;
  Matcher matcher(reader);
  if (!matcher.Node(expected, 1)) return false;
  if (!reader.Next() || reader.event().type != YAML_DOCUMENT_END_EVENT) return false;
  return reader.Next() && reader.event().type == YAML_STREAM_END_EVENT;
}

namespace detail {

double AllowedAliasShare(std::size_t values) {
  if (values <= kFixedShareValues) return 0.99;
  if (values >= kMaxValues) return 0.10;
  return 0.99 - 0.89 * (static_cast<double>(values - kFixedShareValues) /
                        static_cast<double>(kMaxValues - kFixedShareValues));
}

bool AliasesRepeatTooMuch(std::size_t values, std::size_t throughAliases) {
  bool aliasHeavy =
      throughAliases > kFreeAliased && values > kFreeValues &&
      static_cast<double>(throughAliases) / static_cast<double>(values) > AllowedAliasShare(values);
  return values > kMaxValues || aliasHeavy;
}

bool PlainReads(std::string_view text) {
  // As ScalarValue reads an untagged scalar: text, nulls and booleans always read.
  const std::string_view tag = ResolvePlain(text);
  if (tag == kIntTag) return Integer(text).has_value();
  if (tag == kFloatTag) return Float(text).has_value();
  return true;
}

core::Result<std::string> PlainKeyName(std::string_view text) {
  auto piece = ScalarPiece("", std::string(text), true, 0);
  if (!piece) return std::unexpected(piece.error());
  return KeyName(*piece);
}

}  // namespace detail

}  // namespace quorvex::yaml
