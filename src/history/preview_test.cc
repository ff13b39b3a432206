/*
 * Checks Prepare, the read-only preview of moving Codex threads between providers, against a fake
 * Codex home built by CodexHome. The tests cover where the state database and ledger are found,
 * which database and ledger problems stop a run, how each kind of thread is counted in a migration
 * and in a restore, and the per-run limits. PreviewTest wraps Prepare with the fixture's
 * facilities and writes ledgers as {"id":{"file":bool}}. ClassificationTest arranges one thread,
 * runs both directions on the same home, and compares each result with the expected Outcome from a
 * table.
 */
#include "history/preview.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/path.h"
#include "history/fixture_test.h"
#include "history/lock.h"
#include "platform/fake/fs.h"
#include "testsupport/lock_holder.h"

namespace quorvex::history {
namespace {

namespace fs = std::filesystem;
using testing::CodexHome;
using testing::kRelay;
using testing::RolloutFile;
using testing::SessionContent;
using testing::ThreadID;

class PreviewTest : public ::testing::Test {
 protected:
  // Passes the fixture's facilities, so the clock, the lock table, the environment and the folders
  // are the test's fakes, and times and held locks are under the test's control.
  core::Result<Preview> Run(bool restore) {
    return Prepare(core::Context::Background(), codex_.home(), kRelay, restore, codex_.sys());
  }

  // Derives the path from the canonical home, as Prepare does, so tests that hand Prepare a
  // relative or linked home still compare equal to this path.
  fs::path Ledger() {
    return detail::LedgerPath(codex_.dir / "data", fs::canonical(codex_.home()));
  }
  // Ledger members: id -> "file".
  void WriteLedger(const std::map<std::string, bool>& members) {
    // Builds the JSON by hand: every member after the first is preceded by a comma, detected by
    // the text being longer than the lone opening brace. The doubled braces are literal braces in
    // fmt, and fmt prints a bool as true or false. For example, {"a": true, "b": false} becomes
    // {"a":{"file":true},"b":{"file":false}}.
    std::string json = "{";
    for (const auto& [id, file] : members) {
      json += fmt::format("{}\"{}\":{{\"file\":{}}}", json.size() > 1 ? "," : "", id, file);
    }
    testsupport::WriteFileOrDie(Ledger(), json + "}");
  }

