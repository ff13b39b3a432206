#include "edit/check.h"

#include <toml++/toml.h>
#include <yaml.h>

#include <cmath>
#include <memory>
#include <sstream>

#include "core/format.h"
#include "edit/file.h"
#include "edit/toml.h"
#include "json/decode.h"
#include "json/encode.h"
#include "json/jsonc.h"
#include "json/query.h"
#include "yaml/value.h"

namespace quorvex::edit::check {
namespace {

constexpr std::string_view kMarker = "<edited>";
// Aliases may make a small text stand for a huge tree; such a text is not compared.
constexpr std::size_t kMaxNodes = 100000;

std::vector<std::string> SplitDotted(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = path.find('.', start);
    parts.emplace_back(path.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

std::string Show(const json::Value& v) {
  auto text = json::Encode(v);
  return text ? *text : "<" + text.error().Text() + ">";
}

void SetPath(json::Value& top, const std::vector<std::string>& parts, json::Value value) {
  json::Value* at = &top;
  for (const std::string& part : parts) {
    if (!at->AsObject()) *at = json::Value(json::Object{});
    at = &(*at->Get<json::Object>())[part];
  }
  *at = std::move(value);
}

void DeletePath(json::Value& top, const std::vector<std::string>& parts) {
  json::Value* at = &top;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto* members = at->Get<json::Object>();
    if (!members) return;
    auto it = members->find(parts[i]);
    if (it == members->end()) return;
    at = &it->second;
  }
  if (auto* members = at->Get<json::Object>()) members->erase(parts.back());
}

std::string_view RawText(const yaml_node_t& node) {
  return {reinterpret_cast<const char*>(node.data.scalar.value), node.data.scalar.length};
}

// A plain scalar that reads as null: empty or a spelling of null. A scalar written with a tag of
// its own ("! ~") is text whatever its spelling: libyaml's loader drops the "!", so the tag shows
// only as the node's text starting before the scalar's.
bool PlainNull(const yaml_node_t& node) {
  std::string_view text = RawText(node);
  bool plain = node.data.scalar.style == YAML_PLAIN_SCALAR_STYLE &&
               node.end_mark.index - node.start_mark.index == text.size();
  return plain &&
         (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL");
}

// A scalar's text; the spellings of null are one, as a writer may pick any of them.
std::string ScalarText(const yaml_node_t& node) {
  return PlainNull(node) ? "" : std::string(RawText(node));
}

// A key's name; a null key is named "null", as the project's reader names it, so that an edit
// of the key "null" finds it here too.
std::string KeyName(const yaml_node_t& node) {
  return PlainNull(node) ? "null" : std::string(RawText(node));
}

// Where a scalar value stands: from the line of its key to its end (libyaml's lines and
// columns, from 0).
struct ScalarPlace {
  std::size_t keyLine;
  std::size_t endLine;
  std::size_t endColumn;
};

class Libyaml {
 public:
  explicit Libyaml(std::string_view text) {
    yaml_parser_initialize(&parser_);
    // libyaml wants a pointer even for an empty text.
    static const unsigned char kEmpty[1] = {0};
    yaml_parser_set_input_string(
        &parser_, text.empty() ? kEmpty : reinterpret_cast<const unsigned char*>(text.data()),
        text.size());
    loaded_ = yaml_parser_load(&parser_, &document_) != 0;
  }
  ~Libyaml() {
    if (loaded_) yaml_document_delete(&document_);
    yaml_parser_delete(&parser_);
  }
  Libyaml(const Libyaml&) = delete;
  Libyaml& operator=(const Libyaml&) = delete;

  std::optional<json::Value> Data() {
    if (!loaded_) return std::nullopt;
    yaml_node_t* root = yaml_document_get_root_node(&document_);
    if (!root) return json::Value(json::Object{});
    return Convert(root, 0);
  }

  // The scalar at `parts`, when block mappings lead to it and every key and value on the way
  // stands where it is written: a node reached through an alias stands at its anchor.
  std::optional<ScalarPlace> Place(const std::vector<std::string>& parts) {
    yaml_node_t* at = loaded_ ? yaml_document_get_root_node(&document_) : nullptr;
    std::size_t keyLine = 0;
    for (const std::string& part : parts) {
      if (!at || at->type != YAML_MAPPING_NODE ||
          at->data.mapping.style != YAML_BLOCK_MAPPING_STYLE) {
        return std::nullopt;
      }
      yaml_node_t* mapping = at;
      at = nullptr;
      for (auto* pair = mapping->data.mapping.pairs.start; pair < mapping->data.mapping.pairs.top;
           ++pair) {
        yaml_node_t* key = yaml_document_get_node(&document_, pair->key);
        // The editor finds a key by its text as written: "null" is not the empty key there.
        if (!key || key->type != YAML_SCALAR_NODE || RawText(*key) != part) continue;
        at = yaml_document_get_node(&document_, pair->value);
        if (!at || key->start_mark.index < mapping->start_mark.index ||
            at->start_mark.index < key->end_mark.index) {
          return std::nullopt;
        }
        keyLine = key->start_mark.line;
        break;
      }
    }
    if (!at || at->type != YAML_SCALAR_NODE) return std::nullopt;
    return ScalarPlace{keyLine, at->end_mark.line, at->end_mark.column};
  }

 private:
  std::optional<json::Value> Convert(yaml_node_t* node, int depth) {
    if (!node || depth > 256 || ++visited_ > kMaxNodes) return std::nullopt;
    switch (node->type) {
      case YAML_SCALAR_NODE:
        return json::Value(ScalarText(*node));
      case YAML_SEQUENCE_NODE: {
        json::Array items;
        for (auto* item = node->data.sequence.items.start; item < node->data.sequence.items.top;
             ++item) {
          auto value = Convert(yaml_document_get_node(&document_, *item), depth + 1);
          if (!value) return std::nullopt;
          items.push_back(std::move(*value));
        }
        return json::Value(std::move(items));
      }
      case YAML_MAPPING_NODE: {
        json::Object members;
        for (auto* pair = node->data.mapping.pairs.start; pair < node->data.mapping.pairs.top;
             ++pair) {
          yaml_node_t* key = yaml_document_get_node(&document_, pair->key);
          if (!key || key->type != YAML_SCALAR_NODE) return std::nullopt;
          auto value = Convert(yaml_document_get_node(&document_, pair->value), depth + 1);
          if (!value) return std::nullopt;
          std::string name = KeyName(*key);
          // A repeated key is the project's reader's to refuse; keep the first.
          members.emplace(std::move(name), std::move(*value));
        }
        return json::Value(std::move(members));
      }
      default:
        return std::nullopt;
    }
  }

  yaml_parser_t parser_{};
  yaml_document_t document_{};
  bool loaded_ = false;
  std::size_t visited_ = 0;
};

// The first document's data as the project's reader gives it to the editor.
core::Result<json::Value> ProjectYAML(std::string_view text) {
  auto documents = yaml::DecodeText(text);
  if (!documents) return std::unexpected(documents.error());
  if (documents->empty() || (*documents)[0].kind != yaml::Kind::kMapping) {
    return json::Value(json::Object{});
  }
  return std::move((*documents)[0].value);
}

// The value at `parts`, or none; `through` tells whether every step on the way is an object or
// missing (so that an editor adds or replaces members rather than anything else).
const json::Value* At(const json::Value& top, const std::vector<std::string>& parts,
                      bool* through = nullptr) {
  const json::Value* at = &top;
  for (const std::string& part : parts) {
    const auto* members = at->AsObject();
    if (!members) {
      if (through) *through = false;
      return nullptr;
    }
    auto it = members->find(part);
    if (it == members->end()) return nullptr;
    at = &it->second;
  }
  return at;
}

bool Through(const json::Value& top, const std::vector<std::string>& parts) {
  bool through = true;
  std::vector<std::string> parents(parts.begin(), parts.end() - (parts.empty() ? 0 : 1));
  const json::Value* parent = At(top, parents, &through);
  return through && (!parent || parent->AsObject());
}

std::vector<std::string> JSONParts(std::string_view path) {
  std::vector<std::string> parts;
  for (std::string_view segment : json::SplitPath(path))
    parts.push_back(json::UnescapeKey(segment));
  return parts;
}

std::optional<json::Value> DecodeJSONC(std::string_view text) {
  std::string_view body = TrimBOM(text);
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) body = "{}";
  auto value = json::Decode(json::ToJSON(body));
  if (!value) return std::nullopt;
  return std::move(*value);
}

// Objects left empty by a removal are gone too, as the TOML editors drop an emptied table.
void DropEmpty(json::Value& value) {
  auto* members = value.Get<json::Object>();
  if (!members) return;
  for (auto it = members->begin(); it != members->end();) {
    DropEmpty(it->second);
    const auto* inner = it->second.AsObject();
    it = inner && inner->empty() ? members->erase(it) : std::next(it);
  }
}

// `after` keeps the bytes before and after an edit's span of `before` as they were.
std::optional<std::string> KeptAround(std::string_view head, std::string_view tail,
                                      std::string_view after, std::string_view path) {
  if (after.starts_with(head) && after.ends_with(tail) &&
      after.size() >= head.size() + tail.size()) {
    return std::nullopt;
  }
  return "bytes outside the value of " + std::string(path) + " changed";
}

// The value a single set replaces in place, with no delete beside it.
bool SingleSet(const std::vector<KV>& sets, const std::vector<std::string>& deletes) {
  return sets.size() == 1 && deletes.empty();
}

// A value that stays a scalar, which an editor writes where the old one stood; a table or a list
// may be laid out on lines of its own.
bool ScalarValue(const json::Value& v) {
  return v.String() || v.Get<bool>() || v.Get<std::int64_t>();
}

// A single set of a value the file already holds rewrites that value's bytes only.
std::optional<std::string> UntouchedAround(std::string_view before, const std::vector<KV>& sets,
                                           const std::vector<std::string>& deletes,
                                           std::string_view after) {
  if (!SingleSet(sets, deletes)) return std::nullopt;
  const std::size_t mark = before.starts_with(kBOM) ? kBOM.size() : 0;
  // The editors drop lone commas before they edit, which moves the bytes around the edit; that
  // dropping has tests of its own.
  json::Blanked plain = json::BlankComments(before.substr(mark));
  for (std::size_t comma : plain.trailingCommas) {
    if (json::IsLoneComma(plain.text, comma)) return std::nullopt;
    plain.text[comma] = ' ';  // the plain-JSON view, as ToJSON makes it
  }
  auto found = json::Query(plain.text, sets[0].path);
  if (!found) return std::nullopt;
  return KeptAround(before.substr(0, mark + found->offset), before.substr(mark + found->end()),
                    after, sets[0].path);
}

// Where the lines of a YAML text start, the line breaks libyaml counts.
std::vector<std::size_t> YAMLLineStarts(std::string_view text) {
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text.substr(i, 2) == "\r\n") ++i;
      starts.push_back(i + 1);
    }
  }
  return starts;
}

