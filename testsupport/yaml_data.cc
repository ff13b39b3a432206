/*
 * Turns YAML text into compact JSON through libyaml's event parser. EventReader owns the parser
 * and the current event. Builder walks the events of one node recursively into a json::Value and
 * keeps anchored nodes for later aliases. Documents loops over document starts, builds each root
 * and encodes the results. Plain scalars are typed by regular expressions, quoted or !!str scalars
 * stay text, and any failure comes back as a string starting "error: ".
 */
#include "testsupport/yaml_data.h"

#include <yaml.h>

#include <map>
#include <regex>

#include "json/decode.h"
#include "json/encode.h"
#include "json/value.h"

namespace quorvex::testsupport {
namespace {

// Holds the parser and at most one event; live_ says whether event_ must be freed before the next
// parse or on destruction.
class EventReader {
 public:
  explicit EventReader(std::string_view text) {
    yaml_parser_initialize(&parser_);
    // libyaml reads from this buffer in place, so `text` must outlive the reader.
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size());
  }
  ~EventReader() {
    if (live_) yaml_event_delete(&event_);
    yaml_parser_delete(&parser_);
  }
  EventReader(const EventReader&) = delete;
  EventReader& operator=(const EventReader&) = delete;

  // False with `error` set on a syntax error.
  bool Next() {
    if (live_) yaml_event_delete(&event_);
    live_ = yaml_parser_parse(&parser_, &event_) != 0;
    // libyaml may leave problem null, hence the fallback message.
    if (!live_) error = parser_.problem ? parser_.problem : "unknown error";
    return live_;
  }
  const yaml_event_t& event() const { return event_; }
  std::string error;

 private:
  yaml_parser_t parser_;
  yaml_event_t event_{};
  bool live_ = false;
};

std::string Text(const unsigned char* p, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Integers keep their digit text without a leading plus, so "+42" gives Number "42"; "1e3" and
// ".5" fail the integer pattern and go through stod.
json::Value Plain(const std::string& v) {
  static const std::regex null("null|Null|NULL|~|");
  static const std::regex yes("true|True|TRUE");
  static const std::regex no("false|False|FALSE");
  static const std::regex integer("[-+]?[0-9]+");
  static const std::regex floating(
      "[-+]?(\\.[0-9]+|[0-9]+(\\.[0-9]*)?)([eE][-+]?[0-9]+)?|[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|"
      "NAN)");
  // The empty last alternative makes an empty plain scalar null.
  if (std::regex_match(v, null)) return nullptr;
  if (std::regex_match(v, yes)) return true;
  if (std::regex_match(v, no)) return false;
  if (std::regex_match(v, integer)) return json::Number{v.starts_with('+') ? v.substr(1) : v};
  if (std::regex_match(v, floating)) return std::stod(v);
  return v;
}

class Builder {
 public:
  explicit Builder(EventReader& r) : r_(r) {}

  // The node whose first event is current.
  bool Node(json::Value& out) {
    const yaml_event_t& e = r_.event();
    switch (e.type) {
      case YAML_ALIAS_EVENT: {
        auto it = anchors_.find(reinterpret_cast<const char*>(e.data.alias.anchor));
        if (it == anchors_.end()) return Fail("unknown alias");
        out = it->second;
        return true;
      }
      case YAML_SCALAR_EVENT: {
        std::string value = Text(e.data.scalar.value, e.data.scalar.length);
        std::string tag = e.data.scalar.tag ? reinterpret_cast<const char*>(e.data.scalar.tag) : "";
        // Quoted scalars are not plain-implicit, so '5' stays the text "5" while a bare 5 becomes
        // a number; an explicit !!int tag sends even a quoted scalar to Plain.
        bool text = !e.data.scalar.plain_implicit || tag == "tag:yaml.org,2002:str";
        out = text && tag != "tag:yaml.org,2002:int" ? json::Value(value) : Plain(value);
        // The anchor is stored after the value is built, so a later alias gets a copy.
        Anchor(e.data.scalar.anchor, out);
        return true;
      }
      case YAML_SEQUENCE_START_EVENT: {
        const yaml_char_t* anchor = e.data.sequence_start.anchor;
        // The anchor name is copied now because Next() below frees the event that `e` refers to.
        std::string name = anchor ? reinterpret_cast<const char*>(anchor) : "";
        json::Array items;
        while (true) {
          if (!r_.Next()) return false;
          if (r_.event().type == YAML_SEQUENCE_END_EVENT) break;
          json::Value item;
          if (!Node(item)) return false;
          items.push_back(std::move(item));
        }
        out = std::move(items);
        // Registered only once the whole sequence is built, so an alias inside it to its own
        // anchor is an unknown alias.
        if (!name.empty()) anchors_[name] = out;
        return true;
      }
      case YAML_MAPPING_START_EVENT: {
        const yaml_char_t* anchor = e.data.mapping_start.anchor;
        std::string name = anchor ? reinterpret_cast<const char*>(anchor) : "";
        json::Object members;
        while (true) {
          if (!r_.Next()) return false;
          if (r_.event().type == YAML_MAPPING_END_EVENT) break;
          json::Value key;
          if (!Node(key)) return false;
          if (!r_.Next()) return false;
          json::Value value;
          if (!Node(value)) return false;
          // A non-text key becomes its JSON encoding, e.g. 1 gives member "1" and true gives
          // "true"; a repeated key overwrites the earlier value.
          auto encoded = key.String() ? *key.String() : json::Encode(key).value_or("?");
          members[encoded] = std::move(value);
        }
        out = std::move(members);
        if (!name.empty()) anchors_[name] = out;
        return true;
      }
      default:
        // An end, document or stream event where a node should begin.
        return Fail("unexpected event");
    }
  }

  std::string error;

 private:
  void Anchor(const yaml_char_t* anchor, const json::Value& v) {
    if (anchor) anchors_[reinterpret_cast<const char*>(anchor)] = v;
  }
  bool Fail(std::string why) {
    error = std::move(why);
    return false;
  }
  EventReader& r_;
  std::map<std::string, json::Value> anchors_;
};

std::string Documents(std::string_view text, bool firstOnly) {
  EventReader r(text);
  json::Array documents;
  while (true) {
    if (!r.Next()) return "error: " + r.error;
    auto type = r.event().type;
    if (type == YAML_STREAM_END_EVENT) break;
    // After a document's root is built, the next Next() yields its document end, which this line
    // skips.
    if (type != YAML_DOCUMENT_START_EVENT) continue;
    if (!r.Next()) return "error: " + r.error;
    Builder b(r);
    json::Value doc;
    // A syntax error inside the node leaves b.error empty, so the reader's message is used.
    if (!b.Node(doc)) return "error: " + (b.error.empty() ? r.error : b.error);
    documents.push_back(std::move(doc));
    if (firstOnly) break;
  }
  if (firstOnly)
    return json::Encode(documents.empty() ? json::Value() : documents[0]).value_or("?");
  return json::Encode(json::Value(std::move(documents))).value_or("?");
}

}  // namespace

std::string LibyamlJSON(std::string_view text) { return Documents(text, false); }
std::string LibyamlFirstJSON(std::string_view text) { return Documents(text, true); }

// Decoding and re-encoding passes the expected text through the same encoder LibyamlJSON uses, so
// key order and spacing match.
std::string CanonicalJSON(std::string_view json) {
  auto v = json::Decode(json);
  if (!v) return "invalid JSON: " + v.error().Text();
  return json::Encode(*v).value_or("?");
}

}  // namespace quorvex::testsupport
