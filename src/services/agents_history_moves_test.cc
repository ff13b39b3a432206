// Moving Codex conversations through the Agents service on every system: a plain and a
// compressed session and one of another provider, indexed in a real SQLite state database that
// is read back through SQLite itself (agents_history_test.cc reads a larger home back with the
// sqlite3 and zstd commands where they exist).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/path.h"
#include "history/fixture_test.h"
#include "history/preview.h"
#include "json/decode.h"
#include "json/encode.h"
#include "services/connect_testing.h"
#include "services/fixture_testing.h"

namespace quorvex::services {
namespace {

using history::testing::ThreadID;
using testing::ConnectBed;

class HistoryMoveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bed.env.Set("CODEX_HOME", core::Utf8(codex.home()));
    // The conversations were last written an hour before the fixture's time, which is now here.
    bed.bed.clock.Set(codex.clock.Now());
    history::testing::StateDB& db = codex.CreateState();
    const char* providers[] = {"openai", "openai", "azure"};
    for (int n = 0; n < 3; ++n) {
      const history::Rollout file =
          codex.AddSession(ThreadID(n), providers[n], {.compressed = n == 1, .body = 500});
      db.AddRow(ThreadID(n), providers[n], file.Path, "", codex.OldSeconds());
      paths.push_back(file.Path);
    }
    plain = testsupport::ReadFileOrDie(core::PathFromUtf8(paths[0]));
  }

  // The number the preview of a move (or its undo) offers, and its id.
  std::pair<std::int64_t, std::string> Preview(bool restore) {
    auto v = json::Decode(bed.Text("PreviewCodexHistory", restore ? "[true]" : "[false]"));
    EXPECT_TRUE(v && v->Find("id")) << bed.Text("PreviewCodexHistory", "[false]");
    if (!v || !v->Find("id")) return {};
    return {*v->Find("count")->Integer(), *v->Find("id")->Get<std::string>()};
  }
  std::string Apply(const std::string& id) {
    return bed.Text("ApplyCodexHistory", "[" + json::Quote(id) + "]");
  }
  std::string Providers() {
    std::string out;
    for (int n = 0; n < 3; ++n) out += (n ? " " : "") + codex.db().Provider(ThreadID(n));
    return out;
  }

  ConnectBed bed;
  history::testing::CodexHome codex;
  std::vector<std::string> paths;
  std::string plain;
};

TEST_F(HistoryMoveTest, MovesTheRelaysConversationsAndTheUndoGivesThemBack) {
  const auto [count, id] = Preview(false);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(Apply(id), "2");
  EXPECT_EQ(Providers(), "quorvex quorvex azure");
  EXPECT_TRUE(std::filesystem::is_directory(bed.bed.DataDir() /
                                            core::PathFromUtf8(history::detail::kLedgerFolder)))
      << "the ledger is kept in the machine's data directory";
  std::string moved = plain;
  moved.replace(moved.find(R"("model_provider":"openai")"), 25, R"("model_provider":"quorvex")");
  EXPECT_EQ(testsupport::ReadFileOrDie(core::PathFromUtf8(paths[0])), moved)
      << "only the provider token changed";

  const auto [undo, undoID] = Preview(true);
  EXPECT_EQ(undo, 2);
  EXPECT_EQ(Apply(undoID), "2");
  EXPECT_EQ(Providers(), "openai openai azure");
  EXPECT_EQ(testsupport::ReadFileOrDie(core::PathFromUtf8(paths[0])), plain);
  EXPECT_EQ(Preview(true).first, 0);
}

// The preview the page reads (the fixture its test mounts the dialog over) counts each kind: a
// full run, what is left beyond it, a conversation in use and one that cannot be read.
TEST_F(HistoryMoveTest, ThePreviewIsTheRecordThePageReads) {
  constexpr int kMore = 200;
  for (int n = 3; n < 3 + kMore; ++n) {
    const history::Rollout file = codex.AddSession(ThreadID(n), "openai", {.body = 100});
    codex.db().AddRow(ThreadID(n), "openai", file.Path, "", codex.OldSeconds());
  }
  // Updated in a year to come: in use whatever the time now.
  const std::string busy = ThreadID(3 + kMore);
  const history::Rollout active = codex.AddSession(busy, "openai");
  codex.db().AddRow(busy, "openai", active.Path, "", 4102444800);
  const std::string broken = ThreadID(4 + kMore);
  const history::Rollout malformed =
      codex.AddFile(codex.home() / "sessions/2025/01/02" /
                        core::PathFromUtf8(history::testing::RolloutFile(broken, false)),
                    "not a session\n");
  codex.db().AddRow(broken, "openai", malformed.Path, "", codex.OldSeconds());

  const std::string answer = bed.Text("PreviewCodexHistory", "[false]");
  const auto v = json::Decode(answer);
  ASSERT_TRUE(v && v->Find("id")) << answer;
  EXPECT_EQ(testing::Placed(answer, {{*v->Find("id")->Get<std::string>(), "HISTORY1"}}),
            testing::Fixture("agents/history_preview.json"));
}

}  // namespace
}  // namespace quorvex::services