// A single set of a scalar to a scalar rewrites the lines from its key to the old value's end
// only. Texts with the breaks that YAML 1.1 adds (NEL, LS, PS) are left out, as libyaml does not
// count them alike everywhere.
std::optional<std::string> YAMLUntouchedAround(std::string_view before, const std::vector<KV>& sets,
                                               const std::vector<std::string>& deletes,
                                               std::string_view after) {
  if (!SingleSet(sets, deletes) || !ScalarValue(sets[0].value)) return std::nullopt;
  for (std::string_view wide : {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
    if (before.find(wide) != std::string_view::npos) return std::nullopt;
  }
  auto place = Libyaml(before).Place(SplitDotted(sets[0].path));
  if (!place) return std::nullopt;
  const std::vector<std::size_t> starts = YAMLLineStarts(before);
  auto lineStart = [&](std::size_t line) {
    return line < starts.size() ? starts[line] : before.size();
  };
  const std::size_t tail = lineStart(place->endColumn == 0 ? place->endLine : place->endLine + 1);
  return KeptAround(before.substr(0, lineStart(place->keyLine)), before.substr(tail), after,
                    sets[0].path);
}

// The first and last lines (from 1) of the scalar at `path` as toml++ places it.
std::optional<std::pair<std::size_t, std::size_t>> TOMLScalarLines(
    std::string_view text, const std::vector<std::string>& path) {
  try {
    const toml::table root = toml::parse(text);
    const toml::node* at = &root;
    for (const std::string& part : path) {
      const toml::table* table = at->as_table();
      at = table ? table->get(part) : nullptr;
      if (!at) return std::nullopt;
    }
    const toml::source_region& region = at->source();
    if (at->is_table() || at->is_array() || !region.begin || !region.end) return std::nullopt;
    return std::pair<std::size_t, std::size_t>(region.begin.line, region.end.line);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
}

// A set of a scalar to a scalar rewrites the lines from its key to the old value's end only.
std::optional<std::string> TOMLUntouchedAround(std::string_view before,
                                               const std::vector<std::string>& path,
                                               const json::Value& value, std::string_view after) {
  if (!ScalarValue(value)) return std::nullopt;
  auto lines = TOMLScalarLines(before, path);
  if (!lines) return std::nullopt;
  // The editors end the text they write with a line end.
  if (!before.ends_with('\n')) {
    after.remove_suffix(after.ends_with("\r\n") ? 2 : after.ends_with('\n') ? 1 : 0);
  }
  // The offset where line `line` (from 1) starts; the text's end after its last line.
  auto lineStart = [&](std::size_t line) {
    std::size_t at = 0;
    for (std::size_t l = 1; l < line && at < before.size(); ++l) {
      const std::size_t nl = before.find('\n', at);
      at = nl == std::string_view::npos ? before.size() : nl + 1;
    }
    return at;
  };
  return KeptAround(before.substr(0, lineStart(lines->first)),
                    before.substr(lineStart(lines->second + 1)), after, "the set key");
}

}  // namespace

bool SameData(const json::Value& a, const json::Value& b) {
  const auto* oa = a.AsObject();
  const auto* ob = b.AsObject();
  if (oa && ob) {
    if (oa->size() != ob->size()) return false;
    for (auto ia = oa->begin(), ib = ob->begin(); ia != oa->end(); ++ia, ++ib) {
      if (ia->first != ib->first || !SameData(ia->second, ib->second)) return false;
    }
    return true;
  }
  const auto* aa = a.AsArray();
  const auto* ab = b.AsArray();
  if (aa && ab) {
    if (aa->size() != ab->size()) return false;
    for (std::size_t i = 0; i < aa->size(); ++i) {
      if (!SameData((*aa)[i], (*ab)[i])) return false;
    }
    return true;
  }
  const double* da = a.Get<double>();
  const double* db = b.Get<double>();
  if (da && db && std::isnan(*da) && std::isnan(*db)) return true;
  return a == b;
}

std::optional<json::Value> LibyamlData(std::string_view text) { return Libyaml(text).Data(); }

json::Value Edited(json::Value data, const std::vector<std::string>& sets,
                   const std::vector<std::string>& deletes) {
  for (const std::string& path : sets) SetPath(data, SplitDotted(path), json::Value(kMarker));
  for (const std::string& path : deletes) DeletePath(data, SplitDotted(path));
  return data;
}

std::optional<std::string> YAMLEdit(std::string_view before, const std::vector<KV>& sets,
                                    const std::vector<std::string>& deletes,
                                    std::string_view after) {
  // The project's reader: the old data with exactly the edits, values included.
  auto old = ProjectYAML(before);
  if (!old) return "the editor accepted a text its reader refuses: " + old.error().Text();
  auto now = ProjectYAML(after);
  if (!now) return "the result does not read back: " + now.error().Text();
  json::Value want = std::move(*old);
  std::vector<std::string> setPaths;
  for (const KV& kv : sets) {
    auto value = yaml::Canonical(kv.value);
    if (!value) return "a value the editor should have refused: " + value.error().Text();
    SetPath(want, SplitDotted(kv.path), std::move(*value));
    setPaths.push_back(kv.path);
  }
  for (const std::string& path : deletes) DeletePath(want, SplitDotted(path));
  if (!SameData(want, *now)) return "reads back as " + Show(*now) + ", not " + Show(want);

  // libyaml: everything but the edited paths as it was, scalar text for scalar text.
  auto rawBefore = LibyamlData(before);
  if (!rawBefore) return std::nullopt;  // beyond what the second reader can compare
  auto rawAfter = LibyamlData(after);
  if (!rawAfter) return "libyaml cannot read the result";
  json::Value a = Edited(std::move(*rawBefore), setPaths, deletes);
  json::Value b = Edited(std::move(*rawAfter), setPaths, deletes);
  if (!SameData(a, b)) return "libyaml reads the untouched data as " + Show(b) + ", not " + Show(a);
  return YAMLUntouchedAround(before, sets, deletes, after);
}

std::optional<std::string> JSONEdit(std::string_view before, const std::vector<KV>& sets,
                                    const std::vector<std::string>& deletes,
                                    std::string_view after) {
  auto old = DecodeJSONC(before);
  if (!old) return std::nullopt;
  auto now = DecodeJSONC(after);
  if (!now) return "the result does not read as JSON";
  json::Value want = std::move(*old);
  json::Value got = std::move(*now);
  for (const KV& kv : sets) {
    std::vector<std::string> parts = JSONParts(kv.path);
    if (!Through(want, parts)) return std::nullopt;
    SetPath(want, parts, json::Value(kMarker));
    const json::Value* value = At(got, parts);
    if (!value) return "the set member " + kv.path + " is missing";
    auto wantText = json::Encode(kv.value);
    auto gotText = json::Encode(*value);
    if (wantText && gotText && *wantText != *gotText) {
      return kv.path + " holds " + *gotText + ", not " + *wantText;
    }
    SetPath(got, parts, json::Value(kMarker));
  }
  for (const std::string& path : deletes) {
    std::vector<std::string> parts = JSONParts(path);
    if (!Through(want, parts)) return std::nullopt;
    DeletePath(want, parts);
    DeletePath(got, parts);
  }
  if (!SameData(want, got)) return "reads back as " + Show(got) + ", not " + Show(want);
  return UntouchedAround(before, sets, deletes, after);
}

const std::vector<TOMLName>& TOMLTableNames() {
  static const auto* names = new std::vector<TOMLName>{
      {"model_providers.quorvex", {"model_providers", "quorvex"}},
      {"projects", {"projects"}},
      {"a", {"a"}},
      {"\"with.dot\"", {"with.dot"}},
      {"projects.\"/home/u/p\"", {"projects", "/home/u/p"}},
      {"mcp_servers.x", {"mcp_servers", "x"}},
      {"a.b", {"a", "b"}},
      {"profiles.default", {"profiles", "default"}},
  };
  return *names;
}

const std::vector<TOMLName>& TOMLKeyNames() {
  static const auto* names = new std::vector<TOMLName>{
      {"model", {"model"}}, {"base_url", {"base_url"}},       {"\"with.dot\"", {"with.dot"}},
      {"a.b", {"a", "b"}},  {"trust_level", {"trust_level"}}, {"env", {"env"}},
      {"x", {"x"}},         {"'lit key'", {"lit key"}},
  };
  return *names;
}

std::optional<std::string> TOMLEdit(std::string_view before, const TOMLChange& change,
                                    std::string_view after) {
  auto old = DecodeTOML(TrimBOM(before));
  if (!old) return std::nullopt;
  auto now = DecodeTOML(TrimBOM(after));
  if (!now) return "the result does not read as TOML";
  std::vector<std::string> path = change.table;
  path.insert(path.end(), change.key.begin(), change.key.end());
  if (!Through(*old, path)) return std::nullopt;
  json::Value want = std::move(*old);
  json::Value got = std::move(*now);
  if (change.value) {
    const json::Value* value = At(got, path);
    if (!value) return "the set key is missing";
    const json::Value& v = *change.value;
    if ((v.String() || v.Get<bool>() || v.Get<std::int64_t>()) && !(*value == v)) {
      return "the set key holds " + Show(*value) + ", not " + Show(v);
    }
    SetPath(want, path, json::Value(kMarker));
    SetPath(got, path, json::Value(kMarker));
  } else {
    DeletePath(want, path);
    DeletePath(got, path);
    DropEmpty(want);
    DropEmpty(got);
  }
  if (!SameData(want, got)) return "reads back as " + Show(got) + ", not " + Show(want);
  if (!change.value) return std::nullopt;
  return TOMLUntouchedAround(TrimBOM(before), path, *change.value, TrimBOM(after));
}

}  // namespace quorvex::edit::check
