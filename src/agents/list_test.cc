/*
 * Pins the table that All builds: the ids in their order, each adapter's serialised identity, its
 * optional capabilities, Find's exact-id match, Allowed's group rule, and how Cline binds a backup
 * store. The tests that need one build a backup::Store over NoKeys. Most expectations are indexed
 * by position, so they follow the table's order.
 */
#include "agents/list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "agents/buddy.h"
#include "agents/cline.h"
#include "agents/manager_testing.h"
#include "agents/records_json.h"
#include "backup/store.h"

namespace quorvex::agents {
namespace {

using ::testing::ElementsAre;

// Load reports that no key is stored and Save accepts and drops anything, so a Store can be built
// without a real key store.
class NoKeys final : public backup::KeyStore {
 public:
  core::Result<std::optional<std::string>> Load() override { return std::nullopt; }
  core::Status Save(std::string_view) override { return core::Ok(); }
};

// The ids are kept in list order, so ElementsAre checks the order as well as the members.
std::vector<std::string> Ids(const std::vector<AgentPtr>& agents) {
  std::vector<std::string> ids;
  for (const AgentPtr& a : agents) ids.push_back(a->Info().ID);
  return ids;
}

TEST(AllTest, ListsTheThirteenClientsInTheirFixedOrder) {
  EXPECT_THAT(Ids(All()), ElementsAre("codex", "claude-code", "opencode", "pi", "grok", "hermes",
                                      "openclaw", "workbuddy", "codebuddy", "claude-desktop",
                                      "deepseek-desktop", "cline", "cherry-studio"));
  // EXPECT_NE compares the shared pointers themselves, so this passes only when two calls give
  // distinct objects.
  EXPECT_NE(All()[0], All()[0]) << "every call makes new adapters";
}

// Each expected record is compared as exact text, so the order of members and the absence of false
// or empty members such as downloadOnly, downloads and importInApp are checked too.
TEST(InfoTest, SerialisesEveryClientsIdentity) {
  // A client shows only the download pages whose address is known for certain; a download-only
  // client without one has no "downloads" at all, so no empty menu is offered.
  const std::vector<std::string> want = {
      R"({"id":"codex","name":"Codex / ChatGPT 桌面版","client":"codex","removeProvider":false})",
      R"({"id":"claude-code","name":"Claude Code","client":"claude","removeProvider":false})",
      R"({"id":"opencode","name":"OpenCode","client":"","removeProvider":true})",
      R"({"id":"pi","name":"Pi","client":"","removeProvider":true})",
      R"({"id":"grok","name":"Grok Build","client":"","removeProvider":true})",
      R"({"id":"hermes","name":"Hermes Agent","client":"","removeProvider":true})",
      R"({"id":"openclaw","name":"OpenClaw","client":"","removeProvider":true})",
      R"({"id":"workbuddy","name":"WorkBuddy","client":"","removeProvider":true,)"
      R"("downloadOnly":true})",
      R"({"id":"codebuddy","name":"CodeBuddy","client":"","removeProvider":true})",
      R"({"id":"claude-desktop","name":"Claude 桌面版","client":"claude","removeProvider":false,)"
      R"("downloads":[{"label":"官方安装包","url":"https://claude.ai/download"}]})",
      R"({"id":"deepseek-desktop","name":"DeepSeek Harness 桌面版","client":"",)"
      R"("removeProvider":true,"downloadOnly":true})",
      R"({"id":"cline","name":"Cline","client":"","removeProvider":true})",
      R"({"id":"cherry-studio","name":"Cherry Studio","client":"","removeProvider":false,)"
      R"("downloads":[{"label":"桌面版",)"
      R"("url":"https://github.com/CherryHQ/cherry-studio/releases/latest"}],)"
      R"("downloadOnly":true,"importInApp":true})",
  };
  const auto agents = All();
  ASSERT_EQ(agents.size(), want.size());
  for (std::size_t i = 0; i < agents.size(); ++i) {
    // value_or("") turns a failed encoding into a plain mismatch against the expected text instead
    // of an access to an empty result.
    EXPECT_EQ(EncodeRecord(InfoMembers(agents[i]->Info())).value_or(""), want[i]);
    // Info() must give equal values when it is called twice on the same adapter.
    EXPECT_EQ(agents[i]->Info(), agents[i]->Info());
  }
}

TEST(AllTest, GivesEachAdapterItsOptionalCapabilities) {
  struct Want {
    bool managed;
    bool summary;
    bool backups;
  };
  // The rows follow the table order: want[i] describes agents[i].
  const std::vector<Want> want = {
      {false, false, false},  // codex
      {true, false, false},   // claude-code
      {true, false, false},   // opencode
      {true, false, false},   // pi
      {true, true, false},    // grok
      {true, true, false},    // hermes
      {true, true, false},    // openclaw
      {true, true, false},    // workbuddy
      {true, true, false},    // codebuddy
      {true, true, false},    // claude-desktop
      {true, true, false},    // deepseek-desktop
      {true, true, true},     // cline
      {false, false, false},  // cherry-studio
  };
  NoKeys keys;
  auto store = std::make_shared<backup::Store>("/nowhere/backups", keys);
  const auto agents = All();
  for (std::size_t i = 0; i < agents.size(); ++i) {
    const Agent& a = *agents[i];
    SCOPED_TRACE(a.Info().ID);
    // An ownership file that cannot be located here still counts as one.
    auto managed = a.managedSettingsPath();
    // Managed counts when managedSettingsPath is an error or a non-empty path; only a successful
    // empty path means the adapter keeps no ownership file.
    EXPECT_EQ(!managed || !managed->empty(), want[i].managed);
    EXPECT_EQ(a.credentialConfigSummary(), want[i].summary);
    // withBackupStore returns null for an adapter that takes no store; among these rows only
    // Cline's returns a bound adapter.
    EXPECT_EQ(a.withBackupStore(store) != nullptr, want[i].backups);
  }
}

TEST(FindTest, FindsByExactId) {
  EXPECT_EQ(Find("codex")->Info().ID, "codex");
  EXPECT_EQ(Find("cherry-studio")->Info().ID, "cherry-studio");
  // The case differs, the group name "claude" is no adapter's id, and the empty string matches
  // none, so each of these gives null.
  EXPECT_EQ(Find("Codex"), nullptr);
  EXPECT_EQ(Find("claude"), nullptr);
  EXPECT_EQ(Find(""), nullptr);

  auto work = std::dynamic_pointer_cast<const Buddy>(Find("workbuddy"));
  auto code = std::dynamic_pointer_cast<const Buddy>(Find("codebuddy"));
  ASSERT_TRUE(work && code);
  EXPECT_EQ(work->id, "workbuddy");
  EXPECT_EQ(code->id, "codebuddy");
  // Both Buddy adapters come from All with the same Home, the user's own location.
  EXPECT_EQ(work->Home, code->Home);
}

TEST(AllowedTest, ARestrictedKeyServesOnlyItsGroup) {
  struct Case {
    std::string only;
    std::vector<std::string> allowed;
  };
  // The empty restriction admits every adapter; "claude" admits the two adapters whose Client is
  // "claude"; "Claude" shows the match is case-sensitive; an unknown group admits none.
  const std::vector<Case> cases = {
      {"",
       {"codex", "claude-code", "opencode", "pi", "grok", "hermes", "openclaw", "workbuddy",
        "codebuddy", "claude-desktop", "deepseek-desktop", "cline", "cherry-studio"}},
      {"codex", {"codex"}},
      {"claude", {"claude-code", "claude-desktop"}},
      {"Claude", {}},
      {"gemini", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const AgentPtr& a : All()) {
      if (Allowed(*a, c.only)) got.push_back(a->Info().ID);
    }
    // got is filled in All order, so each allowed list must be written in table order.
    EXPECT_EQ(got, c.allowed) << c.only;
  }
}

TEST(ListClineTest, BindsABackupStoreToACopy) {
  NoKeys keys;
  auto store = std::make_shared<backup::Store>("/nowhere/backups", keys);
  auto cline = std::make_shared<Cline>();
  cline->Home = "/test/root";
  // The result is a new Cline: it keeps Home and carries the store, while the adapter it was made
  // from is left without one.
  auto bound = std::dynamic_pointer_cast<const Cline>(cline->withBackupStore(store));
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(bound->Home, "/test/root");
  EXPECT_EQ(bound->backups, store);
  EXPECT_EQ(cline->backups, nullptr);
}

}  // namespace
}  // namespace quorvex::agents
