/*
 * Table tests for TargetFor and ChooseCatalogs, run against real clients looked up with Find, so
 * each outcome follows that client's Info flags. Each TargetFor case checks either the refusal
 * text or the fields of the target that was made.
 */
#include "agents/import_target.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "agents/import_update.h"
#include "agents/list.h"

namespace quorvex::agents {
namespace {

TEST(TargetFor, ChecksThePickAgainstTheClientAndTheCatalogs) {
  const account::Key key{.ID = 5, .Key = "k", .Status = "active", .GroupID = 1, .GroupName = "g"};
  account::Key disabled = key;
  disabled.Status = "disabled";
  // Two main models and one desktop model. "b" has empty other fields and is still matched by its
  // id alone.
  const auto main = std::make_shared<const catalog::Catalog>(
      catalog::Catalog{.models = {{"a", "A", 10, false}, {"b", "", 0, false}}});
  const auto desktop =
      std::make_shared<const catalog::Catalog>(catalog::Catalog{.models = {{"d", "D", 10, false}}});
  const ChosenCatalogs both{
      .main = main, .desktop = desktop, .snapshot = SnapshotOf(key, main.get())};
  // Lacks the desktop list, so the Claude desktop case can be refused.
  const ChosenCatalogs noDesktop{.main = main, .snapshot = both.snapshot};
  struct Case {
    std::string name;
    std::string agent;
    // Cases hold references to the keys and catalog sets above, which outlive the vector.
    const account::Key& key;
    std::string model;
    const ChosenCatalogs& catalogs;
    // The error text; "" when the target is made.
    std::string refusal;
    // The target's model and the single model its snapshot records.
    std::string model_out;
    std::string single = "";
  };
  // "refused key" picks a listed model, so its message comes from the key check, which runs before
  // the catalog check. Workbuddy's "a" keeps the model and records it as the single model.
  const std::vector<Case> cases = {
      {"listed model", "claude-code", key, "b", both, "", "b"},
      {"unlisted model", "claude-code", key, "z", both, "Claude Code 所选模型不在此 Key 的清单中"},
      {"no model for a one-model client", "claude-code", key, "", both,
       "Claude Code 所选模型不在此 Key 的清单中"},
      {"all models", "workbuddy", key, "", both, "", ""},
      {"one of all models", "workbuddy", key, "a", both, "", "a", "a"},
      {"refused key", "claude-code", disabled, "a", both, "这个 Key 当前不可用。"},
      {"imports in its own window", "cherry-studio", key, "a", both,
       "请在客户端自己的导入窗口确认添加供应商。"},
      {"desktop ignores the model", "claude-desktop", key, "a", both, "", ""},
      {"desktop without its list", "claude-desktop", key, "a", noDesktop,
       "请先读取此 Key 的 Claude 桌面版模型清单。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AgentPtr agent = Find(c.agent);
    ASSERT_NE(agent, nullptr);
    // Every case passes update=true and version "1.0", so the checks below can see that both reach
    // the target unchanged.
    auto target = TargetFor(agent, c.key, {.Model = c.model, .Version = "1.0"}, c.catalogs,
                            /*update=*/true);
    EXPECT_EQ(core::ErrorText(target), c.refusal);
    if (!target) continue;
    EXPECT_EQ(target->Import.Model, c.model_out);
    EXPECT_EQ(target->Import.Key, "k");
    EXPECT_EQ(target->Import.Version, "1.0");
    EXPECT_TRUE(target->Update);
    const bool onDesktop = agent->Info().DesktopModels;
    // A desktop target must read the desktop list; every other client reads the main list.
    EXPECT_EQ(target->Import.Catalog, onDesktop ? desktop : main);
    ASSERT_TRUE(target->Snapshot);
    // The snapshot hash must come from the list the target reads.
    EXPECT_EQ(target->Snapshot->ModelsHash,
              SnapshotOf(key, onDesktop ? desktop.get() : main.get()).ModelsHash);
    EXPECT_EQ(target->Snapshot->SingleModel, c.single);
  }
}

TEST(ChooseCatalogs, ReadsTheListsTheChoiceNeeds) {
  struct Case {
    std::string name;
    std::string agent;
    std::string only;
    bool desktopTarget;
    bool main;
    bool desktop;
  };
  const std::vector<Case> cases = {
      {"a client of the main list", "claude-code", "", false, true, false},
      {"Claude desktop", "claude-desktop", "", true, false, true},
      {"any client", "", "", false, true, true},
      {"any client of a Codex-only key", "", "codex", false, true, false},
      {"Codex of a Codex-only key", "codex", "codex", false, true, false},
  };
  // Both Codex-only cases skip the desktop list: the codex client because it is not a desktop
  // client, the null target through the Only check.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AgentPtr agent = c.agent.empty() ? nullptr : Find(c.agent);
    // Of the key, ChooseCatalogs reads only Only here; every other field is left default.
    const CatalogChoice got = ChooseCatalogs(agent.get(), account::Key{.Only = c.only});
    EXPECT_EQ(got.desktopTarget, c.desktopTarget);
    EXPECT_EQ(got.needMain, c.main);
    EXPECT_EQ(got.needDesktop, c.desktop);
  }
}

}  // namespace
}  // namespace quorvex::agents
