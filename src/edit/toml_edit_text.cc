#include <algorithm>
#include <deque>
#include <map>
#include <optional>

#include "core/format.h"
#include "edit/kv.h"
#include "edit/toml_span.h"
#include "edit/toml_text.h"
#include "edit/toml_validate.h"

namespace quorvex::edit {
namespace {

using Lines = std::vector<std::string_view>;

// Holds the new lines of one edit; the line lists view them, so a deque keeps them in place.
class Arena {
 public:
  std::string_view Add(std::string line) { return store_.emplace_back(std::move(line)); }

 private:
  std::deque<std::string> store_;
};

int Count(const Lines& lines) { return static_cast<int>(lines.size()); }

void AppendRange(Lines& out, const Lines& lines, int from, int to) {
  out.insert(out.end(), lines.begin() + from, lines.begin() + to);
}

void TrimBlank(Lines& lines) {
  while (!lines.empty() && IsBlankLine(lines.back())) lines.pop_back();
}

// How many of the lines stay when a block is appended after them: all but the blank ones at
// the end, which TrimBlank drops.
int KeptBeforeAppended(const Lines& lines) {
  int kept = Count(lines);
  while (kept > 0 && IsBlankLine(lines[kept - 1])) --kept;
  return kept;
}

// Ends a block that is followed by more: one empty line unless nothing stands before it.
void AddSeparator(Lines& out) {
  if (!out.empty()) out.push_back("");
}

// One allocation, and none of the operator+ chains that GCC 12 misreads as overlapping copies.
std::string Concat(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (std::string_view p : parts) size += p.size();
  std::string out;
  out.reserve(size);
  for (std::string_view p : parts) out += p;
  return out;
}

std::string Header(std::string_view name) { return Concat({"[", name, "]"}); }

std::string KeyLine(std::string_view key, const TOMLValue& value) {
  return Concat({key, " = ", TOMLLiteral(value)});
}

// The lines of a key as one piece of a line list: its lines joined, as they stand in the text
// its span views.
std::string_view KeyLines(const TOMLKeySpan& k) {
  return {k.prefix.data(),
          static_cast<std::size_t>(k.suffix.data() + k.suffix.size() - k.prefix.data())};
}

// Whether the key holds `value` already, however it is written ('a' or "a", 1_000 or 1000).
bool HoldsValue(const TOMLKeySpan& key, const TOMLValue& value) {
  const std::string literal = TOMLLiteral(value);
  if (key.text == literal) return true;
  auto now = DecodeTOML(Concat({"v = ", key.text, "\n"}));
  auto next = DecodeTOML(Concat({"v = ", literal, "\n"}));
  return now && next && *now == *next;
}

// The key's lines made one line with a new value; indentation, the key as written and a
// trailing comment stay.
std::string WithValue(const TOMLKeySpan& key, const TOMLValue& value) {
  return Concat({key.prefix, TOMLLiteral(value), key.suffix});
}

// WithValue, but a key that holds the value already keeps its lines as they are.
std::string ReplacedValue(const TOMLKeySpan& key, const TOMLValue& value) {
  if (HoldsValue(key, value)) return std::string(KeyLines(key));
  return WithValue(key, value);
}

const TOMLKeySpan* FirstKey(const TOMLTableSpan& table, std::string_view written) {
  const std::string name = TOMLKeyNameOf(written);
  const auto it = std::find_if(table.keys.begin(), table.keys.end(),
                               [&](const TOMLKeySpan& k) { return k.name == name; });
  return it == table.keys.end() ? nullptr : &*it;
}

// `name` as TOMLKeyNameOf gives it.
bool InKeyNamed(const TOMLTableSpan& table, std::string_view name, int line) {
  return std::any_of(table.keys.begin(), table.keys.end(), [&](const TOMLKeySpan& k) {
    return k.name == name && line >= k.from && line < k.to;
  });
}

// The edited lines as one text that ends with a line end.
std::string JoinLines(const Lines& lines) {
  std::string text = JoinTOMLLines(lines);
  if (!text.ends_with('\n')) text += '\n';
  return text;
}

// The edited lines as the text to write: line ends like the old text's, and loadable.
TOMLEdit Finish(std::string_view old, const Lines& lines) {
  std::string text = KeepCRLF(JoinLines(lines), old);
  if (auto valid = ValidateTOML(text); !valid) {
    return std::unexpected(core::Errorf("edited TOML is invalid: %w", valid.error()));
  }
  return text;
}

// Finish for lines that are the old text's first `kept` lines (only blank ones left out after
// them) followed by new ones, with the old text's definitions followed in `definitions`: when
// those were sure, reading the new lines after them tells whether the whole text loads.
TOMLEdit FinishAppended(std::string_view old, const Lines& lines, int kept,
                        TOMLDefinitions& definitions) {
  if (definitions.Sure()) {
    const Lines added(lines.begin() + kept, lines.end());
    const std::string more = KeepCRLF(JoinLines(added), old);
    if (definitions.AddFollowing(more)) return KeepCRLF(JoinLines(lines), old);
  }
  return Finish(old, lines);
}

// Sets `key` of the table looked up in `lines`: a found key keeps its prefix and suffix, a new
// key goes after the table's last key (or under its header), and a missing table is appended.
Lines SetKeyIn(const Lines& lines, const TOMLTableLookup& found, std::string_view table,
               std::string_view key, std::string_view written, const TOMLValue& value,
               Arena& arena) {
  Lines out;
  if (!found.Found()) {
    out = lines;
    TrimBlank(out);
    AddSeparator(out);
    out.push_back(arena.Add(Header(table)));
    out.push_back(arena.Add(KeyLine(written, value)));
    out.push_back("");
    return out;
  }
  const TOMLTableSpan& t = found.Table();
  if (const TOMLKeySpan* k = FirstKey(t, key)) {
    AppendRange(out, lines, 0, k->from);
    out.push_back(arena.Add(ReplacedValue(*k, value)));
    AppendRange(out, lines, k->to, Count(lines));
    return out;
  }
  const int at = t.keys.empty() ? t.from + 1 : t.keys.back().to;
  AppendRange(out, lines, 0, at);
  out.push_back(arena.Add(KeyLine(written, value)));
  AppendRange(out, lines, at, Count(lines));
  return out;
}

core::Result<Lines> SetKeyLines(const Lines& lines, std::string_view table, std::string_view key,
                                std::string_view written, const TOMLValue& value, Arena& arena) {
  auto found = FindTOMLTable(lines, table);
  if (!found) return std::unexpected(found.error());
  return SetKeyIn(lines, *found, table, key, written, value, arena);
}

// The key's name (TOMLKeyName) when `line`, standing alone, is one key-value expression with a
// value that is no array or inline table.
std::optional<std::string> ScalarKeyLine(std::string_view line) {
  if (line.find('\n') != std::string_view::npos) return std::nullopt;
  int expressions = 0;
  std::optional<std::string> name;
  const std::string alone = Concat({line, "\n"});
  auto read = ReadTOML(alone, [&](const TOMLExpression& e) {
    ++expressions;
    if (e.kind == TOMLExpressionKind::kKeyValue && e.scalar) name = TOMLKeyName(e.key);
    return core::Ok();
  });
  if (!read || expressions != 1) return std::nullopt;
  return name;
}

// A key's value replaced in a text that loads, written at once. The key's lines become one line
// that holds the same key; when that line reads alone as one key-value expression with a scalar
// value, the text around it reads as before (an expression starts and ends on whole lines, so
// the reader meets the line in the same state), and the text defines what it did, the key now
// holding another scalar. So when the old text's definitions were sure to load, so are the new
// text's, and it needs no second read.
// The key's prefix starts its first line and its suffix ends its last one, both viewing `text`.
std::optional<Splice> ReplacedInPlace(std::string_view text, const TOMLKeySpan& k,
                                      std::string line) {
  if (!ScalarKeyLine(line)) return std::nullopt;
  const std::size_t from = static_cast<std::size_t>(k.prefix.data() - text.data());
  const std::size_t to = static_cast<std::size_t>(k.suffix.data() + k.suffix.size() - text.data());
  Splice out(text, from, to, std::move(line));
  if (!out.EndsWithLF()) out = Splice(out.Text() + '\n');
  return KeepCRLF(std::move(out), text);
}

// The lines for an Inline spread over the dotted keys `k.*` of a table: those keys stay in
// file order (matching ones get the new value), then the missing entries are added. False when
// the table has no such keys.
bool AddDotted(Lines& block, const TOMLTableSpan& table, std::string_view k, const Inline& entries,
               Arena& arena) {
  const std::string dotted = Concat({TOMLKeyNameOf(k), "."});
  struct Group {
    const TOMLKeySpan* key;
    std::optional<std::string_view> replaced;
  };
  std::vector<Group> groups;
  for (const TOMLKeySpan& key : table.keys) {
    if (key.name.starts_with(dotted)) groups.push_back({&key, std::nullopt});
  }
  if (groups.empty()) return false;
  Lines added;
  for (const TOMLKV& entry : entries.entries) {
    const std::string name = Concat({dotted, TOMLKeyNameOf(TOMLString(entry.path))});
    const auto it = std::find_if(groups.begin(), groups.end(),
                                 [&](const Group& g) { return g.key->name == name; });
    if (it != groups.end()) {
      it->replaced = arena.Add(ReplacedValue(*it->key, entry.value));
    } else {
      added.push_back(
          arena.Add(Concat({dotted, TOMLString(entry.path), " = ", TOMLLiteral(entry.value)})));
    }
  }
  for (const Group& g : groups) {
    block.push_back(g.replaced ? *g.replaced : KeyLines(*g.key));
  }
  block.insert(block.end(), added.begin(), added.end());
  return true;
}

// A root key's lines replaced by one line, and new root keys with the lines that add them.
struct TopReplacement {
  int to;
  std::string line;
  std::string name;  // the key's, as the span gives it
};
using TopAdditions = std::vector<std::pair<std::string, std::string>>;  // key name and line

// Whether SetTOMLTopText's result surely loads with no second read, when the old text's
// definitions were sure: each replaced key's lines became one line that reads alone as the same
// key with a scalar (ReplacedInPlace's argument), and each added line is a key of one part that
// the text did not define, put among the root's keys.
bool TopKeysSure(std::string_view old, TOMLDefinitions& definitions,
                 const std::map<int, TopReplacement>& replaced, const TopAdditions& added) {
  if (!definitions.Sure()) return false;
  for (const auto& [from, r] : replaced) {
    if (ScalarKeyLine(r.line) != r.name) return false;
  }
  for (const auto& a : added) {
    if (!definitions.AddRootKey(KeepCRLF(Concat({a.second, "\n"}), old))) return false;
  }
  return true;
}

// The lines without the table's block and the blank lines directly above it.
Lines WithoutTable(const Lines& lines, const TOMLTableSpan& t) {
  int start = t.from;
  while (start > 0 && IsBlankLine(lines[start - 1])) --start;
  Lines out;
  AppendRange(out, lines, 0, start);
  if (t.to < Count(lines) && !IsBlankLine(lines[t.to])) AddSeparator(out);
  AppendRange(out, lines, t.to, Count(lines));
  return out;
}

// The text an edit has made so far and its definitions, which view it (and the old text) and so
// stay in place with it. The text is `text`, or, where a table was appended to a text that has
// lines to keep, the old text's lines up to its last that is not blank (`kept`, viewing it) and
// the line feed and lines after them (`added`), before the line ends are made like the old
// text's.
struct Followed {
  std::string text;
  std::optional<std::string_view> kept;
  std::string added;
  std::optional<TOMLDefinitions> tree;
  std::string more;  // lines read after the old text's

