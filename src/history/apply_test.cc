#include "history/apply.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zstd.h>

#include <fstream>

#include "core/path.h"
#include "core/strings.h"
#include "history/fixture_test.h"
#include "history/lock.h"
#include "platform/fake/credentials.h"
#include "platform/fake/fs.h"
#include "platform/fs.h"
#include "secret/secret.h"
#include "testsupport/lock_holder.h"

namespace quorvex::history {
namespace {

namespace fs = std::filesystem;
using platform::fake::Op;
using testing::CodexHome;
using testing::kRelay;
using testing::ThreadID;

std::string Plain(const Rollout& r) {
  std::string data = testsupport::ReadFileOrDie(core::PathFromUtf8(r.Path));
  if (!r.Compressed()) return data;
  std::string out(ZSTD_getFrameContentSize(data.data(), data.size()), '\0');
  EXPECT_EQ(ZSTD_decompress(out.data(), out.size(), data.data(), data.size()), out.size());
  return out;
}

std::int64_t ModTime(const std::string& path) {
  return CodexHome::Seen(core::PathFromUtf8(path)).Time;
}

class ApplyTest : public ::testing::Test {
 protected:
  ApplyTest() {
    db_ = &codex_.CreateState();
    // Plain and compressed files with rows, a paginated row without a file, a file without a
    // row: the four ways a thread is kept.
    plain_ = codex_.AddSession(ThreadID(1), "openai", {.body = 5000});
    db_->AddRow(ThreadID(1), "openai", plain_.Path, "", codex_.OldSeconds());
    packed_ = codex_.AddSession(ThreadID(2), "openai", {.compressed = true, .body = 5000});
    db_->AddRow(ThreadID(2), "openai", packed_.Path, "legacy", codex_.OldSeconds());
    db_->AddRow(ThreadID(3), "openai", "", "paginated", codex_.OldSeconds());
    loose_ = codex_.AddSession(ThreadID(4), "openai", {.folder = "archived_sessions"});
    for (const Rollout* r : {&plain_, &packed_, &loose_}) {
      original_[r->Path] = Plain(*r);
      disk_[r->Path] = testsupport::ReadFileOrDie(core::PathFromUtf8(r->Path));
    }
  }

  core::Result<Preview> Prepare(bool restore) {
    return history::Prepare(core::Context::Background(), codex_.home(), kRelay, restore,
                            codex_.sys());
  }
  core::Result<int> Apply(const Preview& p) {
    return p.Apply(core::Context::Background(), codex_.home(), store_, codex_.sys());
  }
  Preview MustPrepare(bool restore) {
    auto p = Prepare(restore);
    EXPECT_TRUE(p) << p.error().Text();
    return p ? *p : Preview{};
  }

