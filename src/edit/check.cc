#include "edit/check.h"

#include <toml++/toml.h>
#include <yaml.h>

#include <cmath>
#include <memory>
#include <sstream>

#include "core/format.h"
#include "edit/file.h"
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

// Plain values equal, a NaN equal to a NaN.
bool Same(const json::Value& a, const json::Value& b) {
  const auto* oa = a.AsObject();
  const auto* ob = b.AsObject();
  if (oa && ob) {
    if (oa->size() != ob->size()) return false;
    for (auto ia = oa->begin(), ib = ob->begin(); ia != oa->end(); ++ia, ++ib) {
      if (ia->first != ib->first || !Same(ia->second, ib->second)) return false;
    }
    return true;
  }
  const auto* aa = a.AsArray();
  const auto* ab = b.AsArray();
  if (aa && ab) {
    if (aa->size() != ab->size()) return false;
    for (std::size_t i = 0; i < aa->size(); ++i) {
      if (!Same((*aa)[i], (*ab)[i])) return false;
    }
    return true;
  }
  const double* da = a.Get<double>();
  const double* db = b.Get<double>();
  if (da && db && std::isnan(*da) && std::isnan(*db)) return true;
  return a == b;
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

// A scalar's text; the plain spellings of null are one, as a writer may pick any of them.
std::string ScalarText(const yaml_node_t& node) {
  std::string text(reinterpret_cast<const char*>(node.data.scalar.value), node.data.scalar.length);
  bool plain = node.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
  if (plain && (text == "~" || text == "null" || text == "Null" || text == "NULL")) text.clear();
  return text;
}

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
          std::string name = ScalarText(*key);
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

json::Value FromTOML(const toml::node& node) {
  if (const auto* table = node.as_table()) {
    json::Object members;
    for (const auto& [key, value] : *table)
      members.emplace(std::string(key.str()), FromTOML(value));
    return json::Value(std::move(members));
  }
  if (const auto* array = node.as_array()) {
    json::Array items;
    for (const auto& item : *array) items.push_back(FromTOML(item));
    return json::Value(std::move(items));
  }
  if (const auto* text = node.as_string()) return json::Value(text->get());
  if (const auto* integer = node.as_integer()) return json::Value(integer->get());
  if (const auto* real = node.as_floating_point()) return json::Value(real->get());
  if (const auto* flag = node.as_boolean()) return json::Value(flag->get());
  std::ostringstream out;
  node.visit([&out](const auto& leaf) { out << leaf; });
  return json::Value(out.str());
}

std::optional<json::Value> DecodeTOML(std::string_view text) {
  try {
    return FromTOML(toml::parse(text));
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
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

}  // namespace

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
  if (!Same(want, *now)) return "reads back as " + Show(*now) + ", not " + Show(want);

  // libyaml: everything but the edited paths as it was, scalar text for scalar text.
  auto rawBefore = LibyamlData(before);
  if (!rawBefore) return std::nullopt;  // beyond what the second reader can compare
  auto rawAfter = LibyamlData(after);
  if (!rawAfter) return "libyaml cannot read the result";
  json::Value a = Edited(std::move(*rawBefore), setPaths, deletes);
  json::Value b = Edited(std::move(*rawAfter), setPaths, deletes);
  if (!Same(a, b)) return "libyaml reads the untouched data as " + Show(b) + ", not " + Show(a);
  return std::nullopt;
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
  if (!Same(want, got)) return "reads back as " + Show(got) + ", not " + Show(want);
  return std::nullopt;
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
  if (!Same(want, got)) return "reads back as " + Show(got) + ", not " + Show(want);
  return std::nullopt;
}

}  // namespace quorvex::edit::check