  // The text as one, `old` being the text edited.
  std::string Whole(std::string_view old) const {
    if (!kept) return text;
    return KeepCRLF(Concat({*kept, added}), old);
  }
};

// Where the line `lines` lines after the one that starts at `at` starts; npos past the last.
std::size_t LineStartAfter(std::string_view text, std::size_t at, int lines) {
  for (int i = 0; i < lines && at != std::string_view::npos; ++i) {
    const std::size_t feed = text.find('\n', at);
    at = feed == std::string_view::npos ? feed : feed + 1;
  }
  return at;
}

// Where line `line` of the text starts; npos past its last line.
std::size_t LineStart(std::string_view text, int line) { return LineStartAfter(text, 0, line); }

// The text up to the end of its last line that is not blank; none when every line is.
std::optional<std::string_view> BeforeTrailingBlank(std::string_view text) {
  std::size_t end = text.size();
  while (true) {
    const std::size_t feed = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
    const std::size_t start = feed == std::string_view::npos ? 0 : feed + 1;
    if (!IsBlankLine(text.substr(start, end - start))) return text.substr(0, end);
    if (feed == std::string_view::npos) return std::nullopt;
    end = feed;
  }
}

// The lines of the text with `block` in place of the table found (or appended, with one empty
// line before it, when there is none). A run of the text's own lines stands as one piece, its
// lines joined as the text has them: a file of thousands of tables is not listed line by line.
// `appended` gets the lines that follow the text's own when the table is appended.
Lines PlaceBlock(std::string_view text, const TOMLTableLookup& found, const Lines& block,
                 Lines& appended) {
  Lines out;
  if (!found.Found()) {
    const std::optional<std::string_view> head = BeforeTrailingBlank(text);
    if (head) appended.push_back("");
    appended.insert(appended.end(), block.begin(), block.end());
    appended.push_back("");
    if (head) out.push_back(*head);
    out.insert(out.end(), appended.begin(), appended.end());
    return out;
  }
  const TOMLTableSpan& t = found.Table();
  const std::size_t from = LineStart(text, t.from);
  if (t.from > 0) out.push_back(text.substr(0, from - 1));
  out.insert(out.end(), block.begin(), block.end());
  if (const std::size_t to = LineStartAfter(text, from, t.to - t.from);
      to != std::string_view::npos) {
    const std::string_view rest = text.substr(to);
    if (!IsBlankLine(rest.substr(0, rest.find('\n')))) out.push_back("");
    out.push_back(rest);
  }
  return out;
}

// SetTOMLTableText with the old text read once: the table and its sub-tables are found while
// its definitions are followed, and the new text is read again only when those cannot tell that
// it loads. The new text and its definitions go to `followed`; the result is the old text's
// root, whose lines the new text keeps.
core::Result<TOMLTableSpan> EditTable(std::string_view text, std::string_view name,
                                      const std::vector<TOMLKV>& kvs, Followed& followed) {
  followed.tree.emplace(text);
  TOMLDefinitions& definitions = *followed.tree;
  // The sub-tables that an Inline may be spread over, and which of them the file has.
  std::vector<std::string> subs;
  for (const TOMLKV& kv : kvs) {
    if (kv.value.AsInline()) subs.push_back(Concat({name, ".", kv.path}));
  }
  std::vector<bool> present(subs.size(), false);
  auto found = FindTOMLTableInText(text, name, [&](const TOMLExpression& e) {
    definitions.Add(e);
    // The sub-tables' names all start with `name`: most headers of a large file are told apart
    // from them by their first byte.
    const bool header =
        e.kind == TOMLExpressionKind::kTable || e.kind == TOMLExpressionKind::kArrayTable;
    if (header && !subs.empty() && e.key.front().source.front() == subs.front().front()) {
      for (std::size_t i = 0; i < subs.size(); ++i) {
        present[i] = present[i] || TOMLHeaderNamed(e.key, subs[i]);
      }
    }
    return core::Ok();
  });
  if (!found) return std::unexpected(found.error());
  Arena arena;
  Lines block{arena.Add(Header(name))};
  struct Subtable {
    std::string name;
    const Inline* entries;
  };
  std::vector<Subtable> subtables;
  std::size_t sub = 0;
  for (const TOMLKV& kv : kvs) {
    if (const Inline* entries = kv.value.AsInline()) {
      const std::size_t i = sub++;
      if (present[i]) {
        subtables.push_back({std::move(subs[i]), entries});
        continue;
      }
      if (found->Found() && AddDotted(block, found->Table(), kv.path, *entries, arena)) {
        continue;
      }
    }
    block.push_back(arena.Add(KeyLine(kv.path, kv.value)));
  }
  Lines appended;
  Lines out = PlaceBlock(text, *found, block, appended);
  // The sub-tables' edits number the lines: the pieces become single lines again.
  if (!subtables.empty()) out = SplitTOMLLines(arena.Add(JoinTOMLLines(out)));
  for (const Subtable& s : subtables) {
    for (const TOMLKV& entry : s.entries->entries) {
      auto next = SetKeyLines(out, s.name, entry.path, TOMLString(entry.path), entry.value, arena);
      if (!next) return std::unexpected(next.error());
      out = std::move(*next);
    }
  }
  if (!found->Found() && subtables.empty() && definitions.Sure()) {
    followed.more = KeepCRLF(JoinLines(appended), text);
    if (definitions.AddFollowing(followed.more)) {
      // The old text's lines stand first, each line after them is one of `appended`.
      if (out.size() > appended.size()) {
        followed.kept = out.front();
        followed.added = Concat({"\n", JoinLines(appended)});
      } else {
        followed.text = KeepCRLF(JoinLines(out), text);
      }
      return std::move(found->file.root);
    }
  }
  followed.text = KeepCRLF(JoinLines(out), text);
  followed.tree.reset();
  followed.tree.emplace(followed.text);
  if (auto valid = ValidateTOML(followed.text, *followed.tree); !valid) {
    return std::unexpected(core::Errorf("edited TOML is invalid: %w", valid.error()));
  }
  return std::move(found->file.root);
}

// The root's lines with the top-level keys set: the lines of `rootText`, the text of the root's
// lines, with replaced keys' lines and new lines in place.
struct TopEdit {
  Lines out;
  std::map<int, TopReplacement> replaced;  // by the key's first line
  TopAdditions added;
  bool Changes() const { return !replaced.empty() || !added.empty(); }
};

TopEdit EditRootLines(std::string_view rootText, const TOMLTableSpan& root,
                      const std::vector<TOMLKV>& kvs) {
  const Lines lines = SplitTOMLLines(rootText);
  TopEdit e;
  for (const TOMLKV& kv : kvs) {
    if (const TOMLKeySpan* k = FirstKey(root, kv.path)) {
      if (HoldsValue(*k, kv.value)) {
        e.replaced.erase(k->from);
      } else {
        e.replaced[k->from] = {k->to, WithValue(*k, kv.value), k->name};
      }
      continue;
    }
    std::string line = KeyLine(kv.path, kv.value);
    const auto it = std::find_if(e.added.begin(), e.added.end(),
                                 [&](const auto& a) { return a.first == kv.path; });
    if (it != e.added.end()) {
      it->second = std::move(line);
    } else {
      e.added.emplace_back(kv.path, std::move(line));
    }
  }
  if (!e.Changes()) return e;
  const int insertAt = root.keys.empty() ? 0 : root.keys.back().to;
  e.out.reserve(lines.size() + e.added.size() + 1);
  const auto emitAdded = [&] {
    for (const auto& a : e.added) e.out.push_back(a.second);
  };
  for (int i = 0; i < Count(lines);) {
    if (i == insertAt) emitAdded();
    if (const auto r = e.replaced.find(i); r != e.replaced.end()) {
      e.out.push_back(r->second.line);
      i = r->second.to;
    } else {
      e.out.push_back(lines[i++]);
    }
  }
  if (insertAt >= Count(lines)) emitAdded();
  return e;
}

// SetTOMLTopText on a text whose root is `root` and whose definitions `definitions` follows.
// Only the root's lines change, so only they are split; the rest follows them as it stands.
TOMLEdit EditTop(std::string_view text, const TOMLTableSpan& root, const std::vector<TOMLKV>& kvs,
                 TOMLDefinitions& definitions) {
  const std::size_t restAt = LineStart(text, root.to);
  const bool rest = restAt != std::string_view::npos && root.to > 0;
  TopEdit e = EditRootLines(rest ? text.substr(0, restAt - 1) : text, root, kvs);
  if (!e.Changes()) return std::nullopt;
  // The lines from the first header on, joined as they stand.
  if (rest) e.out.push_back(text.substr(restAt));
  if (TopKeysSure(text, definitions, e.replaced, e.added)) return KeepCRLF(JoinLines(e.out), text);
  return Finish(text, e.out);
}

// EditTop on the text `followed` holds in pieces, for the edit of `old`; none when the root
// reaches the old text's last line. The new text is the root's new lines, the old text's own
// lines from the first header on, and the last of them with the lines added after it. Line ends
// are made like the old text's piece by piece, each piece starting a line (so that no CR LF is
// parted), as the whole new text's would be: it has CR LF throughout just where the old one had.
std::optional<core::Result<TOMLPieces>> EditTopInPieces(std::string_view old, Followed& followed,
                                                        const TOMLTableSpan& root,
                                                        const std::vector<TOMLKV>& kvs) {
  const std::string_view kept = *followed.kept;
  const std::size_t restAt = LineStart(kept, root.to);
  if (restAt == std::string_view::npos || root.to == 0) return std::nullopt;
  TopEdit e = EditRootLines(kept.substr(0, restAt - 1), root, kvs);
  const std::size_t lastLine = kept.rfind('\n') + 1;  // 0 when there is none
  const auto tail = [&] { return KeepCRLF(Concat({kept.substr(lastLine), followed.added}), old); };
  if (!e.Changes()) return TOMLPieces{{}, kept.substr(0, lastLine), tail()};
  if (!TopKeysSure(old, *followed.tree, e.replaced, e.added)) {
    const std::string whole = followed.Whole(old);
    e.out.push_back(std::string_view(whole).substr(restAt));
    auto text = Finish(whole, e.out);
    if (!text) return std::unexpected(text.error());
    return TOMLPieces{std::move(**text), {}, {}};
  }
  return TOMLPieces{KeepCRLF(Concat({JoinTOMLLines(e.out), "\n"}), old),
                    kept.substr(restAt, lastLine - restAt), tail()};
}

}  // namespace

TOMLEdit SetTOMLTableText(std::string_view text, std::string_view name,
                          const std::vector<TOMLKV>& kvs) {
  Followed followed;
  auto edited = EditTable(text, name, kvs, followed);
  if (!edited) return std::unexpected(edited.error());
  return followed.Whole(text);
}

core::Result<TOMLPieces> SetTOMLTableAndTopPieces(std::string_view text, std::string_view name,
                                                  const std::vector<TOMLKV>& kvs,
                                                  const std::vector<TOMLKV>& top) {
  Followed followed;
  auto root = EditTable(text, name, kvs, followed);
  if (!root) return std::unexpected(root.error());
  // The table's edit leaves the root's lines as they were, so its spans number them still.
  if (followed.kept) {
    if (auto pieces = EditTopInPieces(text, followed, *root, top)) return std::move(*pieces);
    followed.text = followed.Whole(text);
  }
  auto edited = EditTop(followed.text, *root, top, *followed.tree);
  if (!edited) return std::unexpected(edited.error());
  if (!*edited) return TOMLPieces{std::move(followed.text), {}, {}};
  return TOMLPieces{std::move(**edited), {}, {}};
}

TOMLEdit SetTOMLTableAndTopText(std::string_view text, std::string_view name,
                                const std::vector<TOMLKV>& kvs, const std::vector<TOMLKV>& top) {
  auto pieces = SetTOMLTableAndTopPieces(text, name, kvs, top);
  if (!pieces) return std::unexpected(pieces.error());
  return Concat({pieces->head, pieces->middle, pieces->tail});
}

TOMLSplice AsSplice(TOMLEdit edited) {
  if (!edited) return std::unexpected(edited.error());
  if (!*edited) return std::nullopt;
  return Splice(std::move(**edited));
}

TOMLSplice SetTOMLKeySplice(std::string_view text, std::string_view table, std::string_view key,
                            const TOMLValue& value) {
  TOMLDefinitions definitions(text);
  auto found = FindTOMLTableInText(text, table, [&](const TOMLExpression& e) {
    definitions.Add(e);
    return core::Ok();
  });
  if (!found) return std::unexpected(found.error());
  const TOMLKeySpan* k = found->Found() ? FirstKey(found->Table(), key) : nullptr;
  if (k && HoldsValue(*k, value)) return std::nullopt;
  if (k && definitions.Sure()) {
    if (auto done = ReplacedInPlace(text, *k, WithValue(*k, value))) return done;
  }
  // The lines are numbered as the lookup numbered them.
  const Lines lines = SplitTOMLLines(text);
  Arena arena;
  const Lines out = SetKeyIn(lines, *found, table, key, key, value, arena);
  if (!found->Found()) {
    return AsSplice(FinishAppended(text, out, KeptBeforeAppended(lines), definitions));
  }
  return AsSplice(Finish(text, out));
}

TOMLEdit SetTOMLKeyText(std::string_view text, std::string_view table, std::string_view key,
                        const TOMLValue& value) {
  auto edited = SetTOMLKeySplice(text, table, key, value);
  if (!edited) return std::unexpected(edited.error());
  if (!*edited) return std::nullopt;
  return (*edited)->Text();
}

TOMLEdit DelTOMLKeyText(std::string_view text, std::string_view table, std::string_view key) {
  const Lines lines = SplitTOMLLines(text);
  auto found = FindTOMLTable(lines, table);
  if (!found) return std::unexpected(found.error());
  if (!found->Found()) return std::nullopt;
  const TOMLTableSpan& t = found->Table();
  Lines out;
  AppendRange(out, lines, 0, t.from + 1);
  bool contentLeft = false;
  const std::string name = TOMLKeyNameOf(key);
  for (int i = t.from + 1; i < t.to; ++i) {
    if (InKeyNamed(t, name, i)) continue;
    out.push_back(lines[i]);
    contentLeft = contentLeft || !IsBlankLine(lines[i]);
  }
  if (!contentLeft) return Finish(text, WithoutTable(lines, t));
  AppendRange(out, lines, t.to, Count(lines));
  return Finish(text, out);
}

TOMLEdit DelTOMLTableText(std::string_view text, std::string_view table) {
  const Lines lines = SplitTOMLLines(text);
  auto found = FindTOMLTable(lines, table);
  if (!found) return std::unexpected(found.error());
  if (!found->Found()) return std::nullopt;
  return Finish(text, WithoutTable(lines, found->Table()));
}

TOMLEdit SetTOMLTopText(std::string_view text, const std::vector<TOMLKV>& kvs) {
  TOMLDefinitions definitions(text);
  auto file = ParseTOMLRoot(text, [&](const TOMLExpression& e) {
    definitions.Add(e);
    return core::Ok();
  });
  if (!file) return std::unexpected(file.error());
  return EditTop(text, file->root, kvs, definitions);
}

TOMLEdit DelTOMLTopText(std::string_view text, const std::vector<std::string>& keys) {
  const Lines lines = SplitTOMLLines(text);
  auto file = ParseTOMLRoot(text);
  if (!file) return std::unexpected(file.error());
  std::vector<std::string> names;
  for (const std::string& key : keys) names.push_back(TOMLKeyNameOf(key));
  Lines out;
  for (int i = 0; i < Count(lines); ++i) {
    const bool removed = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
      return InKeyNamed(file->root, name, i);
    });
    if (!removed) out.push_back(lines[i]);
  }
  return Finish(text, out);
}

