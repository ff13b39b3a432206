// The JSON forms of the agent records, with the member names and order the user interface and
// "records.json" use. Records keep their members in declaration order, as the services put the
// members of Info and Detection side by side at the top level of their own views.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "agents/agent.h"
#include "agents/import_update.h"
#include "catalog/catalog.h"
#include "core/error.h"
#include "json/value.h"
#include "schema/schema.h"

namespace quorvex::agents {

// A record's members in the order they are written.
using Members = std::vector<std::pair<std::string, json::Value>>;

// An object that keeps the order of `members`; fails only for a value that cannot be encoded.
core::Result<json::Value> OrderedObject(const Members& members);

// "id", "name", "client", "removeProvider", then "downloads", "downloadOnly" and "importInApp"
// when set.
Members InfoMembers(const Info& info);
// What sets the client apart, each only when set: "movesHistory", "chatgptDesktop",
// "needsCodexList", "desktopVersion", "desktopModels", "allModels", "nodeRuntime",
// "separateCLI".
Members CapabilityMembers(const Info& info);
// "keyId", "groupChanged", "previousGroup", "group", "previousOnly", "only", then "added",
// "removed", "changed", "reason" and "model" when not empty.
Members ConfigUpdateMembers(const ConfigUpdate& update);
// "installed", "version", "path", "method", "desktop", "config".
Members DetectionMembers(const Detection& detection);
// "state", "baseURL", "model"; the key never leaves the core.
Members StatusMembers(const Status& status);
// "model", "revision", then "replaced" when set.
Members ModelConflictMembers(const ModelConflict& conflict);
// "keyId", "groupId" (null without a group), "group", "only", "singleModel" when set,
// "hasCodex", "modelsHash", "models", "plain" (null when absent).
Members ImportSnapshotMembers(const ImportSnapshot& snapshot);
// "id", "name", "contextWindow", "image".
Members ModelMembers(const catalog::Model& model);

// The compact JSON text of a record.
core::Result<std::string> EncodeRecord(const Members& members);

// How "records.json" is read: a member of the wrong kind is named (`import snapshot: "keyId"
// must be an integer`), and a list item that is not an object, null included, is refused, as a
// snapshot is compared whole and nothing in it may be made up.
const schema::Reader& RecordsReader();

// An import snapshot read back from "records.json": members that are missing keep their zero
// values; a member of the wrong kind is an error.
core::Result<ImportSnapshot> DecodeImportSnapshot(const json::Value& value);

}  // namespace quorvex::agents

// The member tables of what "records.json" keeps.
namespace quorvex::schema {

template <>
struct Of<catalog::Model> {
  using R = catalog::Model;
  static constexpr std::string_view name = "model";
  static constexpr auto fields =
      std::tuple{F("id", &R::id), F("name", &R::name), F("contextWindow", &R::contextWindow),
                 F("image", &R::image)};
};

template <>
struct Of<agents::ImportSnapshot> {
  using R = agents::ImportSnapshot;
  static constexpr std::string_view name = "import snapshot";
  static constexpr auto fields = std::tuple{F("keyId", &R::KeyID),
                                            F("groupId", &R::GroupID),
                                            F("group", &R::Group),
                                            F("only", &R::Only),
                                            F("singleModel", &R::SingleModel),
                                            F("hasCodex", &R::HasCodex),
                                            F("modelsHash", &R::ModelsHash),
                                            F("models", &R::Models),
                                            F("plain", &R::Plain)};
};

}  // namespace quorvex::schema
