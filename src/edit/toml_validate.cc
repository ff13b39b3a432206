#include "edit/toml_validate.h"

#include <toml++/toml.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "core/format.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "edit/toml.h"
#include "edit/toml_reader.h"
#include "edit/toml_span.h"

namespace quorvex::edit {
namespace {

// The decoder counts columns in characters; messages give bytes, like the reader's.
std::size_t ByteColumn(std::string_view text, std::size_t line, std::size_t column) {
  std::size_t start = 0;
  for (std::size_t l = 1; l < line; ++l) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  std::size_t at = start;
  std::size_t left = column > 0 ? column - 1 : 0;
  while (left > 0 && at < text.size() && text[at] != '\n') {
    at += core::DecodeRune(text, at).size;
    --left;
  }
  return at - start + left + 1;
}

// A decode of the whole text, which finds every definition error and words it.
core::Status ValidateDefinitions(std::string_view text) {
  try {
    (void)toml::parse(text);
  } catch (const toml::parse_error& e) {
    const core::Error cause{std::string(e.description())};
    const toml::source_position at = e.source().begin;
    if (!at) return std::unexpected(cause);
    return std::unexpected(core::Errorf("line %d, column %d: %w", at.line,
                                        ByteColumn(text, at.line, at.column), cause));
  }
  return core::Ok();
}

// About how many lines `text` has, from the line feeds of its first 64 KiB: enough to size a
// table by, at a small part of the cost of counting them all.
std::size_t LinesAbout(std::string_view text) {
  constexpr std::size_t kSample = 64 * 1024;
  const std::size_t sampled = std::min(text.size(), kSample);
  const std::size_t feeds = core::CountByte(text.substr(0, sampled), '\n');
  return sampled == 0 ? 1 : feeds * text.size() / sampled + 1;
}

// The tables and keys a text defines, followed expression by expression to tell, much faster
// than a decode, that it defines nothing twice. It only ever answers "sure" for texts that the
// decoder loads: whatever the rules of definition leave room to doubt (a key through a table
// that a header made, a header over anything but a table only implied so far, an inline table or
// array whose own content does not decode) makes it unsure, and then the decoder judges. An
// inline table or array is a value of its own, closed to the rest of the text, so decoding it
// alone tells whether its content defines anything twice.
}  // namespace

class TOMLDefinitions::Tree {
 public:
  explicit Tree(std::string_view text) : text_(text) {
    // As large as the last check's: a file edited again needs no growing. A text names fewer
    // things than it has bytes, so a table far larger than that (a large file's, kept while
    // short texts are checked) would cost more to clear than a fresh one costs to grow.
    if (Spare().slots.size() <= 4 * text.size() + 64) s_ = std::move(Spare());
    s_.nodes.clear();
    s_.aside.clear();
    // A larger file's table is made at once, a slot for two lines, to be three quarters full at
    // most (the values of most tables are kept aside, and a file rarely names more than three
    // other things in eight lines): grown by doubling it would touch twice the memory, all of it
    // fresh, which costs a first check more than its work. A slot for every 16 bytes at most,
    // so that a text of short lines cannot make it huge.
    const std::size_t wanted =
        std::bit_ceil(std::max<std::size_t>(64, std::min(LinesAbout(text), text.size() / 8) / 2));
    if (s_.slots.size() < wanted) {
      s_.slots.assign(wanted, Slot{});
    } else {
      std::fill(s_.slots.begin(), s_.slots.end(), Slot{});
    }
    s_.nodes.reserve(MaxUsed(wanted) + 1);
    // Grown by doubling, a first check's list would touch twice its memory, all of it fresh.
    s_.aside.reserve(std::max(s_.aside.capacity(), 2 * MaxUsed(wanted)));
    s_.nodes.push_back(NewNode({}, kNone, How::kHeader));
  }
  ~Tree() {
    if (s_.slots.size() >= Spare().slots.size()) Spare() = std::move(s_);
  }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  // The text the next expressions are read from.
  void Follow(std::string_view text) { text_ = text; }
  std::string_view Following() const { return text_; }

  // A key-value expression of one part, under the root wherever the tree stands.
  bool AddRootKey(const TOMLExpression& e) {
    if (!Settle() || e.kind != TOMLExpressionKind::kKeyValue || e.key.size() != 1) return false;
    CloseSection();
    const std::uint32_t current = std::exchange(current_, 0);
    const bool sure = Add(e);
    current_ = current;
    return sure;
  }

