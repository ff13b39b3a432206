#include "edit/yaml.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "core/format.h"
#include "core/strings.h"
#include "edit/file.h"
#include "filememo/filememo.h"
#include "json/encode.h"
#include "platform/fs.h"
#include "steady/steady.h"
#include "yaml/emit.h"
#include "yaml/parse.h"
#include "yaml/survey.h"
#include "yaml/value.h"

namespace quorvex::edit {

const core::Error ErrYAMLNotMapping("top level is not a YAML mapping");
const core::Error ErrYAMLDocuments("expected a single YAML document");
const core::Error ErrYAMLUnintended(
    "the rewritten file would not read back as the old data with the edits made; not written");

namespace {

using yaml::Kind;
using yaml::Node;

std::vector<std::string_view> SplitKey(std::string_view key) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = key.find('.', start);
    parts.push_back(key.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

bool IsBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

bool IsEmptyNull(const Node& n) {
  return n.kind == Kind::kScalar && n.tag == yaml::kNullTag && n.value.empty();
}

YamlLook Reduce(const Node& n, bool key) {
  YamlLook look{n.kind, n.kind == Kind::kScalar ? n.value : "", {}};
  if (key) return look;
  look.content.reserve(n.content.size());
  for (std::size_t i = 0; i < n.content.size(); ++i) {
    look.content.push_back(Reduce(*n.content[i], n.kind == Kind::kMapping && i % 2 == 0));
  }
  return look;
}

// A file read for editing: its documents, the first one's top mapping (none when the file
// holds no data yet) and that mapping's data.
struct Loaded {
  yaml::Stream stream;
  Node* top = nullptr;
  json::Value data = json::Value(json::Object{});
};

// What loading requires of a text's documents, given the top node of each: the first has a
// mapping on top, or no content (then false); any later one holds no more than a null.
core::Result<bool> CheckDocuments(std::span<const yaml::PlainDocument> documents) {
  for (std::size_t i = 1; i < documents.size(); ++i) {
    if (documents[i].kind != Kind::kScalar || documents[i].tag != yaml::kNullTag) {
      return std::unexpected(ErrYAMLDocuments);
    }
  }
  if (documents.empty()) return false;
  const yaml::PlainDocument& top = documents[0];
  if (top.kind == Kind::kScalar && top.tag == yaml::kNullTag && top.text.empty()) return false;
  if (top.kind != Kind::kMapping) {
    return std::unexpected(core::Errorf("line %d: %w", top.line, ErrYAMLNotMapping));
  }
  return true;
}

core::Result<Loaded> Load(std::string_view text) {
  auto stream = yaml::Parse(text);
  if (!stream) return std::unexpected(stream.error());
  Loaded loaded{std::move(*stream)};
  std::vector<yaml::PlainDocument> documents;
  for (auto& document : loaded.stream.documents) {
    const Node& top = *document->content[0];
    documents.push_back({top.kind, top.tag, top.kind == Kind::kScalar ? top.value : "", top.line});
  }
  auto hasTop = CheckDocuments(documents);
  if (!hasTop) return std::unexpected(hasTop.error());
  for (auto& document : loaded.stream.documents) {
    auto data = yaml::DecodeNode(*document);
    if (!data) return std::unexpected(data.error());
    if (*hasTop && document == loaded.stream.documents.front()) loaded.data = std::move(*data);
  }
  if (*hasTop) loaded.top = loaded.stream.documents[0]->content[0].get();
  return loaded;
}

// The data that a text reads as, under the rules of loading.
core::Result<json::Value> Reload(std::string_view text) {
  auto documents = yaml::DecodeText(text);
  if (!documents) return std::unexpected(documents.error());
  auto hasTop = CheckDocuments(*documents);
  if (!hasTop) return std::unexpected(hasTop.error());
  if (!*hasTop) return json::Value(json::Object{});
  return std::move((*documents)[0].value);
}

// The file's first document gets an empty mapping to hold new keys: in place of an empty
// document's null, with its comments, or as a new document after any comments of the text.
Node& MakeTop(Loaded& loaded) {
  auto top = Node::Mapping();
  auto& documents = loaded.stream.documents;
  if (documents.empty()) {
    documents.push_back(Node::Document(std::move(top)));
  } else {
    auto& old = documents[0]->content[0];
    top->headComment = old->headComment;
    top->lineComment = old->lineComment;
    top->footComment = old->footComment;
    old = std::move(top);
  }
  loaded.top = documents[0]->content[0].get();
  return *loaded.top;
}

// Puts `value` at the key path in the tree: an existing value is replaced in place and its
// comments go to the new node; a value on the way that is not a mapping becomes an empty one,
// keeping its comments; missing keys are appended, tagged as text so that the writer quotes
// any that would read as something else.
void SetNode(Node& top, std::string_view key, std::unique_ptr<Node> value) {
  std::vector<std::string_view> parts = SplitKey(key);
  Node* mapping = &top;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    bool last = i + 1 == parts.size();
    std::size_t at = mapping->KeyIndex(parts[i]);
    if (at != yaml::npos) {
      std::unique_ptr<Node>& slot = mapping->content[at + 1];
      if (last) {
        // A list or mapping written on one line ("[a, b]") stays on one line.
        if (value->kind == slot->kind && value->kind != Kind::kScalar) {
          value->style |= slot->style & yaml::kFlowStyle;
        }
        value->headComment = std::move(slot->headComment);
        value->lineComment = std::move(slot->lineComment);
        value->footComment = std::move(slot->footComment);
        slot = std::move(value);
        return;
      }
      if (slot->kind != Kind::kMapping) {
        slot->kind = Kind::kMapping;
        slot->tag = yaml::kMapTag;
        slot->style = 0;
        slot->value.clear();
        slot->anchor.clear();
        slot->alias = nullptr;
        slot->content.clear();
      }
      mapping = slot.get();
      continue;
    }
    // An empty "{}" takes entries in block style; a flow mapping with entries stays flow.
    if (mapping->content.empty()) mapping->style &= ~unsigned{yaml::kFlowStyle};
    mapping->content.push_back(Node::Scalar(yaml::kStrTag, parts[i]));
    mapping->content.push_back(last ? std::move(value) : Node::Mapping());
    mapping = mapping->content.back().get();
  }
}

// The same edit on the plain data, as a reader of the file expects it.
void SetData(json::Value& top, std::string_view key, json::Value value) {
  json::Value* at = &top;
  for (std::string_view part : SplitKey(key)) {
    if (!at->AsObject()) *at = json::Value(json::Object{});
    at = &(*at->Get<json::Object>())[std::string(part)];
  }
  *at = std::move(value);
}

// Removes the key at the path from the tree and from the data; false when the path leads to
// no such key.
bool Remove(Node& top, json::Value& data, std::string_view key) {
  std::vector<std::string_view> parts = SplitKey(key);
  Node* mapping = &top;
  json::Value* object = &data;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    mapping = mapping->Get(parts[i]);
    if (!mapping || mapping->kind != Kind::kMapping) return false;
    auto* members = object ? object->Get<json::Object>() : nullptr;
    auto it = members ? members->find(parts[i]) : json::Object::iterator{};
    object = members && it != members->end() ? &it->second : nullptr;
  }
  std::size_t at = mapping->KeyIndex(parts.back());
  if (at == yaml::npos) return false;
  mapping->content.erase(mapping->content.begin() + static_cast<std::ptrdiff_t>(at),
                         mapping->content.begin() + static_cast<std::ptrdiff_t>(at + 2));
  if (auto* members = object ? object->Get<json::Object>() : nullptr) {
    members->erase(std::string(parts.back()));
  }
  return true;
}

// The member of the plain data at the key path; nullptr when it has none.
const json::Value* DataAt(const json::Value& top, std::string_view key) {
  const json::Value* at = &top;
  for (std::string_view part : SplitKey(key)) {
    const auto* members = at->AsObject();
    auto it = members ? members->find(part) : json::Object::const_iterator{};
    if (!members || it == members->end()) return nullptr;
    at = &it->second;
  }
  return at;
}

// Whether the plain data holds a member at the key path.
bool DataHas(const json::Value& top, std::string_view key) { return DataAt(top, key) != nullptr; }

std::string Member(const std::string& where, std::string_view name) {
  return where.empty() ? std::string(name) : where + "." + std::string(name);
}

// The first place where two plain values differ ("" for the top), or none.
std::optional<std::string> Difference(const json::Value& a, const json::Value& b,
                                      const std::string& where) {
  const auto* oa = a.AsObject();
  const auto* ob = b.AsObject();
  if (oa && ob) {
    for (const auto& [name, value] : *oa) {
      auto it = ob->find(name);
      if (it == ob->end()) return Member(where, name);
      if (auto d = Difference(value, it->second, Member(where, name))) return d;
    }
    for (const auto& [name, value] : *ob) {
      if (!oa->contains(name)) return Member(where, name);
    }
    return std::nullopt;
  }
  const auto* aa = a.AsArray();
  const auto* ab = b.AsArray();
  if (aa && ab) {
    if (aa->size() != ab->size()) return where;
    for (std::size_t i = 0; i < aa->size(); ++i) {
      if (auto d = Difference((*aa)[i], (*ab)[i], Member(where, std::to_string(i)))) return d;
    }
    return std::nullopt;
  }
  const double* da = a.Get<double>();
  const double* db = b.Get<double>();
  if (da && db && std::isnan(*da) && std::isnan(*db)) return std::nullopt;
  if (a == b) return std::nullopt;
  return where;
}

// The rewritten text of the edited tree, once it has read back as the intended data.
core::Result<std::string> Rewrite(const Loaded& loaded, const json::Value& intended) {
  auto text = yaml::Emit(loaded.stream);
  if (!text) return std::unexpected(text.error());
  // The rewrite mostly shows itself right while it is read; the data is built only to name
  // what is wrong, or where the quick reading cannot tell.
  if (yaml::ReadsAsMapping(*text, intended)) return text;
  auto again = Reload(*text);
  if (!again) return std::unexpected(again.error());
  // Equal data has no difference to name; only unequal data (or a NaN) needs the search.
  if (intended == *again) return text;
  if (auto d = Difference(intended, *again, "")) {
    return std::unexpected(
        core::Errorf("%w (at %s)", ErrYAMLUnintended, d->empty() ? "the top" : *d));
  }
  return text;
}

// The new text for the edits, or none when there is nothing to write: the whole text read,
// edited and checked.
core::Result<std::optional<std::string>> EditWhole(std::string_view text,
                                                   const std::vector<KV>& kvs,
                                                   const std::vector<std::string>& deletes) {
  auto loaded = Load(text);
  if (!loaded) return std::unexpected(loaded.error());
  json::Value intended = std::move(loaded->data);
  bool changed = false;
  if (!kvs.empty() && !loaded->top) MakeTop(*loaded);
  for (const KV& kv : kvs) {
    auto value = yaml::Canonical(kv.value);
    if (!value) return std::unexpected(value.error());
    // A value the file reads as already is left as it is written.
    if (const json::Value* now = DataAt(intended, kv.path); now && *now == *value) continue;
    auto node = yaml::EncodeValue(kv.value);
    if (!node) return std::unexpected(node.error());
    SetNode(*loaded->top, kv.path, std::move(*node));
    SetData(intended, kv.path, std::move(*value));
    changed = true;
  }
  for (const std::string& key : deletes) {
    if (loaded->top && Remove(*loaded->top, intended, key)) {
      changed = true;
    } else if (DataHas(intended, key)) {
      // The key reads under this name but is written otherwise (0xa for 10, or merged in):
      // the tree has no key of that text, and the file would keep what was to go.
      return std::unexpected(core::Errorf("%w (at %s)", ErrYAMLUnintended, key));
    }
  }
  if (!changed) return std::optional<std::string>();
  auto rewritten = Rewrite(*loaded, intended);
  if (!rewritten) return std::unexpected(rewritten.error());
  return std::optional<std::string>(std::move(*rewritten));
}

std::string_view Head(std::string_view key) { return key.substr(0, key.find('.')); }

// The edits that fall in one top-level entry, in their order.
struct EntryEdits {
  std::size_t index = 0;  // of the entry
  std::vector<KV> sets;
  std::vector<std::string> deletes;
};

// The edits by the top-level entry their first key names, in the order of the entries; edits
// of keys the text does not have go with the last entry, which new keys follow. None when an
// edit removes a whole entry, falls in one that does not stand alone, or names an entry only
// as the decoder names it ("31" for 0x1F), which the whole text's data alone can answer for.
std::optional<std::vector<EntryEdits>> ByEntry(const yaml::Survey& survey,
                                               const std::vector<KV>& kvs,
                                               const std::vector<std::string>& deletes) {
  std::vector<EntryEdits> groups;
  auto group = [&](std::string_view key) -> EntryEdits* {
    // By the key's text, as the tree finds a key.
    const std::string_view head = Head(key);
    std::size_t index = survey.entries.size() - 1;
    for (std::size_t i = 0; i < survey.entries.size(); ++i) {
      const yaml::TopEntry& entry = survey.entries[i];
      if (entry.key == head) {
        index = i;
        break;
      }
      if (entry.name == head) return nullptr;
    }
    if (!survey.entries[index].standsAlone) return nullptr;
    for (EntryEdits& g : groups) {
      if (g.index == index) return &g;
    }
    return &groups.emplace_back(EntryEdits{index, {}, {}});
  };
  for (const KV& kv : kvs) {
    EntryEdits* g = group(kv.path);
    if (!g) return std::nullopt;
    g->sets.push_back(kv);
  }
  for (const std::string& key : deletes) {
    EntryEdits* g = group(key);
    if (!g || (key.find('.') == std::string::npos && survey.entries[g->index].key == key)) {
      return std::nullopt;
    }
    g->deletes.push_back(key);
  }
  std::sort(groups.begin(), groups.end(),
            [](const EntryEdits& a, const EntryEdits& b) { return a.index < b.index; });
  return groups;
}

// An entry's lines with its edits made (none when nothing changed), and how many more values
// they read as than the old lines, when surveys of the old and the new lines each on their own
// show that the new lines take the old ones' place; none when only a survey of the whole
// result can tell.
struct EditedEntry {
  std::optional<std::string> lines;
  std::optional<std::ptrdiff_t> grown;
};

// What a line that holds no content may start with, as far as a surveyed text goes.
constexpr core::ByteSet kNoContent(" #\r\n");

bool StartsWithContent(std::string_view lines) {
  return !lines.empty() && !kNoContent(lines.front());
}

// `was` and `now`, an entry's old and new lines each with the stand-in for the next key: the
// new lines take the old ones' place when they read on their own as the same key first (on
// their first line, below the first entry, where the lines before belong to the entry above),
// then only the stand-in or, after the last entry, new keys that no other entry names, each
// standing alone. Gives how many more values the new lines hold.
std::optional<std::ptrdiff_t> GrownInPlace(const yaml::Survey& survey, std::size_t index,
                                           std::string_view was, std::string_view now) {
  const bool last = index + 1 == survey.entries.size();
  if (index > 0 && !StartsWithContent(now)) return std::nullopt;
  auto before = yaml::SurveyMapping(was);
  auto after = yaml::SurveyMapping(now);
  if (!before || !after) return std::nullopt;
  const std::vector<yaml::TopEntry>& entries = after->entries;
  if (entries.front().key != survey.entries[index].key || (!last && entries.size() != 2)) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].standsAlone) return std::nullopt;
    if (i == 0 || !last) continue;
    for (std::size_t k = 0; k < survey.entries.size(); ++k) {
      if (k != index && survey.entries[k].name == entries[i].name) return std::nullopt;
    }
  }
  return static_cast<std::ptrdiff_t>(after->values) - static_cast<std::ptrdiff_t>(before->values);
}

