#include <algorithm>
#include <deque>
#include <map>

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

// The key's lines made one line with a new value; indentation, the key as written and a
// trailing comment stay.
std::string ReplacedValue(const TOMLKeySpan& key, const TOMLValue& value) {
  return Concat({key.prefix, TOMLLiteral(value), key.suffix});
}

const TOMLKeySpan* FirstKey(const TOMLTableSpan& table, std::string_view name) {
  const auto it = std::find_if(table.keys.begin(), table.keys.end(),
                               [&](const TOMLKeySpan& k) { return k.name == name; });
  return it == table.keys.end() ? nullptr : &*it;
}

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

// Sets `key` of `table` in `lines`: a found key keeps its prefix and suffix, a new key goes
// after the table's last key (or under its header), and a missing table is appended.
core::Result<Lines> SetKeyLines(const Lines& lines, std::string_view table, std::string_view key,
                                std::string_view written, const TOMLValue& value, Arena& arena) {
  auto found = ParseTOMLTable(lines, table);
  if (!found) return std::unexpected(found.error());
  Lines out;
  if (!found->Found()) {
    out = lines;
    TrimBlank(out);
    AddSeparator(out);
    out.push_back(arena.Add(Header(table)));
    out.push_back(arena.Add(KeyLine(written, value)));
    out.push_back("");
    return out;
  }
  const TOMLTableSpan& t = found->Table();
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

// The lines for an Inline spread over the dotted keys `k.*` of a table: those keys stay in
// file order (matching ones get the new value), then the missing entries are added. False when
// the table has no such keys.
bool AddDotted(Lines& block, const Lines& lines, const TOMLTableSpan& table, std::string_view k,
               const Inline& entries, Arena& arena) {
  const std::string dotted = Concat({k, "."});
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
    const std::string name = Concat({dotted, entry.path});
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
    if (g.replaced) {
      block.push_back(*g.replaced);
    } else {
      AppendRange(block, lines, g.key->from, g.key->to);
    }
  }
  block.insert(block.end(), added.begin(), added.end());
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

}  // namespace

TOMLEdit SetTOMLTableText(std::string_view text, std::string_view name,
                          const std::vector<TOMLKV>& kvs) {
  const Lines lines = SplitTOMLLines(text);
  auto found = ParseTOMLTable(lines, name);
  if (!found) return std::unexpected(found.error());
  const auto& tables = found->file.tables;
  Arena arena;
  Lines block{arena.Add(Header(name))};
  struct Subtable {
    std::string name;
    const Inline* entries;
  };
  std::vector<Subtable> subtables;
  for (const TOMLKV& kv : kvs) {
    if (const Inline* entries = kv.value.AsInline()) {
      std::string sub = Concat({name, ".", kv.path});
      if (std::any_of(tables.begin(), tables.end(),
                      [&](const TOMLTableSpan& t) { return t.name == sub; })) {
        subtables.push_back({std::move(sub), entries});
        continue;
      }
      if (found->Found() && AddDotted(block, lines, found->Table(), kv.path, *entries, arena)) {
        continue;
      }
    }
    block.push_back(arena.Add(KeyLine(kv.path, kv.value)));
  }
  Lines out;
  if (!found->Found()) {
    out = lines;
    TrimBlank(out);
    AddSeparator(out);
    out.insert(out.end(), block.begin(), block.end());
    out.push_back("");
  } else {
    const TOMLTableSpan& t = found->Table();
    AppendRange(out, lines, 0, t.from);
    out.insert(out.end(), block.begin(), block.end());
    if (t.to < Count(lines) && !IsBlankLine(lines[t.to])) out.push_back("");
    AppendRange(out, lines, t.to, Count(lines));
  }
  for (const Subtable& sub : subtables) {
    for (const TOMLKV& entry : sub.entries->entries) {
      auto next =
          SetKeyLines(out, sub.name, entry.path, TOMLString(entry.path), entry.value, arena);
      if (!next) return std::unexpected(next.error());
      out = std::move(*next);
    }
  }
  return Finish(text, out);
}

