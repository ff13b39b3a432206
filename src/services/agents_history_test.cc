// Moving Codex conversations through the Agents service, over a Codex home of a few hundred
// session files (plain, compressed and malformed) and a real SQLite state database; what moved
// is read back with the sqlite3 command, the zstd command and the JSON reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "core/path.h"
#include "core/strings.h"
#include "history/fixture_test.h"
#include "json/decode.h"
#include "proc/proc.h"
#include "services/agents_testing.h"
#include "services/connect_testing.h"
#include "services/lifecycle.h"
#include "testsupport/setup.h"

namespace quorvex::services {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using history::testing::ThreadID;
using testing::ConnectBed;

// Both tools are looked up in the test tool folders; SetUp skips the whole fixture through
// MissingFromSetup when either file is absent, because Snapshot cannot read the index or
// compressed sessions without them.
const fs::path kSqlite = testing::ToolFolder("sqlite3") / "sqlite3";
const fs::path kZstd = testing::ToolFolder("zstd") / "zstd";

// With 300 threads, KindOf gives 30 of another provider, 16 malformed and 254 to move. That is
// more than one run of 200, so every move and undo below takes two runs: 200, then 54.
constexpr int kThreads = 300;

enum class Kind { kMoved, kOtherProvider, kMalformed };

// The other-provider test comes first, so 39 and 209 (9 mod 10 and also 5 mod 17) count as
// other-provider and not malformed. That leaves 16 malformed numbers below 300.
Kind KindOf(int n) {
  if (n % 10 == 9) return Kind::kOtherProvider;
  if (n % 17 == 5) return Kind::kMalformed;
  return Kind::kMoved;
}

// ThreadID's number back from the id.
Kind KindOfID(const std::string& id) { return KindOf(std::stoi(id.substr(id.rfind('-') + 1))); }

// The program's standard output, untrimmed.
std::string Output(const fs::path& program, std::vector<std::string> args) {
  // A failed command is recorded as a non-fatal expectation showing its standard error, and
  // whatever output it produced is still returned.
  const proc::Outcome out =
      proc::Command(core::Context::Background(), program.string(), std::move(args)).Run();
  EXPECT_TRUE(out.status) << out.err;
  return out.out;
}

class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here leaves the fixture empty, so no test body depends on rows that were never
    // made.
    if (!fs::exists(kSqlite) || !fs::exists(kZstd)) {
      return testsupport::MissingFromSetup("sqlite3 or zstd");
    }
    history::testing::StateDB& db = codex.CreateState();
    for (int n = 0; n < kThreads; ++n) {
      const std::string id = ThreadID(n);
      // Every third thread is compressed, malformed ones included, so both plain and compressed
      // files appear among the malformed ones.
      const bool compressed = n % 3 == 0;
      history::Rollout file;
      if (KindOf(n) == Kind::kMalformed) {
        const fs::path path = codex.home() / "sessions/2025/01/02" /
                              core::PathFromUtf8(history::testing::RolloutFile(id, compressed));
        // A malformed compressed file gets its own fixed bytes instead of the plain text, so it
        // keeps the .zst name but holds no valid session.
        file = codex.AddFile(path, compressed ? "\x28\xb5\x2f\xfd broken" : "not a session\n");
      } else {
        const char* provider = KindOf(n) == Kind::kOtherProvider ? "azure" : "openai";
        file = codex.AddSession(id, provider, {.compressed = compressed, .body = 2000});
      }
      // Malformed threads are indexed as openai even though their files have no readable header;
      // this is what makes them show up as skipped instead of moved.
      db.AddRow(id, KindOf(n) == Kind::kOtherProvider ? "azure" : "openai", file.Path, "",
                codex.OldSeconds());
      files[id] = file.Path;
    }
    // The baseline is taken straight from the files and the database through sqlite3 and zstd,
    // before the service is pointed at this home.
    before = Snapshot();
    bed.env.Set("CODEX_HOME", codex.home().string());
    // The conversations were last written an hour before the fixture's time, which is now here.
    bed.bed.clock.Set(codex.clock.Now());
  }

  // Per thread: the provider in the index, the provider in its file's header, and its content.
  struct Thread {
    std::string index, header, content;
    bool operator==(const Thread&) const = default;
  };
  std::map<std::string, Thread> Snapshot() {
    std::map<std::string, Thread> threads;
    const std::string rows =
        Output(kSqlite, {(codex.home() / "state_5.sqlite").string(),
                         "SELECT id, model_provider FROM threads ORDER BY id"});
    // sqlite3's default output is one "id|provider" line per row. The trailing empty line is
    // skipped.
    for (std::string_view row : core::Split(rows, '\n')) {
      if (row.empty()) continue;
      const auto bar = row.find('|');
      threads[std::string(row.substr(0, bar))].index = std::string(row.substr(bar + 1));
    }
    for (auto& [id, thread] : threads) {
      const std::string& path = files[id];
      const bool packed = path.ends_with(".zst");
      thread.content = testsupport::ReadFileOrDie(core::PathFromUtf8(path));
      // A damaged compressed file stands for itself: its bytes are compared.
      if (packed && KindOfID(id) != Kind::kMalformed)
        thread.content = Output(kZstd, {"-dcq", path});
      // The header is the first line. A malformed plain file fails to decode, which leaves header
      // empty; that keeps it out of the moved branch in the test below.
      auto header = json::Decode(thread.content.substr(0, thread.content.find('\n')));
      if (header && header->Find("payload") && header->Find("payload")->Find("model_provider")) {
        thread.header = *header->Find("payload")->Find("model_provider")->Get<std::string>();
      }
    }
    return threads;
  }
  struct Counts {
    std::string id;
    std::int64_t count = 0, active = 0, skipped = 0, remaining = 0;
  };
  Counts Preview(bool restore) {
    auto v = json::Decode(bed.Text("PreviewCodexHistory", restore ? "[true]" : "[false]"));
    EXPECT_TRUE(v && v->Find("id"));
    // A failed preview yields zero counts and an empty id, so the later expectations fail with
    // readable values instead of crashing.
    if (!v || !v->Find("id")) return {};
    return {*v->Find("id")->Get<std::string>(), *v->Find("count")->Integer(),
            *v->Find("active")->Integer(), *v->Find("skipped")->Integer(),
            *v->Find("remaining")->Integer()};
  }
  std::string Apply(const std::string& id) {
    return bed.Text("ApplyCodexHistory", "[\"" + id + "\"]");
  }

  ConnectBed bed;
  history::testing::CodexHome codex;
  std::map<std::string, std::string> files;
  std::map<std::string, Thread> before;
};