// An entry's lines with its edits made: edited as a text of their own, by the same editor with
// the same check. The entry is read as the file has it, with a key at the margin after it where
// the next entry's key follows.
std::optional<EditedEntry> EditEntry(std::string_view text, const yaml::Survey& survey,
                                     const EntryEdits& edits) {
  const yaml::TopEntry& entry = survey.entries[edits.index];
  const bool last = edits.index + 1 == survey.entries.size();
  const std::string_view lines = text.substr(entry.start, entry.end - entry.start);
  std::string next;
  if (!last) {
    if (entry.key.empty()) return std::nullopt;
    next = std::string("\"\": 0") + (lines.ends_with("\r\n") ? "\r\n" : "\n");
  }
  std::string own = std::string(lines) + next;
  // New lines must end as the whole text's would (a surveyed text has no lone CR).
  if (yaml::NewlineOf(own) != yaml::NewlineFor(survey.lineFeeds, survey.crlfs, 0)) {
    return std::nullopt;
  }
  auto edited = EditWhole(own, edits.sets, edits.deletes);
  if (!edited) return std::nullopt;
  if (!*edited) return EditedEntry{std::nullopt, 0};
  std::string& rewritten = **edited;
  if (!rewritten.ends_with(next)) return std::nullopt;
  const auto grown = GrownInPlace(survey, edits.index, own, rewritten);
  rewritten.resize(rewritten.size() - next.size());
  if (!last && !rewritten.ends_with('\n')) return std::nullopt;
  return EditedEntry{std::move(rewritten), grown};
}

