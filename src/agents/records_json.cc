#include "agents/records_json.h"

#include "core/format.h"
#include "json/encode.h"

namespace quorvex::agents {
namespace {

template <class T, class F>
json::Value ListOf(const std::vector<T>& items, F members) {
  json::Array list;
  for (const T& item : items) {
    // Records of strings, integers and booleans always encode.
    list.push_back(OrderedObject(members(item)).value_or(nullptr));
  }
  return list;
}

json::Value ModelList(const std::optional<std::vector<catalog::Model>>& models) {
  if (!models) return nullptr;
  return ListOf(*models, ModelMembers);
}

core::Error WrongKind(std::string_view member, std::string_view want) {
  return core::Errorf("import snapshot: %q must be %s", member, want);
}

core::Status ReadString(const json::Value& v, std::string_view name, std::string& out) {
  const json::Value* member = v.Find(name);
  if (member == nullptr || member->IsNull()) return core::Ok();
  if (!member->String()) return std::unexpected(WrongKind(name, "a string"));
  out = *member->String();
  return core::Ok();
}

core::Status ReadBool(const json::Value& v, std::string_view name, bool& out) {
  const json::Value* member = v.Find(name);
  if (member == nullptr || member->IsNull()) return core::Ok();
  if (!member->Get<bool>()) return std::unexpected(WrongKind(name, "true or false"));
  out = *member->Get<bool>();
  return core::Ok();
}

core::Result<std::optional<std::int64_t>> ReadInteger(const json::Value& v, std::string_view name) {
  const json::Value* member = v.Find(name);
  if (member == nullptr || member->IsNull()) return std::nullopt;
  auto i = member->Integer();
  if (!i) return std::unexpected(WrongKind(name, "an integer"));
  return i;
}

core::Result<catalog::Model> ReadModel(const json::Value& v) {
  if (!v.AsObject()) return std::unexpected(WrongKind("models", "a list of objects"));
  catalog::Model model;
  if (auto st = ReadString(v, "id", model.id); !st) return std::unexpected(st.error());
  if (auto st = ReadString(v, "name", model.name); !st) return std::unexpected(st.error());
  if (auto st = ReadBool(v, "image", model.image); !st) return std::unexpected(st.error());
  auto window = ReadInteger(v, "contextWindow");
  if (!window) return std::unexpected(window.error());
  model.contextWindow = window->value_or(0);
  return model;
}

core::Status ReadModels(const json::Value& v, std::string_view name,
                        std::optional<std::vector<catalog::Model>>& out) {
  const json::Value* member = v.Find(name);
  if (member == nullptr || member->IsNull()) return core::Ok();
  const json::Array* list = member->AsArray();
  if (!list) return std::unexpected(WrongKind(name, "a list"));
  std::vector<catalog::Model> models;
  for (const json::Value& item : *list) {
    auto model = ReadModel(item);
    if (!model) return std::unexpected(model.error());
    models.push_back(std::move(*model));
  }
  out = std::move(models);
  return core::Ok();
}

}  // namespace

core::Result<json::Value> OrderedObject(const Members& members) {
  std::string text = "{";
  for (const auto& [name, value] : members) {
    auto encoded = json::Encode(value);
    if (!encoded) return std::unexpected(encoded.error());
    if (text.size() > 1) text += ',';
    text += json::Quote(name);
    text += ':';
    text += *encoded;
  }
  text += '}';
  return json::RawJSON{std::move(text)};
}

core::Result<std::string> EncodeRecord(const Members& members) {
  auto record = OrderedObject(members);
  if (!record) return std::unexpected(record.error());
  return json::Encode(*record);
}

Members InfoMembers(const Info& info) {
  Members m = {{"id", info.ID},
               {"name", info.Name},
               {"client", info.Client},
               {"removeProvider", info.RemoveProvider}};
  if (!info.Downloads.empty()) {
    m.emplace_back("downloads", ListOf(info.Downloads, [](const Download& d) {
                     return Members{{"label", d.Label}, {"url", d.URL}};
                   }));
  }
  if (info.DownloadOnly) m.emplace_back("downloadOnly", true);
  if (info.ImportInApp) m.emplace_back("importInApp", true);
  return m;
}

Members DetectionMembers(const Detection& d) {
  return {{"installed", d.Installed}, {"version", d.Version}, {"path", d.Path},
          {"method", d.Method},       {"desktop", d.Desktop}, {"config", d.Config}};
}

Members StatusMembers(const Status& s) {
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
  if (!s.SingleModel.empty()) m.emplace_back("singleModel", s.SingleModel);
  m.emplace_back("hasCodex", s.HasCodex);
  m.emplace_back("modelsHash", s.ModelsHash);
  m.emplace_back("models", ModelList(s.Models));
  m.emplace_back("plain", ModelList(s.Plain));
  return m;
}

core::Result<ImportSnapshot> DecodeImportSnapshot(const json::Value& v) {
  if (!v.AsObject()) return std::unexpected(core::Error("import snapshot: not a JSON object"));
  ImportSnapshot s;
  auto keyID = ReadInteger(v, "keyId");
  if (!keyID) return std::unexpected(keyID.error());
  s.KeyID = keyID->value_or(0);
  auto groupID = ReadInteger(v, "groupId");
  if (!groupID) return std::unexpected(groupID.error());
  s.GroupID = *groupID;
  for (auto [name, field] :
       {std::pair{"group", &s.Group}, std::pair{"only", &s.Only},
        std::pair{"singleModel", &s.SingleModel}, std::pair{"modelsHash", &s.ModelsHash}}) {
    if (auto st = ReadString(v, name, *field); !st) return std::unexpected(st.error());
  }
  if (auto st = ReadBool(v, "hasCodex", s.HasCodex); !st) return std::unexpected(st.error());
  if (auto st = ReadModels(v, "models", s.Models); !st) return std::unexpected(st.error());
  if (auto st = ReadModels(v, "plain", s.Plain); !st) return std::unexpected(st.error());
  return s;
}

}  // namespace quorvex::agents
