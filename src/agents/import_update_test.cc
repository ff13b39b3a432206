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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detail::modelsHashText(c.models), c.text);
  }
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
  const account::Key key{.ID = 5, .Key = "k", .Status = "active", .GroupID = 1, .GroupName = "g"};
  const catalog::Catalog before{.models = {{"a", "A", 10, false}, {"gone", "", 0, false}}};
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
  account::Key moved = key;
  moved.GroupID = 2;
  moved.GroupName = "h";
  account::Key disabled = key;
  disabled.Status = "disabled";
  const catalog::Catalog grown{.models = {{"a", "A", 20, false}, {"b", "", 0, false}}};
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
    t.record.SingleModel = c.single;
    auto [update, incomplete] = ConfigDifference(c.key, c.now ? &*c.now : nullptr, t);
    EXPECT_EQ(incomplete, c.incomplete);
    EXPECT_EQ(update.HasChanges() ? *EncodeRecord(ConfigUpdateMembers(update)) : "", c.want);
  }
}

}  // namespace
}  // namespace quorvex::agents