// A new text as the pieces to write one after the other: stretches of the old text, which the
// caller keeps, and the edited entries' new lines or the whole new text, which `owned` holds.
// A large text is written without a copy of it.
struct Spliced {
  std::vector<std::string> owned;
  std::vector<std::string_view> pieces;

  static Spliced Whole(std::string text) {
    Spliced whole;
    whole.owned.push_back(std::move(text));
    whole.pieces.push_back(whole.owned.back());
    return whole;
  }
  std::string Joined() const {
    std::string text;
    text.reserve(steady::SizeOf(pieces));
    for (std::string_view piece : pieces) text += piece;
    return text;
  }
  bool Equals(std::string_view text) const {
    if (steady::SizeOf(pieces) != text.size()) return false;
    for (std::string_view piece : pieces) {
      if (!text.starts_with(piece)) return false;
      text.remove_prefix(piece.size());
    }
    return true;
  }
};

// What editing entry by entry came to: none when it could not tell, which leaves the edits to
// the whole text; else the edit's outcome, none again when there is nothing to write.
using EntryOutcome = std::optional<std::optional<Spliced>>;

// The rewrite when every top-level entry that the edits fall in stands alone: each such entry
// is edited on its own and put back in its place. Only those entries can read otherwise then,
// and quick surveys show every other entry where it was, with the same key: of each edited
// entry's lines, old and new, where they show the new lines in the old ones' place, else of the
// whole result.
// Gives no outcome when this does not apply or anything in it fails; the whole text is edited
// then, which also words any error.
EntryOutcome EditEntries(std::string_view text, const std::vector<KV>& kvs,
                         const std::vector<std::string>& deletes) {
  auto survey = yaml::SurveyMapping(text);
  if (!survey) return std::nullopt;
  auto groups = ByEntry(*survey, kvs, deletes);
  if (!groups || groups->empty()) return std::nullopt;
  Spliced result;
  // The new lines are all in place before any piece views them.
  std::vector<bool> changes;
  result.owned.reserve(groups->size());
  // How many more values each edited entry reads as, while each one's lines are known to take
  // the old ones' place.
  std::optional<std::vector<yaml::GrownEntry>> grown(std::in_place);
  for (const EntryEdits& g : *groups) {
    auto outcome = EditEntry(text, *survey, g);
    if (!outcome) return std::nullopt;
    if (grown && outcome->grown) {
      grown->push_back({g.index, *outcome->grown});
    } else {
      grown.reset();
    }
    changes.push_back(outcome->lines.has_value());
    result.owned.push_back(outcome->lines ? std::move(*outcome->lines) : std::string());
  }
  std::vector<std::ptrdiff_t> shifts(survey->entries.size(), 0);  // of each entry's start
  std::vector<bool> edited(survey->entries.size(), false);
  std::size_t copied = 0;
  bool changed = false;  // as the whole text's edit tells it: a set, or a key removed
  for (std::size_t i = 0; i < groups->size(); ++i) {
    const EntryEdits& g = (*groups)[i];
    const yaml::TopEntry& entry = survey->entries[g.index];
    changed = changed || changes[i];
    const std::string_view lines = changes[i] ? std::string_view(result.owned[i])
                                              : text.substr(entry.start, entry.end - entry.start);
    result.pieces.push_back(text.substr(copied, entry.start - copied));
    result.pieces.push_back(lines);
    copied = entry.end;
    edited[g.index] = true;
    const auto grown = static_cast<std::ptrdiff_t>(lines.size()) -
                       static_cast<std::ptrdiff_t>(entry.end - entry.start);
    for (std::size_t k = g.index + 1; k < shifts.size(); ++k) shifts[k] += grown;
  }
  result.pieces.push_back(text.substr(copied));
  if (!changed) return std::optional<Spliced>();
  // Values set to what they were: the text reads as it did.
  if (result.Equals(text)) return std::optional<Spliced>(std::move(result));
  // The other entries are as they were, in the same order: the counts are all that is left to
  // show, which spares a survey of the whole result.
  if (grown && yaml::CountsStillHold(*survey, *grown)) {
    return std::optional<Spliced>(std::move(result));
  }
  std::string joined = result.Joined();
  auto again = yaml::SurveyMapping(joined, survey->entries.size());
  const std::size_t count = survey->entries.size();
  if (!again || again->entries.size() < count) return std::nullopt;
  for (std::size_t i = 0; i < again->entries.size(); ++i) {
    const yaml::TopEntry& now = again->entries[i];
    // Keys added after the last entry, which must have been edited.
    if (i >= count) {
      if (!edited[count - 1] || !now.standsAlone) return std::nullopt;
      continue;
    }
    const yaml::TopEntry& was = survey->entries[i];
    const auto start = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(was.start) + shifts[i]);
    if (now.key != was.key || now.start != start || (edited[i] && !now.standsAlone)) {
      return std::nullopt;
    }
  }
  return std::optional<Spliced>(Spliced::Whole(std::move(joined)));
}