TOMLEdit SetTOMLTablesMatchingText(std::string_view text, const std::vector<std::string>& names,
                                   const std::vector<Table>& tables) {
  const Lines lines = SplitTOMLLines(text);
  TOMLDefinitions definitions(text);
  auto file = ParseTOMLFile(lines, [&](const TOMLExpression& e) {
    definitions.Add(e);
    return core::Ok();
  });
  if (!file) return std::unexpected(file.error());
  const auto& existing = file->tables;
  Lines out;
  AppendRange(out, lines, 0, existing.empty() ? Count(lines) : existing.front().from);
  bool removedAny = false, previousRemoved = false;
  for (const TOMLTableSpan& t : existing) {
    if (std::find(names.begin(), names.end(), t.name) != names.end()) {
      TrimBlank(out);
      removedAny = previousRemoved = true;
      continue;
    }
    if (previousRemoved) AddSeparator(out);
    AppendRange(out, lines, t.from, t.to);
    previousRemoved = false;
  }
  if (!removedAny && tables.empty()) return std::nullopt;
  TrimBlank(out);
  Arena arena;
  for (const Table& table : tables) {
    AddSeparator(out);
    out.push_back(arena.Add(Header(table.name)));
    for (const TOMLKV& kv : table.kvs) out.push_back(arena.Add(KeyLine(kv.path, kv.value)));
  }
  AddSeparator(out);
  if (!removedAny) return FinishAppended(text, out, KeptBeforeAppended(lines), definitions);
  return Finish(text, out);
}

}  // namespace quorvex::edit