  CodexHome codex_;
};

// A restore looks only at ledger members, so an empty ledger counts nothing. This holds even with
// an openai session present and a state file that is no valid database, and the database path is
// still reported.
TEST_F(PreviewTest, ARestoreWithAnEmptyLedgerTouchesNothing) {
  testsupport::WriteFileOrDie(codex_.StatePath(), "not a database");
  codex_.AddSession(ThreadID(1), "openai");
  for (const char* ledger : {"", "{}"}) {
    SCOPED_TRACE(ledger);
    // The empty-string case writes no ledger file at all, so the missing-file path and an empty
    // object are both covered.
    if (*ledger) testsupport::WriteFileOrDie(Ledger(), ledger);
    auto preview = Run(true);
    ASSERT_TRUE(preview) << preview.error().Text();
    // Slicing to the Summary base compares only the four counts.
    EXPECT_EQ(static_cast<Summary&>(*preview), Summary{});
    EXPECT_TRUE(preview->items.empty());
    EXPECT_EQ(preview->state, fs::canonical(codex_.StatePath()));
  }
  // The database is located first, so a bad config.toml still fails.
  testsupport::WriteFileOrDie(codex_.home() / "config.toml", "sqlite_home = [");
  auto preview = Run(true);
  ASSERT_FALSE(preview);
  EXPECT_EQ(preview.error().Text(), "无法读取 Codex 的 config.toml，请先检查配置格式");
}

// StatePath chooses among entries named state_<N>.sqlite by the numeric value of N, not by text
// order.
TEST_F(PreviewTest, StatePathPicksTheHighestNumberedRegularFile) {
  struct Case {
    const char* name;
    std::vector<const char*> files;
    std::vector<const char*> folders;
    const char* want;  // "" for none
  };
  // In these cases, 10 beats 9 although "state_10" sorts first as text, and a folder is ignored.
  // On a tie between 5 and 05, the name that sorts first wins. A number too large to read is
  // passed over rather than failing the lookup, and near-miss names (a suffix, a capital letter,
  // no digits, another extension) match nothing.
  const Case cases[] = {
      {"numbers, not text order", {"state_9.sqlite", "state_10.sqlite"}, {}, "state_10.sqlite"},
      {"a folder named like a database", {"state_9.sqlite"}, {"state_11.sqlite"}, "state_9.sqlite"},
      {"equal numbers: first name", {"state_5.sqlite", "state_05.sqlite"}, {}, "state_05.sqlite"},
      {"a number too large",
       {"state_99999999999999999999.sqlite", "state_1.sqlite"},
       {},
       "state_1.sqlite"},
      {"other names",
       {"state_1.sqlite-wal", "State_2.sqlite", "state_.sqlite", "state_3.db"},
       {},
       ""},
      {"no entries", {}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    for (const char* f : c.files) testsupport::WriteFileOrDie(dir / f, "");
    for (const char* f : c.folders) fs::create_directories(dir / f);
    auto found = detail::StatePath(dir.path());
    ASSERT_TRUE(found) << found.error().Text();
    // An empty want means no database, which is reported as an empty path, not as an error.
    EXPECT_EQ(*found, *c.want ? dir / c.want : fs::path());
  }
  testsupport::TempDir dir;
  // A folder that does not exist is not an error either.
  EXPECT_EQ(detail::StatePath(dir / "missing").value(), fs::path());
}

// A symbolic link named like a database is not taken, even when its target is a regular file, so
// the only candidate here yields none.
TEST_F(PreviewTest, AStateFileThatIsALinkIsNone) {
  testsupport::TempDir dir;
  testsupport::WriteFileOrDie(dir / "elsewhere.sqlite", "");
  fs::create_symlink(dir / "elsewhere.sqlite", dir / "state_7.sqlite");
  EXPECT_EQ(detail::StatePath(dir.path()).value(), fs::path());
}

// The lookup order is sqlite_home in config.toml, then CODEX_SQLITE_HOME, then the home itself. An
// empty config value falls through to the variable, a relative value from either source is
// rejected, and a config that is not TOML or holds a non-string value gives the config error.
TEST_F(PreviewTest, TheStateFolderComesFromConfigThenEnvironmentThenHome) {
  const fs::path elsewhere = codex_.dir / "sqlite";
  const std::string elsewhereText = elsewhere.string();
  // The two databases carry different numbers (3 and 1) in different folders, so the path found
  // shows which folder was chosen.
  testsupport::WriteFileOrDie(elsewhere / "state_3.sqlite", "");
  testsupport::WriteFileOrDie(codex_.home() / "state_1.sqlite", "");
  const fs::path config = codex_.home() / "config.toml";
  struct Case {
    const char* name;
    std::string config;  // "" for none
    const char* variable;
    std::string want;  // the path found, or the error text
  };
  const std::string relative = "Codex 的 SQLite 目录须使用完整路径才能安全同步";
  const std::string badConfig = "无法读取 Codex 的 config.toml，请先检查配置格式";
  const Case cases[] = {
      {"the home", "", nullptr, (codex_.home() / "state_1.sqlite").string()},
      {"config", "model = \"x\"\nsqlite_home = '" + elsewhereText + "'\n", nullptr,
       (elsewhere / "state_3.sqlite").string()},
      {"environment", "", elsewhereText.c_str(), (elsewhere / "state_3.sqlite").string()},
      {"config before environment", "sqlite_home = '" + codex_.home().string() + "'",
       elsewhereText.c_str(), (codex_.home() / "state_1.sqlite").string()},
      {"empty config value", "sqlite_home = \"\"", elsewhereText.c_str(),
       (elsewhere / "state_3.sqlite").string()},
      {"relative config value", "sqlite_home = \"sqlite\"", nullptr, relative},
      {"relative environment", "", "sqlite", relative},
      {"not a string", "sqlite_home = 5", nullptr, badConfig},
      {"not TOML", "sqlite_home = ", nullptr, badConfig},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without a config file, so one case's config cannot leak into the next.
    fs::remove(config);
    if (!c.config.empty()) testsupport::WriteFileOrDie(config, c.config);
    if (c.variable)
      codex_.env.Set("CODEX_SQLITE_HOME", c.variable);
    else
      codex_.env.Unset("CODEX_SQLITE_HOME");
    auto found = detail::LookupState(codex_.home(), codex_.env);
    // A single string comparison covers both results: the path on success, the error text on
    // failure.
    EXPECT_EQ(found ? found->string() : found.error().Text(), c.want);
  }
}

// The working directory is put back before any assertion, because a failing ASSERT returns at once
// and would otherwise leave it changed for later tests.
TEST_F(PreviewTest, ARelativeHomeIsMadeAbsolute) {
  codex_.AddSession(ThreadID(1), "openai");
  const fs::path before = fs::current_path();
  fs::current_path(codex_.dir.path());
  auto preview =
      Prepare(core::Context::Background(), codex_.home().filename(), kRelay, false, codex_.sys());
  fs::current_path(before);
  ASSERT_TRUE(preview) << preview.error().Text();
  // Prepare must record the canonical absolute home, and the ledger path it derives must match the
  // one built from that home.
  EXPECT_EQ(preview->home, fs::canonical(codex_.home()));
  EXPECT_EQ(preview->ledger, Ledger());
  EXPECT_EQ(preview->Count, 1);
}

TEST_F(PreviewTest, AHomeReachedThroughALinkIsResolved) {
  // Reaching the home through a symbolic link must resolve to the real folder, giving the same
  // home and ledger as the real path.
  fs::create_directory_symlink(codex_.home(), codex_.dir / "link");
  codex_.AddSession(ThreadID(1), "openai");
  auto preview =
      Prepare(core::Context::Background(), codex_.dir / "link", kRelay, false, codex_.sys());
  ASSERT_TRUE(preview) << preview.error().Text();
  EXPECT_EQ(preview->home, fs::canonical(codex_.home()));
  EXPECT_EQ(preview->ledger, Ledger());
  EXPECT_EQ(preview->Count, 1);
  // When the last part of a path is missing, AbsoluteDir returns the path as given, link included,
  // instead of failing.
  EXPECT_EQ(detail::AbsoluteDir(codex_.dir / "link" / "missing").value(),
            codex_.dir / "link" / "missing")
      << "a missing part leaves the path unresolved";
}

TEST_F(PreviewTest, AHomeThatCannotBeMadeAbsoluteIsAnError) {
  platform::fake::FaultyFileSystem faulty;
  // Makes the file system's absolute-path operation fail. The expected error text names the
  // operation and the relative path, followed by the system message.
  faulty.Inject({.op = platform::fake::Op::kAbsolute, .kind = platform::FsErrorKind::kOther});
  platform::ScopedFileSystem scope(faulty);
  auto dir = detail::AbsoluteDir("relative");
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().Text(), "abs relative: Input/output error");
}

// Each case rebuilds the database and the ledger from nothing, so exactly one problem is present
// per case.
TEST_F(PreviewTest, DatabaseAndLedgerErrors) {
  struct Case {
    const char* name;
    std::string schema;  // SQL run on a fresh database; "" for the standard table
    std::string rows;
    std::string ledger;
    std::string want;
  };
  const std::string unknown = "无法识别当前 Codex 会话索引格式";
  // Either a missing threads table or a threads table without rollout_path counts as an unknown
  // index format. Two ids that differ only in letter case count as duplicates, matching the
  // lower-case Candidate.ID. A ledger that is not an object of {"file": bool} members, including
  // null, an array or a numeric file, cannot be loaded.
  const Case cases[] = {
      {"no threads table", "CREATE TABLE other (id TEXT)", "", "", unknown},
      {"no rollout_path", "CREATE TABLE threads (id TEXT, model_provider TEXT, updated_at INTEGER)",
       "", "", unknown},
      {"ids differing in case", "",
       fmt::format("INSERT INTO threads (id, rollout_path, created_at, updated_at, model_provider)"
                   " VALUES ('{}', '', 0, 0, 'openai'), ('{}', '', 0, 0, 'openai')",
                   "0000000a-0000-4000-8000-00000000000a", "0000000A-0000-4000-8000-00000000000A"),
       "", "Codex 会话索引存在重复编号"},
      {"ledger not an object", "", "", "[1]", "工具箱的会话同步记录无法读取"},
      {"ledger null", "", "", "null", "工具箱的会话同步记录无法读取"},
      {"ledger member of another shape", "", "", "{\"a\":{\"file\":1}}",
       "工具箱的会话同步记录无法读取"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The open state connection is closed before its file is removed, so the next case really
    // starts on a fresh database.
    codex_.CloseState();
    fs::remove(codex_.StatePath());
    fs::remove(Ledger());
    if (c.schema.empty()) {
      // "SELECT 1" is a harmless statement for the cases that insert no rows.
      codex_.CreateState().Exec(c.rows.empty() ? "SELECT 1" : c.rows);
    } else {
      // A database is built directly, and its standard threads table is then replaced by the
      // case's schema.
      testing::StateDB db(codex_.StatePath(), {});
      db.Exec("DROP TABLE threads");
      db.Exec(c.schema);
    }
    if (!c.ledger.empty()) testsupport::WriteFileOrDie(Ledger(), c.ledger);
    auto preview = Run(false);
    ASSERT_FALSE(preview);
    EXPECT_EQ(preview.error().Text(), c.want);
  }
}

// Where one thread ends up.
enum class Outcome { kChanged, kChangedNoFile, kPassedOver, kSkipped, kActive };

// arrange builds the one thread and may add it to the ledger map (id -> had a file). migrate and
// restore hold the outcome expected from each direction.
struct Classification {
  const char* name;
  std::function<void(CodexHome&, const std::string& id, std::map<std::string, bool>& ledger)>
      arrange;
  Outcome migrate;
  Outcome restore;  // kPassedOver also for "not examined"
};

// Lets gtest print a parameter by its name in failure messages and traces.
void PrintTo(const Classification& c, std::ostream* os) { *os << c.name; }

// Each outcome fixes the whole Summary. For the two changed outcomes, the single item's File path
// is empty exactly when the outcome is kChangedNoFile. kPassedOver requires all counts to be zero,
// meaning the thread is neither changed nor reported.
void ExpectOutcome(const Preview& p, Outcome want) {
  const Summary counts = p;
  switch (want) {
    case Outcome::kChanged:
    case Outcome::kChangedNoFile:
      EXPECT_EQ(counts, (Summary{.Count = 1}));
      ASSERT_EQ(p.items.size(), 1u);
      EXPECT_EQ(p.items[0].File.Path.empty(), want == Outcome::kChangedNoFile);
      break;
    case Outcome::kPassedOver:
      EXPECT_EQ(counts, Summary{});
      break;
    case Outcome::kSkipped:
      EXPECT_EQ(counts, (Summary{.Skipped = 1}));
      break;
    case Outcome::kActive:
      EXPECT_EQ(counts, (Summary{.Active = 1}));
      break;
  }
}

class ClassificationTest : public PreviewTest,
                           public ::testing::WithParamInterface<Classification> {};

// Both runs read the same arranged home and ledger. The ledger is written once, before either run.
TEST_P(ClassificationTest, Migration) {
  const std::string id = ThreadID(1);
  // Never empty, so that restores look; a name that is not a thread id is not examined.
  std::map<std::string, bool> ledger{{"not-a-thread", true}};
  codex_.CreateState();
  GetParam().arrange(codex_, id, ledger);
  WriteLedger(ledger);
  for (bool restore : {false, true}) {
    SCOPED_TRACE(restore ? "restore" : "migration");
    auto preview = Run(restore);
    ASSERT_TRUE(preview) << preview.error().Text();
    ExpectOutcome(*preview, restore ? GetParam().restore : GetParam().migrate);
  }
}

Rollout Session(CodexHome& c, const std::string& id, std::string_view provider) {
  return c.AddSession(id, provider);
}
// Rows get c.OldSeconds() as their update time, so by default a thread never falls in the
// 60-second activity window. mode fills the history mode, empty by default.
void Row(CodexHome& c, const std::string& id, std::string_view provider, const Rollout& file,
         std::string_view mode = "") {
  c.db().AddRow(id, provider, file.Path, mode, c.OldSeconds());
}

// An openai thread with its file, whose row Codex updated `ago` before the fake clock's time.
void UpdatedAgo(CodexHome& c, const std::string& id, std::chrono::seconds ago) {
  const Rollout r = Session(c, id, "openai");
  const auto at = c.clock.Now() - ago;
  // The row's update time is stored in whole seconds since the epoch.
  c.db().AddRow(id, "openai", r.Path, "",
                std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count());
}

// A compressed session file whose first line decodes while the rest cannot be read: its last
// byte cut off, or a stream without a declared size beyond the content limit.
Rollout Damaged(CodexHome& c, const std::string& id, std::string_view provider, bool oversized) {
  // The damaged file uses the compressed rollout name under sessions, where the preview looks for
  // session files.
  const fs::path path = c.home() / "sessions" / core::PathFromUtf8(RolloutFile(id, true));
  if (oversized) {
    // A valid session followed by (64 << 20) + 1 spaces, streamed without a declared size, so its
    // decoded content exceeds 64 MiB while the first line still reads.
    return c.AddFile(path, testing::ZstdStreamed(SessionContent(id, provider) +
                                                 std::string((64 << 20) + 1, ' ')));
  }
  const std::string whole = testing::Zstd(SessionContent(id, provider, 400 << 10), 1);
  // Drops the last byte of the compressed stream. Per the table below, the first line still
  // decodes but the whole file cannot be read.
  return c.AddFile(path, whole.substr(0, whole.size() - 1));
}

const Classification kClassifications[] = {
    {"openai row and file, in the ledger",
     [](CodexHome& c, const std::string& id, auto& ledger) {
       // A ledger value of true records that the thread had a session file when it was moved.
       Row(c, id, "openai", Session(c, id, "openai"));
       ledger[id] = true;
     },
     Outcome::kChanged, Outcome::kChanged},
    {"openai row and file, not in the ledger",
     [](CodexHome& c, const std::string& id, auto&) {
       Row(c, id, "openai", Session(c, id, "openai"));
     },
     Outcome::kChanged, Outcome::kPassedOver},
    {"relay row and file, in the ledger",
     [](CodexHome& c, const std::string& id, auto& ledger) {
       Row(c, id, kRelay, Session(c, id, kRelay));
       ledger[id] = true;
     },
     Outcome::kPassedOver, Outcome::kChanged},
    {"relay row, not in the ledger",
     [](CodexHome& c, const std::string& id, auto&) { Row(c, id, kRelay, Session(c, id, kRelay)); },
     Outcome::kPassedOver, Outcome::kPassedOver},
    {"row of another provider",
     [](CodexHome& c, const std::string& id, auto& ledger) {
       // A migration quietly passes over a thread of a third provider. A restore of a ledger
       // member in that state counts it as skipped.
       Row(c, id, "azure", Session(c, id, "azure"));
       ledger[id] = true;
     },
     Outcome::kPassedOver, Outcome::kSkipped},
    {"openai row, file of another provider",
     [](CodexHome& c, const std::string& id, auto& ledger) {
       // A row and a file that disagree on the provider are skipped in both directions.
       Row(c, id, "openai", Session(c, id, "azure"));
       ledger[id] = true;
     },
     Outcome::kSkipped, Outcome::kSkipped},
    {"no row, openai file, the ledger says it had a file",
     [](CodexHome& c, const std::string& id, auto& ledger) {
       Session(c, id, "openai");
       ledger[id] = true;
     },
     Outcome::kChanged, Outcome::kChanged},
    {"no row, openai file, the ledger says it had none",
     [](CodexHome& c, const std::string& id, auto& ledger) {
       // The ledger says the thread had no file, yet one now exists; a restore skips it.
       Session(c, id, "openai");
       ledger[id] = false;
     },
     Outcome::kChanged, Outcome::kSkipped},
    {"no row, file of another provider",
     [](CodexHome& c, const std::string& id, auto& ledger) {
       Session(c, id, "azure");
       ledger[id] = true;
     },
     Outcome::kPassedOver, Outcome::kSkipped},
    {"paginated openai row",
     [](CodexHome& c, const std::string& id, auto& ledger) {
       // A paginated row changes without its session file: even a file naming another provider
       // does not block it, and no file is listed for rewriting.
       Row(c, id, "openai", Session(c, id, "azure"), "paginated");
       ledger[id] = false;
     },
     Outcome::kChangedNoFile, Outcome::kChangedNoFile},
    {"paginated relay row, in the ledger",
     [](CodexHome& c, const std::string& id, auto& ledger) {
       Row(c, id, kRelay, Rollout{}, "paginated");
       ledger[id] = false;
     },
     Outcome::kPassedOver, Outcome::kChangedNoFile},
    {"legacy mode",
     [](CodexHome& c, const std::string& id, auto&) {
       // A legacy row migrates like a row without a mode. It is not in the ledger, so the restore
       // passes over it.
       Row(c, id, "openai", Session(c, id, "openai"), "legacy");
     },
     Outcome::kChanged, Outcome::kPassedOver},
    {"another history mode",
     [](CodexHome& c, const std::string& id, auto& ledger) {
       Row(c, id, "openai", Session(c, id, "openai"), "remote");
       ledger[id] = true;
     },
     Outcome::kSkipped, Outcome::kSkipped},
    {"no session file",
     [](CodexHome& c, const std::string& id, auto& ledger) {
       Row(c, id, "openai", Rollout{});
       ledger[id] = true;
     },
     Outcome::kSkipped, Outcome::kSkipped},
    {"two files of one id",
     [](CodexHome& c, const std::string& id, auto& ledger) {
       // The row records no file, and two files of the id exist, one of them compressed under
       // archived_sessions, so the thread is skipped.
       Row(c, id, "openai", Rollout{});
       Session(c, id, "openai");
       c.AddSession(id, "openai", {.compressed = true, .folder = "archived_sessions"});
       ledger[id] = true;
     },
     Outcome::kSkipped, Outcome::kSkipped},
    {"a file just over 64 MiB",
     [](CodexHome& c, const std::string& id, auto& ledger) {
       Rollout r = Session(c, id, "openai");
       // Resizing changes the file's modification time, so the times are reset to Old to keep the
       // thread outside the activity window. With the next case, this shows the 64 MiB limit is
       // inclusive: one byte over is skipped.
       fs::resize_file(core::PathFromUtf8(r.Path), (64 << 20) + 1);
       (void)platform::Fs().SetTimes(core::PathFromUtf8(r.Path), c.Old(), c.Old());
       ledger[id] = true;
     },
     Outcome::kSkipped, Outcome::kSkipped},
    {"a file of exactly 64 MiB",
     [](CodexHome& c, const std::string& id, auto& ledger) {
       Rollout r = Session(c, id, "openai");
       fs::resize_file(core::PathFromUtf8(r.Path), 64 << 20);
       (void)platform::Fs().SetTimes(core::PathFromUtf8(r.Path), c.Old(), c.Old());
       ledger[id] = true;
     },
     Outcome::kChanged, Outcome::kChanged},
    {"the row records another file",
     [](CodexHome& c, const std::string& id, auto& ledger) {
       Session(c, id, "openai");
       // The row records a path other than the session file actually found, so the thread is
       // skipped.
       Row(c, id, "openai", Rollout{.Path = (c.home() / "sessions" / "other.jsonl").string()});
       ledger[id] = true;
     },
     Outcome::kSkipped, Outcome::kSkipped},
    {"the row records the file before compression",
     [](CodexHome& c, const std::string& id, auto& ledger) {
       Rollout r = c.AddSession(id, "openai", {.compressed = true});
       // Cutting the last four characters from the compressed file's path makes the row record the
       // uncompressed name. MatchesRollout must still accept the compressed file that was found.
       Row(c, id, "openai", Rollout{.Path = r.Path.substr(0, r.Path.size() - 4)});
       ledger[id] = true;
     },
     Outcome::kChanged, Outcome::kChanged},
    // What the apply must read decides: a file it need not rewrite may be damaged.
    {"an openai file cut off after its first line",
     [](CodexHome& c, const std::string& id, auto& ledger) {
       Row(c, id, "openai", Damaged(c, id, "openai", false));
       ledger[id] = true;
     },
     Outcome::kSkipped, Outcome::kChanged},
    {"a relay file cut off after its first line, in the ledger",
     [](CodexHome& c, const std::string& id, auto& ledger) {
       // A restore must rewrite the relay file, so a damaged one is skipped there.
       Row(c, id, kRelay, Damaged(c, id, kRelay, false));
       ledger[id] = true;
     },
     Outcome::kPassedOver, Outcome::kSkipped},
    {"a streamed file over 64 MiB of content",
     [](CodexHome& c, const std::string& id, auto& ledger) {
       Row(c, id, "openai", Damaged(c, id, "openai", true));
       ledger[id] = true;
     },
     Outcome::kSkipped, Outcome::kChanged},
    {"an unreadable header",
     [](CodexHome& c, const std::string& id, auto& ledger) {
       // The only file has a first line that is not JSON and there is no row, so the thread is
       // skipped in both runs.
       c.AddFile(c.home() / "sessions" / core::PathFromUtf8(RolloutFile(id, false)), "not json\n");
       ledger[id] = true;
     },
     Outcome::kSkipped, Outcome::kSkipped},
    {"updated 30 seconds ago",
     [](CodexHome& c, const std::string& id, auto& ledger) {
       // Thirty seconds falls inside the 60-second window, so the thread is active. Sixty-one
       // seconds in the next case falls outside it.
       UpdatedAgo(c, id, std::chrono::seconds(30));
       ledger[id] = true;
     },
     Outcome::kActive, Outcome::kActive},
    {"updated 61 seconds ago",
     [](CodexHome& c, const std::string& id, auto& ledger) {
       UpdatedAgo(c, id, std::chrono::seconds(61));
       ledger[id] = true;
     },
     Outcome::kChanged, Outcome::kChanged},
    {"file modified 30 seconds ago, also for a paginated row",
     [](CodexHome& c, const std::string& id, auto& ledger) {
       Rollout r = Session(c, id, "openai");
       Row(c, id, "openai", r, "paginated");
       // A recently modified file makes the thread active even when its paginated row needs no
       // file rewrite.
       const core::TimePoint recent = c.clock.Now() - std::chrono::seconds(30);
       (void)platform::Fs().SetTimes(core::PathFromUtf8(r.Path), recent, recent);
       ledger[id] = true;
     },
     Outcome::kActive, Outcome::kActive},
    {"writer lock held",
     [](CodexHome& c, const std::string& id, auto& ledger) {
       Row(c, id, "openai", Session(c, id, "openai"));
       // Marks the writer lock as held elsewhere in the fake lock table and creates the lock file,
       // so the preview finds a lock in use.
       c.locks.HoldElsewhere(c.home() / "thread-writer-locks" / core::PathFromUtf8(id + ".lock"));
       testsupport::WriteFileOrDie(
           c.home() / "thread-writer-locks" / core::PathFromUtf8(id + ".lock"), "");
       ledger[id] = true;
     },
     Outcome::kActive, Outcome::kActive},
};

INSTANTIATE_TEST_SUITE_P(Threads, ClassificationTest, ::testing::ValuesIn(kClassifications),
                         [](const auto& info) {
                           std::string name;
                           // gtest parameter names allow only letters, digits and underscores, so
                           // every other character becomes '_'. The cast keeps isalnum defined for
                           // bytes above 127.
                           for (const char ch : std::string(info.param.name)) {
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           }
                           return name;
                         });

// The writer lock is held through a LockHolder on the real lock file instead of the fake table's
// HoldElsewhere, and the migration still counts the thread as active.
TEST_F(PreviewTest, ARealWriterLockMakesAThreadActive) {
  const Rollout r = codex_.AddSession(ThreadID(1), "openai");
  const fs::path lock =
      codex_.home() / "thread-writer-locks" / core::PathFromUtf8(ThreadID(1) + ".lock");
  fs::create_directories(lock.parent_path());
  testsupport::LockHolder codex(lock);
  auto preview = Run(false);
  ASSERT_TRUE(preview);
  EXPECT_EQ(static_cast<Summary&>(*preview), (Summary{.Active = 1}));
}

// Without an updated_at_ms column, updated_at may hold seconds or milliseconds. Rows 1 and 2 lie
// long ago and change; rows 3 and 4 lie 10 seconds back and are active, whichever unit they use.
TEST_F(PreviewTest, MillisecondUpdateTimesWithoutTheirOwnColumn) {
  codex_.CreateState({.updatedAtMs = false});
  const auto ms = [](core::TimePoint t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  };
  struct Row {
    int n;
    std::int64_t updated;
  };
  const Row rows[] = {
      {1, ms(codex_.Old()) / 1000},                                  // seconds, long ago
      {2, ms(codex_.Old())},                                         // milliseconds, long ago
      {3, ms(codex_.clock.Now() - std::chrono::seconds(10))},        // milliseconds, just now
      {4, ms(codex_.clock.Now() - std::chrono::seconds(10)) / 1000}  // seconds, just now
  };
  for (const Row& row : rows) {
    const Rollout r = codex_.AddSession(ThreadID(row.n), "openai");
    codex_.db().Exec(fmt::format(
        "INSERT INTO threads (id, rollout_path, created_at, updated_at, model_provider) "
        "VALUES ('{}', '{}', 0, {}, 'openai')",
        ThreadID(row.n), r.Path, row.updated));
  }
  auto preview = Run(false);
  ASSERT_TRUE(preview) << preview.error().Text();
  EXPECT_EQ(static_cast<Summary&>(*preview), (Summary{.Count = 2, .Active = 2}));
  ASSERT_EQ(preview->items.size(), 2u);
  // Items ascend by id, so items[0] is thread 1. Its value was stored in seconds and reads back
  // times 1000, so sub-second parts are lost. For example, 1,000,500 ms stored as 1000 s reads
  // back as 1,000,000.
  EXPECT_EQ(preview->items[0].Row.Updated, ms(codex_.Old()) / 1000 * 1000);
  EXPECT_EQ(preview->items[1].Row.Updated, ms(codex_.Old()));
  EXPECT_EQ(preview->items[0].Row.Mode, "") << "no history_mode column reads as empty";
}

// Without a state database only session files count: the openai file changes, while the relay file
// and the compressed third-provider file are passed over. The candidate has no RowID and an empty
// Thread.
TEST_F(PreviewTest, WithoutADatabaseTheSessionFilesDecide) {
  const Rollout openai = codex_.AddSession(ThreadID(1), "openai");
  codex_.AddSession(ThreadID(2), kRelay);
  codex_.AddSession(ThreadID(3), "azure", {.compressed = true});
  auto preview = Run(false);
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->state, fs::path());
  EXPECT_EQ(static_cast<Summary&>(*preview), (Summary{.Count = 1}));
  ASSERT_EQ(preview->items.size(), 1u);
  const Candidate& got = preview->items[0];
  EXPECT_EQ(got.ID, ThreadID(1));
  EXPECT_EQ(got.RowID, "");
  EXPECT_EQ(got.Row, Thread{});
  EXPECT_EQ(got.File, openai);
  EXPECT_EQ(got.FileProvider, "openai");
}

TEST_F(PreviewTest, PerRunLimits) {
  for (int n = 1; n <= 250; ++n) codex_.AddSession(ThreadID(n), "openai", {.body = 100});
  auto preview = Run(false);
  ASSERT_TRUE(preview);
  // With 250 small threads, the 200-thread cap stops the list and the other 50 are remaining.
  // Because items ascend by id, the last one listed is thread 200.
  EXPECT_EQ(static_cast<Summary&>(*preview), (Summary{.Count = 200, .Remaining = 50}));
  EXPECT_EQ(preview->items.back().ID, ThreadID(200));

  fs::remove_all(codex_.home() / "sessions");
  int n = 0;
  // These sizes test the 96 MiB byte cap. Thread 1 takes 40 MiB; thread 2 would make 100 MiB and
  // is left as remaining. Thread 3 still fits, making 50 MiB, so one oversize thread does not stop
  // smaller ones after it.
  for (std::int64_t mib : {40, 60, 10}) {
    Rollout r = codex_.AddSession(ThreadID(++n), "openai");
    fs::resize_file(core::PathFromUtf8(r.Path), mib << 20);
    (void)platform::Fs().SetTimes(core::PathFromUtf8(r.Path), codex_.Old(), codex_.Old());
  }
  preview = Run(false);
  ASSERT_TRUE(preview);
  EXPECT_EQ(static_cast<Summary&>(*preview), (Summary{.Count = 2, .Remaining = 1}));
  ASSERT_EQ(preview->items.size(), 2u);
  EXPECT_EQ(preview->items[0].ID, ThreadID(1));
  EXPECT_EQ(preview->items[1].ID, ThreadID(3));
}

// A context cancelled before Prepare starts makes it fail with ErrCanceled instead of returning a
// preview.
TEST_F(PreviewTest, ACancelledContextEndsTheRun) {
  codex_.AddSession(ThreadID(1), "openai");
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  cancel();
  auto preview = Prepare(ctx, codex_.home(), kRelay, false, codex_.sys());
  ASSERT_FALSE(preview);
  EXPECT_TRUE(preview.error().Is(core::ErrCanceled));
}

}  // namespace
}  // namespace quorvex::history