TOMLEdit SetTOMLKeyText(std::string_view text, std::string_view table, std::string_view key,
                        const TOMLValue& value) {
  Arena arena;
  auto out = SetKeyLines(SplitTOMLLines(text), table, key, key, value, arena);
  if (!out) return std::unexpected(out.error());
  return Finish(text, *out);
}

TOMLEdit DelTOMLKeyText(std::string_view text, std::string_view table, std::string_view key) {
  const Lines lines = SplitTOMLLines(text);
  auto found = ParseTOMLTable(lines, table);
  if (!found) return std::unexpected(found.error());
  if (!found->Found()) return std::nullopt;
  const TOMLTableSpan& t = found->Table();
  Lines out;
  AppendRange(out, lines, 0, t.from + 1);
  bool contentLeft = false;
  for (int i = t.from + 1; i < t.to; ++i) {
    if (InKeyNamed(t, key, i)) continue;
    out.push_back(lines[i]);
    contentLeft = contentLeft || !IsBlankLine(lines[i]);
  }
  if (!contentLeft) return Finish(text, WithoutTable(lines, t));
  AppendRange(out, lines, t.to, Count(lines));
  return Finish(text, out);
}

TOMLEdit DelTOMLTableText(std::string_view text, std::string_view table) {
  const Lines lines = SplitTOMLLines(text);
  auto found = ParseTOMLTable(lines, table);
  if (!found) return std::unexpected(found.error());
  if (!found->Found()) return std::nullopt;
  return Finish(text, WithoutTable(lines, found->Table()));
}

TOMLEdit SetTOMLTopText(std::string_view text, const std::vector<TOMLKV>& kvs) {
  const Lines lines = SplitTOMLLines(text);
  auto file = ParseTOMLFile(lines);
  if (!file) return std::unexpected(file.error());
  const TOMLTableSpan& root = file->root;
  struct Replacement {
    int to;
    std::string line;
  };
  std::map<int, Replacement> replaced;                     // by the key's first line
  std::vector<std::pair<std::string, std::string>> added;  // key name and line
  for (const TOMLKV& kv : kvs) {
    std::string line = KeyLine(kv.path, kv.value);
    if (const TOMLKeySpan* k = FirstKey(root, kv.path)) {
      replaced[k->from] = {k->to, std::move(line)};
      continue;
    }
    const auto it =
        std::find_if(added.begin(), added.end(), [&](const auto& a) { return a.first == kv.path; });
    if (it != added.end()) {
      it->second = std::move(line);
    } else {
      added.emplace_back(kv.path, std::move(line));
    }
  }
  const int insertAt = root.keys.empty() ? 0 : root.keys.back().to;
  Lines out;
  const auto emitAdded = [&] {
    for (const auto& a : added) out.push_back(a.second);
  };
  for (int i = 0; i < Count(lines);) {
    if (i == insertAt) emitAdded();
    if (const auto r = replaced.find(i); r != replaced.end()) {
      out.push_back(r->second.line);
      i = r->second.to;
    } else {
      out.push_back(lines[i++]);
    }
  }
  if (insertAt >= Count(lines)) emitAdded();
  return Finish(text, out);
}

TOMLEdit DelTOMLTopText(std::string_view text, const std::vector<std::string>& keys) {
  const Lines lines = SplitTOMLLines(text);
  auto file = ParseTOMLFile(lines);
  if (!file) return std::unexpected(file.error());
  Lines out;
  for (int i = 0; i < Count(lines); ++i) {
    const bool removed = std::any_of(keys.begin(), keys.end(), [&](const std::string& key) {
      return InKeyNamed(file->root, key, i);
    });
    if (!removed) out.push_back(lines[i]);
  }
  return Finish(text, out);
}

TOMLEdit SetTOMLTablesMatchingText(std::string_view text, const std::vector<std::string>& names,
                                   const std::vector<Table>& tables) {
  const Lines lines = SplitTOMLLines(text);
  auto file = ParseTOMLFile(lines);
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
  return Finish(text, out);
}

}  // namespace quorvex::edit