  std::string Ledger() {
    const fs::path path = MustPrepare(false).ledger;
    return fs::exists(path) ? testsupport::ReadFileOrDie(path) : "";
  }
  std::vector<backup::Entry> Backups() {
    auto entries = store_.List(kBackupOwner);
    return entries ? *entries : std::vector<backup::Entry>{};
  }
  // Every thread still as it was before any run.
  void ExpectUntouched() {
    for (const Rollout* r : {&plain_, &packed_, &loose_}) {
      SCOPED_TRACE(r->Path);
      EXPECT_EQ(testsupport::ReadFileOrDie(core::PathFromUtf8(r->Path)).size(),
                static_cast<std::size_t>(r->Size));
      EXPECT_EQ(Plain(*r), original_[r->Path]);
      EXPECT_EQ(ModTime(r->Path), r->Time);
    }
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(db_->Provider(ThreadID(n)), "openai");
  }
  std::vector<std::string> LockFiles() {
    std::vector<std::string> names;
    const fs::path folder = codex_.home() / "thread-writer-locks";
    if (!fs::exists(folder)) return names;
    for (const auto& e : fs::directory_iterator(folder))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  CodexHome codex_;
  testing::StateDB* db_ = nullptr;
  Rollout plain_, packed_, loose_;
  std::map<std::string, std::string> original_;  // plain content
  std::map<std::string, std::string> disk_;      // bytes on disk
  platform::fake::FakeCredentials credentials_;
  secret::BackupKeyStore keys_{credentials_};
  backup::Store store_{codex_.dir / "data" / "backups", keys_};
};

TEST_F(ApplyTest, AMigrationAndItsRestoreGiveBackTheOriginalThreads) {
  const Preview migration = MustPrepare(false);
  ASSERT_EQ(migration.Count, 4);
  auto moved = Apply(migration);
  ASSERT_TRUE(moved) << moved.error().Text();
  EXPECT_EQ(*moved, 4);

  for (int n = 1; n <= 3; ++n) EXPECT_EQ(db_->Provider(ThreadID(n)), kRelay);
  for (const Rollout* r : {&plain_, &packed_, &loose_}) {
    SCOPED_TRACE(r->Path);
    std::string want = original_[r->Path];
    want.replace(want.find(R"("model_provider":"openai")"), 25, R"("model_provider":"quorvex")");
    EXPECT_EQ(Plain(*r), want) << "only the provider token changed";
    EXPECT_EQ(ModTime(r->Path), r->Time) << "the modification time is kept";
  }
  EXPECT_EQ(Ledger(), fmt::format(R"({{"{}":{{"file":true}},"{}":{{"file":true}},)"
                                  R"("{}":{{"file":false}},"{}":{{"file":true}}}})",
                                  ThreadID(1), ThreadID(2), ThreadID(3), ThreadID(4)));
  EXPECT_EQ(LockFiles(), std::vector<std::string>{".coordination.lock"});

  const auto entries = Backups();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Reason, kReasonMigrate);
  auto entry = store_.Load(kBackupOwner, entries[0].ID);
  ASSERT_TRUE(entry) << entry.error().Text();
  ASSERT_EQ(entry->Files.size(), 4u);
  EXPECT_EQ(entry->Files[0].Path, migration.ledger.string());
  EXPECT_TRUE(entry->Files[0].Internal);
  EXPECT_EQ(entry->Files[0].Data, detail::CandidatesJSON(migration.items));
  EXPECT_EQ(entry->Files[1].Path, plain_.Path);
  EXPECT_EQ(entry->Files[1].Data, original_[plain_.Path]);
  EXPECT_EQ(entry->Files[2].Data, disk_[packed_.Path]) << "the compressed bytes";
  EXPECT_EQ(entry->Files[3].Path, loose_.Path);

