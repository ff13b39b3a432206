// What an import was made from, and how the key it used differs now: the snapshot stored in
// "records.json" with an import, and the comparison of a tracked import with the key's present
// group and model lists that the configuration updates offer.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "account/records.h"
#include "agents/agent.h"
#include "agents/manager_records.h"
#include "catalog/catalog.h"

namespace quorvex::agents {

// How an import made from a key would differ from the key's present state.
struct ConfigUpdate {
  std::int64_t KeyID = 0;
  bool GroupChanged = false;
  std::string PreviousGroup;
  std::string Group;
  std::string PreviousOnly;
  std::string Only;
  // Model ids; each list is left out when empty.
  std::vector<std::string> Added;
  std::vector<std::string> Removed;
  std::vector<std::string> Changed;
  // Why the import cannot be updated, or why the check is incomplete; left out when empty.
  std::string Reason;
  // The model the client is configured with; left out when empty.
  std::string Model;

  bool HasChanges() const {
    return GroupChanged || !Added.empty() || !Removed.empty() || !Changed.empty();
  }
};

// A record of "records.json" that names an import with a snapshot, with the client's status.
struct TrackedImport {
  AgentPtr agent;
  agents::Status state;
  ImportSnapshot record;
};

// The import a record of "records.json" tracks, with the client's status now; none for a record
// of another reason or without a snapshot. `live` when the client still holds the import's key:
// the slot is ours and its key hashes to the record's.
struct Tracking {
  bool live = false;
  std::optional<TrackedImport> tracked;
};
Tracking Track(const AgentPtr& agent, const Record& record);

// The snapshot an import of the key with this catalog records: the key's group and restriction,
// and the catalog's models sorted, with their hash.
ImportSnapshot SnapshotOf(const account::Key& key, const catalog::Catalog* catalog);
// Whether the snapshot was made from the key's present group and restriction.
bool SameGroup(const ImportSnapshot& snapshot, const account::Key& key);
// Why the key may not be imported into the client ("这个 Key 当前不可用。", "新分组不允许此智能体
// 使用。请从密钥列表选择其他 Key。"); "" when it may.
std::string ImportRefusal(const Agent& agent, const account::Key& key);
// How the tracked import differs from the key and catalog now, and whether a catalog was
// missing for a complete answer.
std::pair<ConfigUpdate, bool> ConfigDifference(const account::Key& key,
                                               const catalog::Catalog* catalog,
                                               const TrackedImport& tracked);

// The update offered for the tracked import before any catalog is read: when the key is refused
// to the client, its difference with the refusal as its reason (nothing needs fetching); none
// while the key may be imported.
std::optional<ConfigUpdate> RefusedUpdate(const account::Key& key, const TrackedImport& tracked);
// The update offered for the tracked import with the key's catalog for the client (null when it
// could not be read): its difference, with "此配置当前无需更新。" as its reason when nothing
// changed. An update with a reason is the whole answer: no import follows it.
ConfigUpdate OfferedUpdate(const account::Key& key, const catalog::Catalog* catalog,
                           const TrackedImport& tracked);

// A key the account knows, with the hash of its value: the account's cache holds no values.
struct KnownKey {
  account::Key Key;
  std::string Hash;
};

// The live tracked imports made with one key, the key carrying the value their clients are
// configured with, and which of the key's catalogs their comparison needs.
struct KeyImports {
  account::Key key;
  std::vector<TrackedImport> imports;
  bool needMain = false;
  bool needDesktop = false;
};
// The live tracked imports of the clients (in their order), grouped by the known key they were
// made with (in the keys' order) when the client's key still hashes to it; keys without any are
// left out. A client the key is refused to needs no catalog.
std::vector<KeyImports> ImportsByKey(const std::vector<AgentPtr>& clients, const RecordMap& records,
                                     const std::vector<KnownKey>& keys);

// The configuration updates the tracked imports have.
struct ConfigUpdateCheck {
  // By client id, only clients with changes; {} when none.
  std::map<std::string, ConfigUpdate, std::less<>> Updates;
  // A comparison lacked a catalog.
  bool Incomplete = false;
};
// Adds how the key's imports differ from its catalogs now (main, desktop; null when missing).
void AddConfigUpdates(const KeyImports& group, const catalog::Catalog* main,
                      const catalog::Catalog* desktop, ConfigUpdateCheck& out);

namespace detail {

// A copy ordered by id, then name (bytes), context window and image flag (false first), with
// only the first of neighbours that share an id; an absent list stays absent.
std::optional<std::vector<catalog::Model>> sortModels(
    const std::optional<std::vector<catalog::Model>>& models);
// The JSON text the models hash is made of: compact, members "id", "name", "contextWindow",
// "image", the encoder's escapes; "null" for an absent list, "[]" for an empty one.
std::string modelsHashText(const std::optional<std::vector<catalog::Model>>& models);

}  // namespace detail

}  // namespace quorvex::agents