core::Result<std::optional<Spliced>> AsSpliced(core::Result<std::optional<std::string>> edited) {
  if (!edited) return std::unexpected(edited.error());
  if (!*edited) return std::optional<Spliced>();
  return std::optional<Spliced>(Spliced::Whole(std::move(**edited)));
}

// The new text for the edits, or none when there is nothing to write.
core::Result<std::optional<Spliced>> Edit(std::string_view text, const std::vector<KV>& kvs,
                                          const std::vector<std::string>& deletes) {
  if (auto quick = EditEntries(text, kvs, deletes)) return std::move(*quick);
  return AsSpliced(EditWhole(text, kvs, deletes));
}

core::Result<std::string> Patched(std::string_view text,
                                  core::Result<std::optional<Spliced>> edited) {
  if (!edited) return std::unexpected(edited.error());
  if (!*edited) return std::string(text);
  return (*edited)->Joined();
}

core::Status EditFile(const std::filesystem::path& path, const std::vector<KV>& kvs,
                      const std::vector<std::string>& deletes) {
  auto held = ReadForEdit(path);
  if (!held) return std::unexpected(held.error());
  auto edited = Edit(*held ? TrimBOM(**held) : std::string_view(), kvs, deletes);
  if (!edited) return std::unexpected(core::Errorf("%s: %w", path, edited.error()));
  if (!*edited) return core::Ok();
  // Written from the old text's pieces and the new lines, which the write compares with the
  // file a chunk at a time: one copy of a large file is all the edit holds.
  return WriteAtomic(path, Pieces((*edited)->pieces));
}

}  // namespace