  // Back: the same threads move to "openai" again and leave the ledger.
  codex_.clock.Advance(std::chrono::minutes(5));
  const Preview restore = MustPrepare(true);
  ASSERT_EQ(restore.Count, 4);
  auto back = Apply(restore);
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(*back, 4);
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(db_->Provider(ThreadID(n)), "openai");
  EXPECT_EQ(testsupport::ReadFileOrDie(core::PathFromUtf8(plain_.Path)), original_[plain_.Path]);
  EXPECT_EQ(Plain(packed_), original_[packed_.Path]);
  EXPECT_EQ(Plain(loose_), original_[loose_.Path]);
  EXPECT_EQ(Ledger(), "{}");
  ASSERT_EQ(Backups().size(), 2u);
  EXPECT_EQ(Backups()[0].Reason, kReasonRestore);
}

TEST_F(ApplyTest, AnEmptyRunTouchesNothing) {
  Preview empty = MustPrepare(true);
  ASSERT_EQ(empty.Count, 0);
  auto applied = Apply(empty);
  ASSERT_TRUE(applied);
  EXPECT_EQ(*applied, 0);
  EXPECT_FALSE(fs::exists(empty.ledger.parent_path()));
  EXPECT_FALSE(fs::exists(codex_.home() / "thread-writer-locks"));
}

TEST_F(ApplyTest, ARunWhoseThreadsChangedSincePreviewIsRefused) {
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"row provider changed by hand",
       [&] {
         db_->Exec("UPDATE threads SET model_provider = 'azure' WHERE id = '" + ThreadID(3) + "'");
       }},
      {"Codex wrote a thread",
       [&] {
         db_->Exec(fmt::format(
             "UPDATE threads SET updated_at = {0}, updated_at_ms = {0}000 WHERE id = '{1}'",
             std::chrono::duration_cast<std::chrono::seconds>(codex_.clock.Now().time_since_epoch())
                 .count(),
             ThreadID(1)));
       }},
      {"a new thread", [&] { codex_.AddSession(ThreadID(5), "openai"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Preview preview = MustPrepare(false);
    c.change();
    auto applied = Apply(preview);
    ASSERT_FALSE(applied);
    EXPECT_TRUE(applied.error().Is(ErrChanged)) << applied.error().Text();
    EXPECT_TRUE(Backups().empty());
    EXPECT_EQ(Ledger(), "");
    EXPECT_TRUE(LockFiles().empty()) << "nothing locked beyond the ledger lock";
    db_->Exec("UPDATE threads SET model_provider = 'openai', updated_at = " +
              std::to_string(codex_.OldSeconds()) +
              ", updated_at_ms = " + std::to_string(codex_.OldSeconds() * 1000));
    fs::remove_all(codex_.home() / "sessions" / "2025" / "01" / "02" /
                   core::PathFromUtf8(testing::RolloutFile(ThreadID(5), false)));
  }
  // The ledger lock is free again: a fresh run goes through.
  auto applied = Apply(MustPrepare(false));
  EXPECT_TRUE(applied) << applied.error().Text();
}

TEST_F(ApplyTest, LocksHeldElsewhereStopTheRunBeforeAnyWrite) {
  const Preview preview = MustPrepare(false);
  const fs::path locks = codex_.home() / "thread-writer-locks";
  fs::create_directories(locks);
  {
    // Codex taking the coordination lock after the preview: busy, at once.
    testsupport::LockHolder codex(locks / ".coordination.lock");
    auto applied = Apply(preview);
    ASSERT_FALSE(applied);
    EXPECT_TRUE(applied.error().Is(ErrBusy));
  }
  {
    // Codex holding a thread's writer lock: the fresh preview counts the thread as active.
    testsupport::LockHolder codex(locks / core::PathFromUtf8(ThreadID(2) + ".lock"));
    auto applied = Apply(preview);
    ASSERT_FALSE(applied);
    EXPECT_TRUE(applied.error().Is(ErrChanged));
  }
  {
    // Codex taking a writer lock between the fresh preview and our hold.
    testsupport::WriteFileOrDie(locks / core::PathFromUtf8(ThreadID(3) + ".lock"), "");
    codex_.locks.HoldElsewhere(locks / core::PathFromUtf8(ThreadID(3) + ".lock"), 1);
    auto applied = Apply(preview);
    codex_.locks.Release(locks / core::PathFromUtf8(ThreadID(3) + ".lock"));
    ASSERT_FALSE(applied);
    EXPECT_TRUE(applied.error().Is(ErrBusy));
    // Threads 1 and 2 were taken and let go again, their lock files removed.
    EXPECT_EQ(LockFiles(), (std::vector<std::string>{".coordination.lock", ThreadID(3) + ".lock"}));
  }
  {
    // Another apply holding the ledger lock.
    testsupport::LockHolder other(core::PathFromUtf8(core::Utf8(preview.ledger) + ".lock"));
    auto applied = Apply(preview);
    ASSERT_FALSE(applied);
    EXPECT_TRUE(applied.error().Is(ErrBusy));
  }
  ExpectUntouched();
  EXPECT_TRUE(Backups().empty());
}

TEST_F(ApplyTest, ABusyDatabaseStopsTheRunBeforeTheBackup) {
  const Preview preview = MustPrepare(false);
  db_->Exec("BEGIN IMMEDIATE");  // Codex writing the index
  auto applied = Apply(preview);
  db_->Exec("ROLLBACK");
  ASSERT_FALSE(applied);
  EXPECT_NE(applied.error().Text().find("database is locked"), std::string::npos)
      << applied.error().Text();
  ExpectUntouched();
  EXPECT_TRUE(Backups().empty());
  EXPECT_EQ(Ledger(), "");
  EXPECT_EQ(LockFiles(), std::vector<std::string>{".coordination.lock"});
}

TEST_F(ApplyTest, AFailedBackupStopsTheRun) {
  const Preview preview = MustPrepare(false);
  testsupport::WriteFileOrDie(codex_.dir / "data" / "backups", "a file where the folder goes");
  auto applied = Apply(preview);
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().Text(), "无法创建会话的加密备份，已停止同步");
  ExpectUntouched();
  EXPECT_EQ(Ledger(), "");
}

// The ledger's folder is the program's own: a link there stops the run before anything is
// written, with an error naming it, and nothing is made where it leads.
TEST_F(ApplyTest, ALedgerFolderThatIsALinkStopsTheRun) {
  const Preview preview = MustPrepare(false);
  const fs::path elsewhere = codex_.dir / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(preview.ledger.parent_path().parent_path());
  fs::create_directory_symlink(elsewhere, preview.ledger.parent_path());
  auto applied = Apply(preview);
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().Text(),
            "会话同步记录目录 " + core::Utf8(preview.ledger.parent_path()) +
                " 是一个链接，工具箱不通过链接读写它；请把它换成一个真正的文件夹");
  ExpectUntouched();
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_TRUE(Backups().empty());
}

TEST_F(ApplyTest, AFailedWritePutsEveryWrittenFileBack) {
  const Preview preview = MustPrepare(false);
  platform::fake::FaultyFileSystem faulty;
  platform::ScopedFileSystem scoped(faulty);
  // The third file's write fails after two were written.
  faulty.Inject({.op = Op::kRename,
                 .path = platform::fake::InFolder(core::PathFromUtf8(loose_.Path).parent_path()),
                 .kind = platform::FsErrorKind::kOther});
  auto applied = Apply(preview);
  ASSERT_FALSE(applied);
  EXPECT_FALSE(applied.error().Is(ErrChanged)) << applied.error().Text();
  ExpectUntouched();
  // The migration's ledger was written first and still lists the threads; the backup is kept.
  EXPECT_NE(Ledger().find(ThreadID(1)), std::string::npos);
  EXPECT_EQ(Backups().size(), 1u);
  EXPECT_EQ(LockFiles(), std::vector<std::string>{".coordination.lock"});
}

TEST_F(ApplyTest, AFileCodexChangedAfterOurWriteIsLeftAloneAndReported) {
  const Preview preview = MustPrepare(false);
  platform::fake::FaultyFileSystem faulty;
  platform::ScopedFileSystem scoped(faulty);
  // The third file's time cannot be set on its way in, after two were written.
  faulty.Inject({.op = Op::kSetTimes,
                 .path = platform::fake::InFolder(core::PathFromUtf8(loose_.Path).parent_path()),
                 .times = 1});
  const std::string appended = "{\"codex\":\"wrote this\"}\n";
  bool wrote = false;
  faulty.OnCall([&](Op op, const fs::path& path) {
    if (!wrote && op == Op::kCreateExclusive &&
        path.parent_path() == core::PathFromUtf8(loose_.Path).parent_path()) {
      wrote = true;
      std::ofstream(core::PathFromUtf8(plain_.Path), std::ios::app | std::ios::binary)
          << appended;  // Codex, after our first write
    }
  });
  auto applied = Apply(preview);
  faulty.OnCall(nullptr);
  ASSERT_FALSE(applied);
  const std::string text = applied.error().Text();
  EXPECT_TRUE(text.ends_with("\n会话文件有新变更，已保留加密备份和同步记录")) << text;
  EXPECT_TRUE(applied.error().Is(ErrChangedAgain));
  // The changed file keeps Codex's addition; every other one is back as it was.
  EXPECT_TRUE(testsupport::ReadFileOrDie(core::PathFromUtf8(plain_.Path)).ends_with(appended));
  EXPECT_EQ(Plain(packed_), original_[packed_.Path]);
  EXPECT_EQ(Plain(loose_), original_[loose_.Path]);
  EXPECT_EQ(ModTime(loose_.Path), loose_.Time);
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(db_->Provider(ThreadID(n)), "openai");
}

TEST_F(ApplyTest, ARestoreForgetsItsThreadsOnlyAfterItsChanges) {
  ASSERT_TRUE(Apply(MustPrepare(false)));
  const std::string migrated = Ledger();
  codex_.clock.Advance(std::chrono::minutes(5));
  const Preview restore = MustPrepare(true);
  ASSERT_EQ(restore.Count, 4);

  platform::fake::FaultyFileSystem faulty;
  platform::ScopedFileSystem scoped(faulty);
  faulty.Inject(
      {.op = Op::kRename, .path = platform::fake::InFolder(restore.ledger.parent_path())});
  auto applied = Apply(restore);
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().Text(), "会话归属已恢复，但同步记录未能更新，可重试撤回");
  ASSERT_NE(applied.error().As<Handled>(), nullptr);
  EXPECT_EQ(applied.error().As<Handled>()->count, 4);
  faulty.ClearFaults();
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(db_->Provider(ThreadID(n)), "openai");
  EXPECT_EQ(testsupport::ReadFileOrDie(core::PathFromUtf8(plain_.Path)), original_[plain_.Path]);
  EXPECT_EQ(Ledger(), migrated) << "the ledger still lists the threads";

