/*
 * Pins the text behind the models hash byte for byte, and checks ConfigDifference, RefusedUpdate
 * and OfferedUpdate against a snapshot taken from a fixed key and catalog. Each test runs a table
 * of cases under SCOPED_TRACE, so a failure names its case. Each case copies the shared tracked
 * import or key and changes only the key, the catalog or the single model.
 */
#include "agents/import_update.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "agents/list.h"
#include "agents/records_json.h"
#include "plan/plan.h"

namespace quorvex::agents {
namespace {

// The hash of the sorted chat models is stored in "records.json" and compared across runs, so
// its text is fixed byte for byte.
TEST(ModelsHash, TextIsFixedByteForByte) {
  struct Case {
    std::string name;
    std::optional<std::vector<catalog::Model>> models;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"absent", std::nullopt, "null"},
      {"empty", std::vector<catalog::Model>{}, "[]"},
      {"member order", std::vector<catalog::Model>{{"a", "A", 5, true}},
       R"([{"id":"a","name":"A","contextWindow":5,"image":true}])"},
      {"markup", std::vector<catalog::Model>{{"<b>&", "", 0, false}},
       R"([{"id":"\u003cb\u003e\u0026","name":"","contextWindow":0,"image":false}])"},
      {"line separators", std::vector<catalog::Model>{{"x\u2028y\u2029", "", 0, false}},
       R"([{"id":"x\u2028y\u2029","name":"","contextWindow":0,"image":false}])"},
      {"invalid UTF-8",
       std::vector<catalog::Model>{{"a\xff"
                                    "b\xc3",
                                    "", 0, false}},
       R"([{"id":"a\ufffdb\ufffd","name":"","contextWindow":0,"image":false}])"},
      {"control characters",
       std::vector<catalog::Model>{{std::string("\x01\b\f\n\r\t\x1f\x7f\"\\/", 11), "", 0, false}},
       "[{\"id\":\"\\u0001\\b\\f\\n\\r\\t\\u001f\x7f\\\"\\\\/\",\"name\":\"\","
       "\"contextWindow\":0,\"image\":false}]"},
      {"sorted and unique",
       detail::sortModels(std::vector<catalog::Model>{
           {"b", "", 0, false}, {"a", "z", 0, false}, {"a", "y", 9, true}, {"a", "y", 1, true}}),
       R"([{"id":"a","name":"y","contextWindow":1,"image":true},)"
       R"({"id":"b","name":"","contextWindow":0,"image":false}])"},
  };
  // The last case runs through sortModels first: "b" sorts after "a", and of the three "a" entries
  // only ("a","y",1) survives as the least by name, then context window, then image.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detail::modelsHashText(c.models), c.text);
  }
  // The same two models in either order give one hash, because SnapshotOf sorts before hashing;
  // the second check fixes that hash to plan::Hash of the literal text.
  const std::vector<catalog::Model> ab = {{"a", "", 0, false}, {"b", "", 0, false}};
  const std::vector<catalog::Model> ba = {{"b", "", 0, false}, {"a", "", 0, false}};
  const catalog::Catalog first{.models = ab}, second{.models = ba};
  EXPECT_EQ(SnapshotOf({}, &first).ModelsHash, SnapshotOf({}, &second).ModelsHash);
  EXPECT_EQ(SnapshotOf({}, &first).ModelsHash,
            plan::Hash(R"([{"id":"a","name":"","contextWindow":0,"image":false},)"
                       R"({"id":"b","name":"","contextWindow":0,"image":false}])"));
}