core::Result<std::optional<YamlLook>> ParseYamlLook(std::string_view bytes) {
  std::string_view text = TrimBOM(bytes);
  if (IsBlank(text)) return std::optional<YamlLook>();
  auto stream =
      yaml::Parse(text, yaml::ParseOptions{.firstDocumentOnly = true, .keepLayout = false});
  if (!stream) return std::unexpected(stream.error());
  if (stream->documents.empty()) return std::optional<YamlLook>();
  const Node& top = *stream->documents[0]->content[0];
  if (IsEmptyNull(top)) return std::optional<YamlLook>();
  if (top.kind != Kind::kMapping) {
    return std::unexpected(core::Errorf("line %d: %w", top.line, ErrYAMLNotMapping));
  }
  return std::optional<YamlLook>(Reduce(top, false));
}

std::optional<std::string> GetYAML(const std::filesystem::path& path, std::string_view key) {
  auto held = filememo::Read<std::optional<YamlLook>>("yaml root", path, ParseYamlLook);
  if (!held || !**held) return std::nullopt;
  const YamlLook* at = &***held;
  for (std::string_view part : SplitKey(key)) {
    if (at->kind != Kind::kMapping) return std::nullopt;
    const YamlLook* next = nullptr;
    for (std::size_t i = 0; i + 1 < at->content.size(); i += 2) {
      if (at->content[i].value == part) {
        next = &at->content[i + 1];
        break;
      }
    }
    if (!next) return std::nullopt;
    at = next;
  }
  if (at->kind != Kind::kScalar) return std::nullopt;
  return at->value;
}

core::Status SetYAML(const std::filesystem::path& path, const std::vector<KV>& kvs) {
  return EditFile(path, kvs, {});
}

core::Status DelYAML(const std::filesystem::path& path, const std::vector<std::string>& keys) {
  return EditFile(path, {}, keys);
}

core::Result<std::string> PatchYAML(std::string_view text, const std::vector<KV>& kvs,
                                    const std::vector<std::string>& deletes) {
  return Patched(text, Edit(text, kvs, deletes));
}

core::Result<std::string> PatchWholeYAML(std::string_view text, const std::vector<KV>& kvs,
                                         const std::vector<std::string>& deletes) {
  return Patched(text, AsSpliced(EditWhole(text, kvs, deletes)));
}

}  // namespace quorvex::edit