  // A new restore finds them at "openai" in the ledger and only forgets them.
  const Preview again = MustPrepare(true);
  ASSERT_EQ(again.Count, 4);
  auto forgotten = Apply(again);
  ASSERT_TRUE(forgotten) << forgotten.error().Text();
  EXPECT_EQ(*forgotten, 4);
  EXPECT_EQ(Ledger(), "{}");
  EXPECT_EQ(testsupport::ReadFileOrDie(core::PathFromUtf8(plain_.Path)), original_[plain_.Path]);
}

// The ledger's names are taken as its reader takes them, folded to lower case: a member written
// in capitals leaves the ledger with its restore, which would otherwise find it again each time.
TEST_F(ApplyTest, ARestoreForgetsLedgerMembersWrittenInCapitals) {
  const std::string id = "abcdef00-0000-4000-8000-00000000000a";
  const Rollout r = codex_.AddSession(id, "openai");
  db_->AddRow(id, "openai", r.Path, "", codex_.OldSeconds());
  ASSERT_TRUE(Apply(MustPrepare(false)));
  std::string ledger = Ledger();
  ledger.replace(ledger.find(id), id.size(), core::AsciiUpper(id));
  testsupport::WriteFileOrDie(MustPrepare(false).ledger, ledger);

  codex_.clock.Advance(std::chrono::minutes(5));
  const Preview restore = MustPrepare(true);
  ASSERT_EQ(restore.Count, 5);
  auto back = Apply(restore);
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(Ledger(), "{}");
  EXPECT_EQ(db_->Provider(id), "openai");
  EXPECT_EQ(MustPrepare(true).Count, 0);
}