  // False once unsure; also once a node's number would read as a value's mark (the tree is then
  // read no more, so the node made last does no harm).
  bool Add(const TOMLExpression& e) {
    return Settle() && AddExpression(e) && s_.nodes.size() <= kValueBit;
  }

  // The last header's own table, looked up once the reader has read on: false when it makes
  // the check unsure.
  bool Settle() {
    if (!pending_) return true;
    const Pending header = *std::exchange(pending_, std::nullopt);
    return OpenHeader(header) && s_.nodes.size() <= kValueBit;
  }

 private:
  bool AddExpression(const TOMLExpression& e) {
    switch (e.kind) {
      case TOMLExpressionKind::kComment:
        return true;
      case TOMLExpressionKind::kTable:
        return Header(e.key, false);
      case TOMLExpressionKind::kArrayTable:
        return Header(e.key, true);
      case TOMLExpressionKind::kKeyValue:
        return KeyValue(e);
    }
    return false;
  }

  enum class How : std::uint8_t { kImplied, kHeader, kDotted, kArray, kValue };
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};
  // Sections are counted in 29 bits, so that a node takes 24 bytes: a large file has thousands
  // of tables, and the first check's time goes into fresh memory.
  static constexpr std::uint32_t kMaxSection = (1u << 29) - 1;
  struct Node {
    const char* nameData;    // the name under its parent; none for an array's element
    std::uint32_t nameSize;  // (checks of longer texts are never sure)
    // An array's latest element; for any other node, its run of values kept aside, if any.
    std::uint32_t last;
    std::uint32_t parent;        // kNone for the root and an array's element
    std::uint32_t section : 29;  // the header block that dotted keys made it in
    How how : 3;
    std::string_view name() const { return {nameData, nameSize}; }
  };
  Node NewNode(std::string_view name, std::uint32_t parent, How how) const {
    Node node;
    node.nameData = name.data();
    node.nameSize = static_cast<std::uint32_t>(name.size());
    node.last = kNone;
    node.parent = parent;
    node.section = section_;
    node.how = how;
    return node;
  }
  static std::size_t MaxUsed(std::size_t slots) { return slots / 4 * 3; }

  // One name under one parent, in an open-addressing table: a file's thousands of tables cost
  // a few allocations, not several each. The name stays with the node, which keeps the table,
  // larger than the nodes and filled anew for every check, small.
  //
  // A value, the most common name, has no node: it is told by its slot's hash alone, 63 bits of
  // it (the node field holds the upper half, marked by its top bit). Two names with one hash are
  // then taken for one, which can only make the check unsure and leave the text to the decoder;
  // one name is never taken for two, so nothing defined twice goes unseen. With 32 bits, the
  // chance of that grew with the square of the names: a file of a few hundred thousand tables
  // met it nearly always, and its every edit paid for a decode.
  static constexpr std::uint32_t kValueNode = kNone - 1;  // FindOrMake's answer for a value
  static constexpr std::uint32_t kValueBit = 1u << 31;
  struct Slot {
    std::uint32_t hash = 0;      // the lower half
    std::uint32_t node = kNone;  // a node, or a value's mark
  };
  static bool IsValue(std::uint32_t node) { return node != kNone && (node & kValueBit) != 0; }
  static std::uint32_t ValueMark(std::uint64_t hash) {
    const std::uint32_t mark = kValueBit | static_cast<std::uint32_t>(hash >> 32);
    return mark == kNone ? mark - 1 : mark;
  }

  // The tables of a check, kept by the thread for the next: a large file's tables then need no
  // fresh memory, whose first touch costs more than the whole check.
  struct Storage {
    std::vector<Node> nodes;  // the root first
    std::vector<Slot> slots;
    std::vector<Slot> spareSlots;
    // The values kept aside, table after table: how many (unless one), then their hashes.
    std::vector<std::uint64_t> aside;
  };
  static Storage& Spare() {
    thread_local Storage spare;
    return spare;
  }

  // A name that stays valid for the whole check: the text's own bytes where the decoded part
  // views them, else a kept copy.
  std::string_view Keep(const TOMLKeyPart& part) {
    const std::string_view decoded = part.decoded;
    if (decoded.data() == part.source.data() || decoded.data() == part.source.data() + 1) {
      return decoded;
    }
    return kept_.emplace_back(decoded);
  }