TEST_F(HistoryTest, MovesEveryEligibleConversationInRunsAndTheUndoGivesThemBack) {
  // For kThreads = 300 this gives eligible = 254 and malformed = 16.
  int eligible = 0, malformed = 0;
  for (int n = 0; n < kThreads; ++n) {
    eligible += KindOf(n) == Kind::kMoved;
    malformed += KindOf(n) == Kind::kMalformed;
  }
  // A run takes at most 200 threads, the lowest ids first.
  const Counts first = Preview(false);
  EXPECT_EQ(first.count, 200);
  EXPECT_EQ(first.active, 0);
  EXPECT_EQ(first.skipped, malformed);
  // 254 - 200 = 54 are left for the second run.
  EXPECT_EQ(first.remaining, eligible - 200);
  EXPECT_EQ(Apply(first.id), "200");
  // The preview id is consumed by the first successful apply.
  EXPECT_EQ(Apply(first.id), "error: stale") << "a preview is applied once";

  const Counts second = Preview(false);
  EXPECT_EQ(second.count, eligible - 200);
  EXPECT_EQ(second.remaining, 0);
  EXPECT_EQ(Apply(second.id), std::to_string(eligible - 200));

  const auto moved = Snapshot();
  for (const auto& [id, was] : before) {
    SCOPED_TRACE(id);
    const Thread& now = moved.at(id);
    // Only a thread whose index and header both said openai moves; other-provider and malformed
    // threads must come back byte for byte.
    if (was.index == "openai" && was.header == "openai") {
      std::string want = was.content;
      // 25 is the length of "model_provider":"openai"; the replacement is one character longer, so
      // only that token changes.
      want.replace(want.find(R"("model_provider":"openai")"), 25, R"("model_provider":"quorvex")");
      EXPECT_EQ(now, (Thread{"quorvex", "quorvex", want})) << "only the provider token changed";
    } else {
      EXPECT_EQ(now, was) << "a thread that is not moved is not touched";
    }
  }
  EXPECT_EQ(Preview(false).count, 0);

  // The undo: every moved thread goes back, byte for byte in its content.
  const Counts undo = Preview(true);
  // The restore runs mirror the move: 200 first, then the remaining 54, after which the snapshot
  // equals the baseline.
  EXPECT_EQ(undo.count, 200) << "a restore run has the same limit";
  EXPECT_EQ(Apply(undo.id), "200");
  const Counts rest = Preview(true);
  EXPECT_EQ(rest.count, eligible - 200);
  EXPECT_EQ(Apply(rest.id), std::to_string(eligible - 200));
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(Preview(true).count, 0);
}

TEST_F(HistoryTest, OnlyThePendingPreviewIsAppliedAndNotBesideAnotherOperation) {
  const Counts older = Preview(false);
  const Counts newer = Preview(true);
  // Only the most recent preview is pending; taking a restore preview invalidates the earlier move
  // preview.
  EXPECT_EQ(Apply(older.id), "error: stale") << "the newer preview replaced it";
  EXPECT_EQ(newer.count, 0) << "nothing was moved yet";

  const Counts migration = Preview(false);
  {
    // Holding the install lock makes Apply fail with the busy message. The hold is released at the
    // end of the block, so the same preview stays usable.
    auto hold = bed.agents->Lifecycle().TryLock(Operation::kInstall);
    ASSERT_TRUE(hold);
    EXPECT_EQ(Apply(migration.id), "error: 已有智能体操作正在执行，请稍后重试");
  }
  // A change since the preview consumes it.
  const std::string id0 = ThreadID(0);
  // Appending one byte to thread 0's file changes it after the preview. Apply then reports the
  // change and consumes the preview, which is why the next call gets "stale".
  testsupport::WriteFileOrDie(core::PathFromUtf8(files[id0]),
                              testsupport::ReadFileOrDie(core::PathFromUtf8(files[id0])) + "x");
  EXPECT_EQ(Apply(migration.id), "error: 会话或配置在预览后有变化，请重新预览");
  EXPECT_EQ(Apply(migration.id), "error: stale");
  // A number where a text is expected is rejected by the registry binding with the argument's
  // position, before Apply runs.
  EXPECT_EQ(bed.Text("ApplyCodexHistory", "[1]"),
            "error: " + CallName("Agents", "ApplyCodexHistory") + ": argument 1: want a text");
}

}  // namespace
}  // namespace quorvex::services