// A file that cannot be read to its end once the run is under way stops it before anything is
// written, and the error says which file it is.
TEST_F(ApplyTest, ASessionFileThatCannotBeRewrittenIsNamed) {
  const Preview preview = MustPrepare(false);
  // Through the system's own calls: MinGW's std::filesystem sets times to the second.
  const auto time = platform::SystemFileSystem().Stat(core::PathFromUtf8(packed_.Path))->modTime;
  platform::fake::FaultyFileSystem faulty;
  platform::ScopedFileSystem scoped(faulty);
  bool damaged = false;
  // Between the fresh preview and the rewrites: the thread locks are being taken.
  faulty.OnCall([&](Op op, const fs::path& path) {
    if (damaged || op != Op::kMkdirAll || path.filename() != "thread-writer-locks") return;
    damaged = true;
    std::ofstream(core::PathFromUtf8(packed_.Path), std::ios::binary | std::ios::trunc)
        << std::string(static_cast<std::size_t>(packed_.Size), '\xff');
    ASSERT_TRUE(
        platform::SystemFileSystem().SetTimes(core::PathFromUtf8(packed_.Path), time, time));
  });
  auto applied = Apply(preview);
  faulty.OnCall(nullptr);
  ASSERT_TRUE(damaged);
  ASSERT_FALSE(applied);
  EXPECT_TRUE(applied.error().Is(ErrUnsafe));
  EXPECT_EQ(applied.error().Text(), packed_.Path + ": 无法安全识别会话文件");
  EXPECT_TRUE(Backups().empty());
  EXPECT_EQ(testsupport::ReadFileOrDie(core::PathFromUtf8(plain_.Path)), disk_[plain_.Path]);
}