TEST(ConfigDifference, ComparesTheSnapshotWithTheKeyNow) {
  auto claude = Find("claude-code");
  // The snapshot is built from this same key, so comparing the key with the same catalog has
  // nothing to report.
  const account::Key key{.ID = 5, .Key = "k", .Status = "active", .GroupID = 1, .GroupName = "g"};
  const catalog::Catalog before{.models = {{"a", "A", 10, false}, {"gone", "", 0, false}}};
  // Model "a" is the configured model that shows up as "model" in the encoded update when the
  // import is not for a single model.
  TrackedImport tracked{.agent = claude,
                        .state = {.State = "ours", .Model = "a"},
                        .record = SnapshotOf(key, &before)};
  struct Case {
    std::string name;
    account::Key key;
    std::optional<catalog::Catalog> now;
    std::string single;
    std::string want;
    bool incomplete = false;
  };
  // The moved key keeps its id and value but changes its group id and name, so only GroupChanged
  // is set.
  account::Key moved = key;
  moved.GroupID = 2;
  moved.GroupName = "h";
  account::Key disabled = key;
  disabled.Status = "disabled";
  // Against before, "a" goes from window 10 to 20 (changed), "b" is new (added) and "gone" is
  // missing (removed).
  const catalog::Catalog grown{.models = {{"a", "A", 20, false}, {"b", "", 0, false}}};
  // In "single model", narrowing to "gone" leaves [gone] in the snapshot and [] now, so only
  // "gone" is removed and it is the reported model. "No catalog" is incomplete with no changes.
  // "Disabled key" is refused before any comparison, so it has neither changes nor incompleteness.
  const std::vector<Case> cases = {
      {"same models", key, before, "", ""},
      {"added, changed and removed", key, grown, "",
       R"({"keyId":5,"groupChanged":false,"previousGroup":"g","group":"g","previousOnly":"",)"
       R"("only":"","added":["b"],"removed":["gone"],"changed":["a"],"model":"a"})"},
      {"moved group with the same models", moved, before, "",
       R"({"keyId":5,"groupChanged":true,"previousGroup":"g","group":"h","previousOnly":"",)"
       R"("only":"","model":"a"})"},
      {"single model ignores the others", key, grown, "gone",
       R"({"keyId":5,"groupChanged":false,"previousGroup":"g","group":"g","previousOnly":"",)"
       R"("only":"","removed":["gone"],"model":"gone"})"},
      {"no catalog", key, std::nullopt, "", "", true},
      {"disabled key", disabled, before, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrackedImport t = tracked;
    // SingleModel is set after SnapshotOf, so the snapshot's lists stay full and Narrowed applies
    // the single model at compare time.
    t.record.SingleModel = c.single;
    auto [update, incomplete] = ConfigDifference(c.key, c.now ? &*c.now : nullptr, t);
    EXPECT_EQ(incomplete, c.incomplete);
    // Only updates with changes are encoded, and the expected JSON shows empty lists and an empty
    // reason left out.
    EXPECT_EQ(update.HasChanges() ? *EncodeRecord(ConfigUpdateMembers(update)) : "", c.want);
  }
}

// What the configuration update offers: a key refused to the client is answered before any
// catalog is read, with the refusal as the reason; with the catalog, an update that changes
// nothing says so, and one that changes something or cannot be checked keeps its own reason.
TEST(OfferedUpdate, GivesEveryUpdateItsReason) {
  auto claude = Find("claude-code");
  const account::Key key{.ID = 5, .Key = "k", .Status = "active", .GroupID = 1, .GroupName = "g"};
  const catalog::Catalog before{.models = {{"a", "A", 10, false}}};
  const TrackedImport tracked{.agent = claude,
                              .state = {.State = "ours", .Model = "a"},
                              .record = SnapshotOf(key, &before)};
  account::Key disabled = key;
  disabled.Status = "disabled";
  // The codex-only restriction both changes the group (SameGroup compares Only) and refuses this
  // client.
  account::Key codexOnly = key;
  codexOnly.Only = "codex";
  const catalog::Catalog grown{.models = {{"a", "A", 10, false}, {"b", "", 0, false}}};
  // A catalog with no chat models makes every snapshot model count as removed, so that case has
  // changes.
  const catalog::Catalog empty;
  struct Case {
    std::string name;
    account::Key key;
    const catalog::Catalog* now;
    // The refusal before the catalogs are read; "" when the catalogs decide.
    std::string refused;
    std::string reason;
    bool changes = false;
  };
  // "A disabled key" keeps its group, so it has a reason but no changes, while the refusing group
  // has both. "No catalog" keeps the missing-catalog reason rather than the up-to-date one.
  const std::vector<Case> cases = {
      {"nothing changed", key, &before, "", "此配置当前无需更新。"},
      {"a model added", key, &grown, "", "", true},
      {"no catalog", key, nullptr, "", "暂时无法核对完整的模型清单，请稍后刷新重试。"},
      {"no chat models left", key, &empty, "", "此 Key 当前没有可用的对话模型。", true},
      {"a disabled key", disabled, &before, "这个 Key 当前不可用。", "这个 Key 当前不可用。"},
      {"a group that refuses the client", codexOnly, &before,
       "新分组不允许此智能体使用。请从密钥列表选择其他 Key。",
       "新分组不允许此智能体使用。请从密钥列表选择其他 Key。", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // RefusedUpdate answers only for refused keys, and it does so without any catalog.
    const std::optional<ConfigUpdate> refused = RefusedUpdate(c.key, tracked);
    EXPECT_EQ(refused ? refused->Reason : "", c.refused);
    const ConfigUpdate offered = OfferedUpdate(c.key, c.now, tracked);
    EXPECT_EQ(offered.Reason, c.reason);
    EXPECT_EQ(offered.HasChanges(), c.changes);
  }
}

}  // namespace
}  // namespace quorvex::agents