  // The slot of `name` under `parent`: its node or value, or kNone where it would go.
  Slot& Find(std::uint32_t parent, std::string_view name, std::uint64_t wide) {
    const auto hash = static_cast<std::uint32_t>(wide);
    const std::uint32_t mark = ValueMark(wide);
    const std::size_t mask = s_.slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = s_.slots[i];
      if (slot.node == kNone) return slot;
      if (slot.hash != hash) continue;
      if (IsValue(slot.node)) {
        if (slot.node == mark) return slot;
        continue;
      }
      const Node& node = s_.nodes[slot.node];
      if (node.parent == parent && node.name() == name) return slot;
    }
  }

  // The node of `name` under `parent`, made with `how` when there is none (`made` tells): one
  // probe of the table either way, since most names a large file defines are new. A value gives
  // kValueNode; `name` is kept only in a node, so a value's may be gone after the call.
  std::uint32_t FindOrMake(std::uint32_t parent, std::string_view name, How how, bool& made) {
    return FindOrMake(parent, name, core::QuickHash(name, parent), how, made);
  }
  // The same with the name's hash under its parent, `wide`, at hand.
  std::uint32_t FindOrMake(std::uint32_t parent, std::string_view name, std::uint64_t wide, How how,
                           bool& made) {
    TakeBack(parent);
    if (used_ + 1 > MaxUsed(s_.slots.size())) Grow();
    Slot& slot = Find(parent, name, wide);
    made = slot.node == kNone;
    if (!made) return IsValue(slot.node) ? kValueNode : slot.node;
    ++used_;
    const auto hash = static_cast<std::uint32_t>(wide);
    if (how == How::kValue) {
      slot = Slot{hash, ValueMark(wide)};
    } else {
      slot = Slot{hash, static_cast<std::uint32_t>(s_.nodes.size())};
      s_.nodes.push_back(NewNode(name, parent, how));
    }
    return slot.node;
  }

  // Every name in the table is another, so each goes to the first free slot from its hash.
  void Grow() {
    s_.spareSlots.assign(std::max<std::size_t>(64, s_.slots.size() * 2), Slot{});
    s_.slots.swap(s_.spareSlots);
    const std::size_t mask = s_.slots.size() - 1;
    for (const Slot& slot : s_.spareSlots) {
      if (slot.node == kNone) continue;
      std::size_t i = slot.hash & mask;
      while (s_.slots[i].node != kNone) i = (i + 1) & mask;
      s_.slots[i] = slot;
    }
  }

  // The values of a table that its own header has just made are kept in a short list of their
  // hashes while its section lasts, and aside after it: most tables of a large file are such,
  // with a key or two, and the table's slots, most of them far from the caches, then hold only
  // their names. Whatever looks for a name under such a table takes its values back into the
  // slots first.
  static constexpr std::size_t kLocalValues = 16;
  // Marks a run of one value, which is kept without its count: most tables have one key.
  static constexpr std::uint32_t kLoneValue = 1u << 31;
  bool HasAside(const Node& node) const { return node.how != How::kArray && node.last != kNone; }

  // A value's slot, for a name known to be new under its parent.
  void InsertValue(std::uint64_t wide) {
    if (used_ + 1 > MaxUsed(s_.slots.size())) Grow();
    const auto hash = static_cast<std::uint32_t>(wide);
    const std::size_t mask = s_.slots.size() - 1;
    std::size_t i = hash & mask;
    while (s_.slots[i].node != kNone) i = (i + 1) & mask;
    s_.slots[i] = Slot{hash, ValueMark(wide)};
    ++used_;
  }

  // The values kept aside for `parent` go to the slots, where nothing else under it stands.
  void TakeBack(std::uint32_t parent) {
    Node& node = s_.nodes[parent];
    if (!HasAside(node)) return;
    const std::size_t at = node.last & ~kLoneValue;
    const bool lone = (node.last & kLoneValue) != 0;
    const std::size_t begin = lone ? at : at + 1;
    const std::size_t end = lone ? at + 1 : begin + s_.aside[at];
    node.last = kNone;
    for (std::size_t i = begin; i < end; ++i) InsertValue(s_.aside[i]);
  }

  // The current table's listed values go to the slots, and its later ones too.
  void Spill() {
    for (std::uint64_t wide : local_) InsertValue(wide);
    local_.clear();
    fresh_ = false;
  }

  // The current table's section ends: its listed values are kept aside.
  void CloseSection() {
    // The run's place is kept in 31 bits; past that, values stay in the slots.
    if (fresh_ && !local_.empty() && s_.aside.size() < kLoneValue) {
      const auto at = static_cast<std::uint32_t>(s_.aside.size());
      const bool lone = local_.size() == 1;
      s_.nodes[current_].last = lone ? at | kLoneValue : at;
      if (!lone) s_.aside.push_back(local_.size());
      s_.aside.insert(s_.aside.end(), local_.begin(), local_.end());
    } else if (fresh_) {
      Spill();
    }
    local_.clear();
    fresh_ = false;
  }

  // A value of one part in a table its own header made: new unless listed.
  bool ListedValue(std::string_view name) {
    const std::uint64_t wide = core::QuickHash(name, current_);
    if (std::find(local_.begin(), local_.end(), wide) != local_.end()) return false;
    local_.push_back(wide);
    if (local_.size() > kLocalValues) Spill();
    return true;
  }

  std::uint32_t NewElement(std::uint32_t array) {
    const auto element = static_cast<std::uint32_t>(s_.nodes.size());
    s_.nodes.push_back(NewNode({}, kNone, How::kHeader));
    s_.nodes[array].last = element;
    return element;
  }

  bool Header(std::span<const TOMLKeyPart> key, bool array) {
    CloseSection();
    if (section_ == kMaxSection) return false;
    ++section_;
    std::uint32_t at = 0;
    for (std::size_t i = 0; i + 1 < key.size(); ++i) {
      std::uint32_t next = LeadingPart(i, key[i], at);
      if (next == kValueNode) return false;
      if (s_.nodes[next].how == How::kArray) next = s_.nodes[next].last;
      at = next;
    }
    const std::string_view name = Keep(key.back());
    const std::uint64_t wide = core::QuickHash(name, at);
    // GCC's, on every platform we build with; only a hint, it changes no result.
    __builtin_prefetch(&s_.slots[static_cast<std::uint32_t>(wide) & (s_.slots.size() - 1)]);
    pending_.emplace(at, name, wide, array);  // in place: a copy would wait for its stores
    return true;
  }

  // The node of a header's leading part `i`, written `part`, under `parent`: the last header's
  // when it began with the same parts, as most headers of a large file do ("projects" in
  // [projects."/a"], [projects."/b"], ...). A name once a node stays that node, so the one found
  // before is the one a lookup would find; a lookup skipped takes back no values kept aside,
  // which the next lookup under that parent does. Nothing past an array's node is kept.
  std::uint32_t LeadingPart(std::size_t i, const TOMLKeyPart& part, std::uint32_t parent) {
    if (i < leading_.size() && leading_[i].source == part.source) return leading_[i].node;
    leading_.resize(std::min(i, leading_.size()));
    bool made = false;
    const std::uint32_t node = FindOrMake(parent, Keep(part), How::kImplied, made);
    // Past an array the parts lead into its latest element, which a next element replaces.
    const bool kept = node != kValueNode && leading_.size() == i &&
                      (i == 0 || s_.nodes[leading_[i - 1].node].how != How::kArray);
    if (kept) leading_.push_back({part.source, node});
    return node;
  }

  // A header's table is looked up at the next expression rather than at once: in a large file
  // its slot is rarely in the caches (most names are new, and their slots fall anywhere), and
  // fetching it while the reader reads the lines after the header hides most of that wait. No
  // one looks at the tree in between, so it answers as if the header were settled at once.
  struct Pending {
    std::uint32_t parent;
    std::string_view name;  // kept for the whole check
    std::uint64_t wide;     // its hash under the parent
    bool array;
  };

  bool OpenHeader(const Pending& header) {
    bool made = false;
    const std::uint32_t node = FindOrMake(header.parent, header.name, header.wide,
                                          header.array ? How::kArray : How::kHeader, made);
    if (node == kValueNode) return false;
    if (header.array) {
      if (s_.nodes[node].how != How::kArray) return false;
      current_ = NewElement(node);
      fresh_ = true;
      return true;
    }
    if (!made) {
      if (s_.nodes[node].how != How::kImplied) return false;
      s_.nodes[node].how = How::kHeader;
    }
    current_ = node;
    fresh_ = made;
    return true;
  }

  // Once unsure, the tree is read no more: a name made before that is told does no harm.
  bool KeyValue(const TOMLExpression& e) {
    const auto loads = [&] {
      return e.scalar || ValueDecodes(text_.substr(e.valueOffset, e.valueEnd - e.valueOffset));
    };
    if (fresh_ && e.key.size() == 1) return ListedValue(e.key.back().decoded) && loads();
    if (fresh_) Spill();
    std::uint32_t at = current_;
    bool made = false;
    for (std::size_t i = 0; i + 1 < e.key.size(); ++i) {
      const std::uint32_t next = FindOrMake(at, Keep(e.key[i]), How::kDotted, made);
      if (next == kValueNode) return false;
      if (!made && (s_.nodes[next].how != How::kDotted || s_.nodes[next].section != section_)) {
        return false;
      }
      at = next;
    }
    FindOrMake(at, e.key.back().decoded, How::kValue, made);
    return made && loads();
  }

  static bool ValueDecodes(std::string_view value) {
    std::string alone = "v = ";
    alone += value;
    alone += '\n';
    try {
      (void)toml::parse(alone);
    } catch (const toml::parse_error&) {
      return false;
    }
    return true;
  }

  std::string_view text_;
  Storage s_;
  std::optional<Pending> pending_;
  // The last header's leading parts, as written, and their nodes (an array's, not its element).
  struct Leading {
    std::string_view source;
    std::uint32_t node;
  };
  std::vector<Leading> leading_;
  std::size_t used_ = 0;
  std::deque<std::string> kept_;
  std::uint32_t current_ = 0;
  std::uint32_t section_ = 0;
  // The current table was made by its own header (the root at the start), and its values are
  // listed in `local_` as hashes under it.
  bool fresh_ = true;
  std::vector<std::uint64_t> local_;
};