// A run killed mid-way leaves temporary siblings of the files it was writing and the lock files
// of the threads it held; the next run sweeps them. What is recent or held stays.
TEST_F(ApplyTest, ARunSweepsWhatAKilledRunLeftBehind) {
  const core::TimePoint longAgo = core::SystemClock().Now() - std::chrono::hours(1);
  const fs::path folder = core::PathFromUtf8(plain_.Path).parent_path();
  const fs::path stale =
      folder /
      core::PathFromUtf8("." + core::Utf8(core::PathFromUtf8(plain_.Path).filename()) + ".123456");
  const fs::path staleArchived =
      core::PathFromUtf8(loose_.Path).parent_path() /
      core::PathFromUtf8("." + core::Utf8(core::PathFromUtf8(loose_.Path).filename()) + ".9");
  const fs::path recent =
      folder /
      core::PathFromUtf8("." + core::Utf8(core::PathFromUtf8(packed_.Path).filename()) + ".77");
  const fs::path other = folder / ".notes.txt.123";
  for (const fs::path& p : {stale, staleArchived, recent, other}) {
    testsupport::WriteFileOrDie(p, "half written");
    if (p != recent) {
      ASSERT_TRUE(platform::Fs().SetTimes(p, longAgo, longAgo));
    }
  }
  const fs::path locks = codex_.home() / "thread-writer-locks";
  fs::create_directories(locks);
  testsupport::WriteFileOrDie(locks / core::PathFromUtf8(ThreadID(1) + ".lock"), "");
  testsupport::WriteFileOrDie(locks / core::PathFromUtf8(ThreadID(8) + ".lock"), "");
  testsupport::WriteFileOrDie(locks / core::PathFromUtf8(ThreadID(9) + ".lock"), "");
  testsupport::WriteFileOrDie(locks / ".coordination.lock", "");
  testsupport::LockHolder codex(locks / core::PathFromUtf8(ThreadID(9) + ".lock"));

  auto applied = Apply(MustPrepare(false));
  ASSERT_TRUE(applied) << applied.error().Text();
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(staleArchived));
  EXPECT_TRUE(fs::exists(recent));
  EXPECT_TRUE(fs::exists(other)) << "not a session file's";
  EXPECT_EQ(LockFiles(), (std::vector<std::string>{".coordination.lock", ThreadID(9) + ".lock"}));
}

// Each file is in place with its previewed time from the moment it is replaced, so a run killed
// right after a replacement leaves no file with the time of the write.
TEST_F(ApplyTest, FilesAreReplacedAlreadyCarryingTheirTime) {
  const Preview preview = MustPrepare(false);
  platform::fake::FaultyFileSystem faulty;
  platform::ScopedFileSystem scoped(faulty);
  std::map<std::string, std::int64_t> timeAtRename;
  faulty.OnCall([&](Op op, const fs::path& path) {
    if (op != Op::kRename || !path.filename().string().starts_with(".rollout-")) return;
    const std::string name = path.filename().string();
    const std::string target =
        core::Utf8(path.parent_path() / core::PathFromUtf8(name.substr(1, name.rfind('.') - 1)));
    timeAtRename[target] = ModTime(path.string());
  });
  ASSERT_TRUE(Apply(preview));
  faulty.OnCall(nullptr);
  EXPECT_EQ(timeAtRename, (std::map<std::string, std::int64_t>{
                              {plain_.Path, plain_.Time},
                              {packed_.Path, packed_.Time},
                              {loose_.Path, loose_.Time},
                          }));
}

}  // namespace
}  // namespace quorvex::history
