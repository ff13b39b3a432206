/*
 * Builds the JSON forms of agent records as ordered name/value lists, and reads import snapshots
 * back. Each *Members function lists a record's members in write order, adding optional members
 * only when they are set. OrderedObject encodes each value and splices the results into one raw
 * object text, so the order survives even when the object is nested. EncodeRecord encodes that raw
 * value to compact text. RecordsReader sets up the schema decoder that DecodeImportSnapshot uses,
 * and names the offending member in its errors.
 */
#include "agents/records_json.h"

#include "core/format.h"
#include "json/encode.h"
#include "schema/schema.h"

namespace quorvex::agents {
namespace {

// Turns each item into an ordered object through `members`. An item that fails to encode becomes
// null instead of failing the list.
template <class T, class F>
json::Value ListOf(const std::vector<T>& items, F members) {
  json::Array list;
  for (const T& item : items) {
    // Records of strings, integers and booleans always encode.
    list.push_back(OrderedObject(members(item)).value_or(nullptr));
  }
  return list;
}

// No list gives null and an empty list gives [], so a decode can tell the two apart.
json::Value ModelList(const std::optional<std::vector<catalog::Model>>& models) {
  if (!models) return nullptr;
  return ListOf(*models, ModelMembers);
}

// Wording for the wrong-kind errors. `where.item` marks a list element, so kObject reads "a list
// of objects" there. Any Want not listed falls through to "a string".
std::string_view WantText(const schema::Where& where, schema::Want want) {
  switch (want) {
    case schema::Want::kObject:
      return where.item ? "a list of objects" : "an object";
    case schema::Want::kList:
      return "a list";
    case schema::Want::kFlag:
      return "true or false";
    case schema::Want::kInteger:
      return "an integer";
    default:
      return "a string";
  }
}

}  // namespace

const schema::Reader& RecordsReader() {
  // Allocated once and never freed, so the returned reference stays valid for the life of the
  // program.
  static const auto* reader = new schema::Reader{
      .wrongKind =
          [](const schema::Where& where, schema::Want want) {
            // An empty member name means the record itself has the wrong kind: a top-level []
            // gives "import snapshot: not a JSON object".
            if (where.member.empty()) return core::Errorf("%s: not a JSON object", where.record);
            return core::Errorf("%s: %q must be %s", where.record, where.member,
                                WantText(where, want));
          },
      .nullIsEmpty = false,
  };
  return *reader;
}

core::Result<json::Value> OrderedObject(const Members& members) {
  // The object is assembled as text, so that nesting it in another value keeps this member order.
  std::string text = "{";
  for (const auto& [name, value] : members) {
    auto encoded = json::Encode(value);
    // The first value that fails to encode ends the whole object with that error.
    if (!encoded) return std::unexpected(encoded.error());
    // The text is still just "{" until a member is added, so every member except the first gets a
    // leading comma.
    if (text.size() > 1) text += ',';
    text += json::Quote(name);
    text += ':';
    text += *encoded;
  }
  text += '}';
  // The text is returned as RawJSON rather than parsed, because parsing could lose the member
  // order.
  return json::RawJSON{std::move(text)};
}

core::Result<std::string> EncodeRecord(const Members& members) {
  auto record = OrderedObject(members);
  if (!record) return std::unexpected(record.error());
  // Encoding the raw value gives the compact text the tests compare against.
  return json::Encode(*record);
}

Members InfoMembers(const Info& info) {
  Members m = {{"id", info.ID},
               {"name", info.Name},
               {"client", info.Client},
               {"removeProvider", info.RemoveProvider}};
  // Optional members are appended only when set, so an unset one is left out rather than written
  // as false or empty.
  if (!info.Downloads.empty()) {
    m.emplace_back("downloads", ListOf(info.Downloads, [](const Download& d) {
                     return Members{{"label", d.Label}, {"url", d.URL}};
                   }));
  }
  if (info.DownloadOnly) m.emplace_back("downloadOnly", true);
  if (info.ImportInApp) m.emplace_back("importInApp", true);
  return m;
}

Members CapabilityMembers(const Info& info) {
  // Table order is output order. Only true flags are written, so a client with none of them gives
  // an empty list.
  static constexpr std::pair<std::string_view, bool Info::*> kCapabilities[] = {
      {"movesHistory", &Info::MovesHistory},     {"chatgptDesktop", &Info::ChatGPTDesktop},
      {"needsCodexList", &Info::NeedsCodexList}, {"desktopVersion", &Info::DesktopVersion},
      {"desktopModels", &Info::DesktopModels},   {"allModels", &Info::AllModels},
      {"nodeRuntime", &Info::NodeRuntime},       {"separateCLI", &Info::SeparateCLI}};
  Members m;
  for (const auto& [name, flag] : kCapabilities) {
    if (info.*flag) m.emplace_back(std::string(name), true);
  }
  return m;
}

Members ConfigUpdateMembers(const ConfigUpdate& update) {
  Members m = {{"keyId", update.KeyID},
               {"groupChanged", update.GroupChanged},
               {"previousGroup", update.PreviousGroup},
               {"group", update.Group},
               {"previousOnly", update.PreviousOnly},
               {"only", update.Only}};
  // An empty list or string is left out entirely.
  if (!update.Added.empty()) m.emplace_back("added", update.Added);
  if (!update.Removed.empty()) m.emplace_back("removed", update.Removed);
  if (!update.Changed.empty()) m.emplace_back("changed", update.Changed);
  if (!update.Reason.empty()) m.emplace_back("reason", update.Reason);
  if (!update.Model.empty()) m.emplace_back("model", update.Model);
  return m;
}

Members DetectionMembers(const Detection& d) {
  // DesktopPath is not written.
  Members m = {{"installed", d.Installed}, {"version", d.Version}, {"path", d.Path},
               {"method", d.Method},       {"desktop", d.Desktop}, {"config", d.Config}};
  if (d.VersionPending) m.emplace_back("versionPending", true);
  return m;
}

Members StatusMembers(const Status& s) {
  // Key and KeyUnavailable are not written.
  return {{"state", s.State}, {"baseURL", s.BaseURL}, {"model", s.Model}};
}

Members ModelConflictMembers(const ModelConflict& c) {
  Members m = {{"model", c.Model}, {"revision", c.Revision}};
  if (c.Replaced) m.emplace_back("replaced", true);
  return m;
}

Members ModelMembers(const catalog::Model& model) {
  return {{"id", model.id},
          {"name", model.name},
          {"contextWindow", model.contextWindow},
          {"image", model.image}};
}

Members ImportSnapshotMembers(const ImportSnapshot& s) {
  Members m = {{"keyId", s.KeyID},
               {"groupId", s.GroupID ? json::Value(*s.GroupID) : json::Value(nullptr)},
               {"group", s.Group},
               {"only", s.Only}};
  // A missing member decodes to its zero value, so leaving out an empty singleModel still
  // round-trips.
  if (!s.SingleModel.empty()) m.emplace_back("singleModel", s.SingleModel);
  m.emplace_back("hasCodex", s.HasCodex);
  m.emplace_back("modelsHash", s.ModelsHash);
  // The lists go through ModelList, so an absent list becomes null and an empty one becomes [].
  m.emplace_back("models", ModelList(s.Models));
  m.emplace_back("plain", ModelList(s.Plain));
  return m;
}

core::Result<ImportSnapshot> DecodeImportSnapshot(const json::Value& v) {
  // Reads the members listed in Of<ImportSnapshot>, with RecordsReader's error wording and null
  // handling.
  return schema::Decode<ImportSnapshot>(v, RecordsReader());
}

}  // namespace quorvex::agents