namespace {

// Names are no longer than their text, and a node keeps a name's size in 32 bits.
bool NamesFit(std::string_view text) { return text.size() <= 0xFFFFFFFFu; }

}  // namespace

TOMLDefinitions::TOMLDefinitions(std::string_view text)
    : tree_(std::make_unique<Tree>(text)), sure_(NamesFit(text)) {}
TOMLDefinitions::~TOMLDefinitions() = default;

void TOMLDefinitions::Add(const TOMLExpression& e) { sure_ = sure_ && tree_->Add(e); }

bool TOMLDefinitions::Sure() {
  sure_ = sure_ && tree_->Settle();
  return sure_;
}

bool TOMLDefinitions::AddFollowing(std::string_view more) {
  sure_ = sure_ && NamesFit(more);
  tree_->Follow(more);
  auto read = ReadTOML(more, [&](const TOMLExpression& e) {
    Add(e);
    return core::Ok();
  });
  return read && Sure();
}

bool TOMLDefinitions::AddRootKey(std::string_view line) {
  sure_ = Sure() && NamesFit(line);
  const std::string_view followed = tree_->Following();
  tree_->Follow(line);
  int expressions = 0;
  auto read = ReadTOML(line, [&](const TOMLExpression& e) {
    ++expressions;
    sure_ = sure_ && tree_->AddRootKey(e);
    return core::Ok();
  });
  tree_->Follow(followed);
  sure_ = sure_ && read && expressions == 1;
  return sure_;
}

std::string DecodeTOMLTopString(std::string_view text, std::string_view key) {
  try {
    const toml::table root = toml::parse(text);
    return std::string(root[key].value_or(std::string_view()));
  } catch (const toml::parse_error&) {
    return "";
  }
}

core::Status ValidateTOML(std::string_view text) {
  TOMLDefinitions definitions(text);
  return ValidateTOML(text, definitions);
}

core::Status ValidateTOML(std::string_view text, TOMLDefinitions& definitions) {
  auto syntax = ReadTOML(text, [&](const TOMLExpression& e) {
    definitions.Add(e);
    return core::Ok();
  });
  if (!syntax) return std::unexpected(TOMLParseError(text, syntax.error()));
  if (definitions.Sure()) return core::Ok();
  return ValidateDefinitions(text);
}

}  // namespace quorvex::edit
