/*
 * Runs the agent manager's apply step end to end against a TestBed. Each test plans imports or
 * restores through the manager, which returns a preview or batch with an ID. It then passes that
 * ID to Apply and checks the client files, the records file, the backup store and the data
 * directory. The ApplyTest fixture owns one TestBed and builds FakeAgent clients whose single
 * config file lives under the bed's home directory. Tests that loop over cases build a fresh
 * TestBed per case, so records, backups and pending previews stay within one case. Several tests
 * apply the same ID twice to check that one Apply, successful or not, consumes the plan.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "agents/manager.h"
#include "agents/manager_testing.h"
#include "core/path.h"
#include "json/decode.h"
#include "plan/plan.h"
#include "platform/fake/fs.h"
#include "platform/fs.h"
#include "testsupport/temp_dir.h"

namespace quorvex::agents {
namespace {

namespace fs = std::filesystem;
using testing::FakeAgent;
using testing::ImportOf;
using testing::ManagedFakeAgent;
using testing::TestBed;
using testsupport::ReadFileOrDie;
using testsupport::WriteFileOrDie;

// Flattens an error to its message so assertions can compare the exact wording the manager
// reports.
std::string Text(const core::Error& e) { return e.Text(); }

// Unwraps a Result during setup. A failure is recorded as a non-fatal expectation with the error
// text, and a default-constructed T is returned so the test goes on instead of dereferencing an
// empty result.
template <class T>
T Must(core::Result<T> result) {
  EXPECT_TRUE(result.has_value()) << Text(result.error());
  if (!result) return T{};
  return std::move(*result);
}

// Derives the hash from the key ID, so keyID 2 gives ModelsHash "hash-2", with one model "m1".
// Snapshots with different IDs therefore compare unequal, which the record-only cases rely on.
ImportSnapshot SnapshotOf(std::int64_t keyID) {
  return {.KeyID = keyID,
          .ModelsHash = "hash-" + std::to_string(keyID),
          .Models = std::vector<catalog::Model>{{.id = "m1"}}};
}

// Builds an import target that carries a snapshot, so the manager can compare it with a stored
// record. The update flag marks an update of an existing import, which the single-model and
// key-switch tests set.
ImportTarget Tracked(std::shared_ptr<const Agent> agent, std::string key, ImportSnapshot snapshot,
                     bool update = false) {
  return {.Agent = std::move(agent),
          .Import = ImportOf(std::move(key)),
          .Snapshot = std::move(snapshot),
          .Update = update};
}

class ApplyTest : public ::testing::Test {
 protected:
  // Each client gets exactly one config file named after its ID, so "a" maps to <home>/a.conf.
  std::shared_ptr<FakeAgent> Client(std::string id) {
    return std::make_shared<FakeAgent>(id, std::vector<fs::path>{File(id)});
  }
  fs::path File(const std::string& id) const {
    return bed.Home() / core::PathFromUtf8(id + ".conf");
  }

  // Plans the targets as one batch and applies it.
  core::Status PlanAndApply(std::vector<ImportTarget> targets) {
    // Planning errors are passed through unchanged, so the caller sees which stage failed.
    auto batch = bed.manager.PlanImports(std::move(targets));
    if (!batch) return std::unexpected(batch.error());
    return bed.manager.Apply(batch->ID);
  }

  // Lists the backups stored for a client ID; an empty vector means no apply made one.
  std::vector<backup::Entry> Backups(const std::string& id) { return Must(bed.store->List(id)); }

  // Seeds the records file directly, outside the manager, to set up state that existed before the
  // apply.
  void WriteRecords(const RecordMap& records) {
    WriteFileOrDie(bed.RecordsPath(), Must(EncodeRecords(records)));
  }

  // Used by the tests that do not loop; looping tests build their own TestBed per case.
  TestBed bed;
};

// Only the latest preview for a client stays pending. Planning a second import for "a" makes the
// first ID stale, an empty ID is refused, and once the second is applied its ID is refused as
// well.
TEST_F(ApplyTest, ASecondPreviewExpiresTheFirstAndAnAppliedOneIsGone) {
  auto a = Client("a");
  const std::string first = Must(bed.manager.PlanImport(a, ImportOf("sk-first-key"))).ID;
  const std::string second = Must(bed.manager.PlanImport(a, ImportOf("sk-second-key"))).ID;

  auto stale = bed.manager.Apply(first);
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error().Is(ErrPreviewExpired));
  EXPECT_EQ(Text(stale.error()), "preview expired");
  // The stale apply must not have created the client file.
  EXPECT_FALSE(fs::exists(File("a")));
  EXPECT_FALSE(bed.manager.Apply(""));

  ASSERT_TRUE(bed.manager.Apply(second)) << "the second stays pending";
  EXPECT_EQ(ReadFileOrDie(File("a")), "key = sk-second-key\nmodel = m1\n");
  EXPECT_TRUE(bed.manager.Apply(second).error().Is(ErrPreviewExpired));
}

// The file already holds what the import would write, so the preview lists no files and is not
// record-only. Applying it succeeds but writes no records file and no backups directory, and it
// still consumes the ID.
TEST_F(ApplyTest, AnEmptyPreviewIsConsumedWithoutWriting) {
  auto a = Client("a");
  WriteFileOrDie(File("a"), "key = sk-same-key\nmodel = m1\n");
  const Preview preview = Must(bed.manager.PlanImport(a, ImportOf("sk-same-key")));
  EXPECT_TRUE(preview.Files.empty());
  EXPECT_FALSE(preview.RecordOnly);

  EXPECT_TRUE(bed.manager.Apply(preview.ID));
  EXPECT_FALSE(fs::exists(bed.RecordsPath()));
  EXPECT_FALSE(fs::exists(bed.DataDir() / "backups"));
  EXPECT_TRUE(bed.manager.Apply(preview.ID).error().Is(ErrPreviewExpired));
}

// An import whose client files already hold what it would write.
TEST_F(ApplyTest, RecordOnlyImports) {
  const std::string key = "sk-record-only";
  // recordOnly is what the plan should report. probed says whether Apply checks the client's
  // status, so that a status change after planning makes it fail.
  struct Case {
    std::string name;
    std::optional<Record> record;  // in "records.json" before
    bool ownershipChanges = false;
    bool recordOnly;
    bool probed;
  };
  // Matches this key and snapshot 1 exactly; otherKey and otherSnapshot each differ in one field
  // only.
  const Record same{.Reason = "import", .KeyHash = KeyHash(key), .Import = SnapshotOf(1)};
  Record otherKey = same, otherSnapshot = same;
  otherKey.KeyHash = KeyHash("sk-another-key");
  otherSnapshot.Import = SnapshotOf(2);
  // Only an exactly matching record with an unchanged ownership file leaves nothing to do, and any
  // difference makes the import record-only. The ownership case is record-only but not probed.
  const std::vector<Case> cases = {
      {"same key and snapshot", same, false, false, false},
      {"no record", std::nullopt, false, true, true},
      {"another key", otherKey, false, true, true},
      {"another snapshot", otherSnapshot, false, true, true},
      {"ownership file changes", same, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new bed per case keeps one case's records and backups out of the next.
    TestBed fresh;
    const fs::path conf = fresh.Home() / "a.conf", owned = fresh.DataDir() / "a-settings.json";
    // The managed agent also owns a file in the data directory. Setting ownershipText to something
    // other than the "{}" on disk makes the apply rewrite that file.
    auto a = std::make_shared<ManagedFakeAgent>("a", std::vector<fs::path>{conf}, owned);
    // The status already points at the relay with this key, so the probe passes until the model is
    // changed below.
    a->status = {.State = "ours", .BaseURL = "https://relay/v1", .Key = key};
    WriteFileOrDie(conf, "key = " + key + "\nmodel = m1\n");
    WriteFileOrDie(owned, "{}");
    if (c.ownershipChanges) a->ownershipText = R"({"new":"hash"})";
    if (c.record) WriteFileOrDie(fresh.RecordsPath(), Must(EncodeRecords({{"a", *c.record}})));
    // Kept to check that a case which is not record-only leaves the records file byte for byte as
    // it was.
    const std::string recordsBefore = c.record ? ReadFileOrDie(fresh.RecordsPath()) : "";

    // Replanning yields a fresh batch ID, which the probed cases need because the failed apply
    // consumed the first one.
    auto plan = [&] { return Must(fresh.manager.PlanImports({Tracked(a, key, SnapshotOf(1))})); };
    const BatchPreview batch = plan();
    ASSERT_EQ(batch.Agents.size(), 1u);
    EXPECT_TRUE(batch.Agents[0].Files.empty());
    EXPECT_EQ(batch.Agents[0].RecordOnly, c.recordOnly);

    // A probed client that now points elsewhere refuses the apply.
    a->status.Model = "changed";
    auto applied = fresh.manager.Apply(batch.ID);
    // Probed cases must fail on the changed model; the same-record and ownership cases apply
    // despite it.
    EXPECT_EQ(!applied, c.probed);
    if (c.probed) {
      EXPECT_EQ(applied.error().Text(), "file changed since preview");
      // Restores the status so the replanned apply passes the probe.
      a->status.Model = "";
      ASSERT_TRUE(fresh.manager.Apply(plan().ID));
    }
    // Resets the status for the cases that were not probed too, before the file checks.
    a->status.Model = "";

    EXPECT_EQ(ReadFileOrDie(conf), "key = " + key + "\nmodel = m1\n");
    EXPECT_EQ(ReadFileOrDie(owned), c.ownershipChanges ? R"({"new":"hash"})" : "{}");
    const RecordMap records = Records(fresh.env, fresh.folders);
    if (!c.recordOnly) {
      // Without a record-only write the records file is unchanged, or still absent when there was
      // none.
      EXPECT_EQ(c.record ? ReadFileOrDie(fresh.RecordsPath()) : "", recordsBefore);
    } else {
      ASSERT_TRUE(records.contains("a"));
      // The new record carries the apply time from the bed's clock.
      EXPECT_EQ(records.at("a"), (Record{.Reason = "import",
                                         .KeyHash = KeyHash(key),
                                         .At = fresh.clock.Now(),
                                         .Import = SnapshotOf(1)}));
    }
    const auto backups = Must(fresh.store->List("a"));
    // Only the ownership change writes a file, so only that case takes a backup. The backup holds
    // the old ownership file, marked internal, and the import record it replaced.
    if (c.ownershipChanges) {
      ASSERT_EQ(backups.size(), 1u);
      auto entry = Must(fresh.store->Load("a", backups[0].ID));
      ASSERT_EQ(entry.Files.size(), 2u) << "the ownership file and the earlier import record";
      EXPECT_EQ(entry.Files[0].Path, owned.string());
      EXPECT_EQ(entry.Files[0].Data, "{}");
      EXPECT_TRUE(entry.Files[0].Internal);
      EXPECT_EQ(entry.Files[1].Path, "toolkit:import-record");
    } else {
      EXPECT_TRUE(backups.empty());
    }
  }
}

// A client that keeps its key out of reach (as a reference to an environment variable) reports
// no key; its record-only re-import must still apply, while a readable key must be the import's.
TEST_F(ApplyTest, AProbedClientWithoutAReadableKeyIsComparedOnTheRest) {
  const std::string key = "sk-hermes-import";
  struct Case {
    std::string name;
    std::string statusKey;
    bool applies;
  };
  // An empty status key is not held against the import, but a different readable key is. A refused
  // apply writes no record.
  const std::vector<Case> cases = {
      {"no readable key", "", true},
      {"the import's key", key, true},
      {"another readable key", "sk-someone-else", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestBed fresh;
    auto hermes = std::make_shared<FakeAgent>("hermes", std::vector<fs::path>{fresh.Home() / "h"});
    // The file already holds the imported text, so the plan is record-only and the apply only
    // probes the status.
    WriteFileOrDie(fresh.Home() / "h", testing::ImportedText(ImportOf(key)));
    hermes->status = {.State = "ours", .BaseURL = "https://relay/v1", .Key = c.statusKey};
    const BatchPreview batch =
        Must(fresh.manager.PlanImports({Tracked(hermes, key, SnapshotOf(1))}));
    ASSERT_TRUE(batch.Agents[0].RecordOnly);
    auto applied = fresh.manager.Apply(batch.ID);
    EXPECT_EQ(applied.has_value(), c.applies);
    EXPECT_EQ(Records(fresh.env, fresh.folders).contains("hermes"), c.applies);
  }
}

// A client with one entry per model answers for the model of a single-model import on its own.
class PerModelAgent : public FakeAgent {
 public:
  using FakeAgent::FakeAgent;
  // Logs each query with its model name and fallback flag and always answers with perModel. A test
  // can then tell whether the manager asked about one model instead of reading the general status.
  agents::Status modelStatus(std::string_view single, bool fallback) const override {
    asked.emplace_back(std::string(single), fallback);
    return perModel;
  }
  agents::Status perModel;
  // Mutable because the const override appends to it.
  mutable std::vector<std::pair<std::string, bool>> asked;
};

// With a single model in the snapshot, the manager asks modelStatus about that model, which
// reports the key as ours, while the general status says "none". Without a single model the
// general status is used and the update is refused.
TEST_F(ApplyTest, ASingleModelUpdateIsProbedOnThatModel) {
  const std::string key = "sk-single";
  struct Case {
    std::string name;
    std::string single;
    bool applies;
  };
  const std::vector<Case> cases = {
      {"the model's own entry", "m1", true},
      {"the client's status without a single model", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestBed fresh;
    auto a = std::make_shared<PerModelAgent>("a", std::vector<fs::path>{fresh.Home() / "a"});
    a->status = {.State = "none"};
    a->perModel = {.State = "ours", .BaseURL = "https://relay/v1", .Key = key};
    ImportSnapshot snapshot = SnapshotOf(1);
    snapshot.SingleModel = c.single;
    const BatchPreview batch = Must(fresh.manager.PlanImports({Tracked(a, key, snapshot, true)}));
    auto applied = fresh.manager.Apply(batch.ID);
    EXPECT_EQ(applied.has_value(), c.applies);
    // For "m1" exactly two queries are expected, both with fallback false. Without a single model,
    // none are expected.
    const std::vector<std::pair<std::string, bool>> asked =
        c.single.empty()
            ? std::vector<std::pair<std::string, bool>>{}
            : std::vector<std::pair<std::string, bool>>{{c.single, false}, {c.single, false}};
    EXPECT_EQ(a->asked, asked);
  }
}

// This update was planned while the client reported the old import's key. It is refused at apply
// once the status shows another key, before any backup or write, and the batch is consumed.
TEST_F(ApplyTest, AnUpdateWhoseClientSwitchedKeysFailsBeforeAnyBackup) {
  auto a = Client("a");
  WriteFileOrDie(File("a"), "key = sk-old-import\nmodel = m0\n");
  a->status = {.State = "ours", .Key = "sk-old-import"};
  const BatchPreview batch =
      Must(bed.manager.PlanImports({Tracked(a, "sk-new-import", SnapshotOf(1), true)}));
  // The file differs from the update's content, so the plan has one file to write.
  ASSERT_EQ(batch.Agents[0].Files.size(), 1u);

  a->status.Key = "sk-switched-by-user";
  auto applied = bed.manager.Apply(batch.ID);
  ASSERT_FALSE(applied);
  EXPECT_TRUE(applied.error().Is(plan::ErrFileChanged));
  EXPECT_EQ(Text(applied.error()), "file changed since preview");
  EXPECT_TRUE(Backups("a").empty());
  EXPECT_EQ(ReadFileOrDie(File("a")), "key = sk-old-import\nmodel = m0\n");
  EXPECT_TRUE(bed.manager.Apply(batch.ID).error().Is(ErrPreviewExpired)) << "consumed";
}

// Editing one client's file after planning refuses the whole batch, and the error names the edited
// path. a's file, which the plan would create, is not made, and neither records nor backups
// appear.
TEST_F(ApplyTest, AFileChangedSincePreviewIsRefusedBeforeAnyBackup) {
  auto a = Client("a"), b = Client("b");
  WriteFileOrDie(File("b"), "b before\n");
  const BatchPreview batch =
      Must(bed.manager.PlanImports({{.Agent = a, .Import = ImportOf("sk-both-key")},
                                    {.Agent = b, .Import = ImportOf("sk-both-key")}}));
  WriteFileOrDie(File("b"), "edited by the user\n");

  auto applied = bed.manager.Apply(batch.ID);
  ASSERT_FALSE(applied);
  EXPECT_TRUE(applied.error().Is(plan::ErrFileChanged));
  EXPECT_EQ(Text(applied.error()), "file changed since preview: " + File("b").string());
  EXPECT_FALSE(fs::exists(File("a")));
  EXPECT_FALSE(fs::exists(bed.RecordsPath()));
  EXPECT_FALSE(fs::exists(bed.DataDir() / "backups"));
}

// A hard link made after planning makes a and b share one file. Apply refuses with a message
// ending in b's path, leaves a's content alone and consumes the batch.
TEST_F(ApplyTest, ASharedFileMadeAfterThePreviewIsRefusedAtApply) {
  auto a = Client("a"), b = Client("b");
  WriteFileOrDie(File("a"), "a\n");
  const BatchPreview batch =
      Must(bed.manager.PlanImports({{.Agent = a, .Import = ImportOf("sk-both-key")},
                                    {.Agent = b, .Import = ImportOf("sk-both-key")}}));
  fs::create_hard_link(File("a"), File("b"));

  EXPECT_EQ(Text(bed.manager.Apply(batch.ID).error()),
            "所选智能体会修改同一个文件，请分别应用：" + File("b").string());
  EXPECT_EQ(ReadFileOrDie(File("a")), "a\n");
  EXPECT_TRUE(bed.manager.Apply(batch.ID).error().Is(ErrPreviewExpired));
}

// One apply over two clients gives each client its own backup and rewrites the records file once.
// The unrelated "zed" entry is kept without a backup.
TEST_F(ApplyTest, TwoClientsGiveTwoBackupsAndOneRecordsRewrite) {
  auto a = Client("a"), b = Client("b");
  WriteFileOrDie(File("a"), "a before\n");
  WriteRecords({{"zed", {.Reason = "official"}}});
  ASSERT_TRUE(PlanAndApply(
      {Tracked(a, "sk-pair-key", SnapshotOf(1)), Tracked(b, "sk-pair-key", SnapshotOf(1))}));

  EXPECT_EQ(ReadFileOrDie(File("a")), "key = sk-pair-key\nmodel = m1\n");
  EXPECT_EQ(ReadFileOrDie(File("b")), "key = sk-pair-key\nmodel = m1\n");
  for (const std::string id : {"a", "b"}) {
    const auto entries = Backups(id);
    ASSERT_EQ(entries.size(), 1u) << id;
    EXPECT_EQ(entries[0].Reason, "import");
    auto entry = Must(bed.store->Load(id, entries[0].ID));
    ASSERT_EQ(entry.Files.size(), 1u) << "no earlier import record";
    EXPECT_EQ(entry.Files[0].Path, File(id).string());
    // a's file existed with content, while b's did not, so b's backup data is empty.
    EXPECT_EQ(entry.Files[0].Existed, id == "a");
    EXPECT_EQ(entry.Files[0].Data, id == "a" ? "a before\n" : "");
  }
  const RecordMap records = Records(bed.env, bed.folders);
  const Record want{.Reason = "import",
                    .KeyHash = KeyHash("sk-pair-key"),
                    .At = bed.clock.Now(),
                    .Import = SnapshotOf(1)};
  EXPECT_EQ(records, (RecordMap{{"a", want}, {"b", want}, {"zed", {.Reason = "official"}}}));
  EXPECT_TRUE(Backups("zed").empty());
}

// The second import's backup carries the first import's record as an internal pseudo-file, so
// restoring it brings the record back. Restoring the first backup, which holds none, records a
// plain restore.
TEST_F(ApplyTest, ARestoredBackupBringsBackTheImportRecordItHolds) {
  auto a = Client("a");
  WriteFileOrDie(File("a"), "original\n");
  ASSERT_TRUE(PlanAndApply({Tracked(a, "sk-first-key", SnapshotOf(1))}));
  const Record first = Records(bed.env, bed.folders).at("a");
  bed.clock.Advance(std::chrono::minutes(1));
  ASSERT_TRUE(PlanAndApply({Tracked(a, "sk-second-key", SnapshotOf(2))}));

  const auto entries = Backups("a");
  ASSERT_EQ(entries.size(), 2u);
  // entries[0] is the newer backup, made by the second import; entries[1] comes from the first.
  auto second = Must(bed.store->Load("a", entries[0].ID));
  ASSERT_EQ(second.Files.size(), 2u);
  EXPECT_EQ(second.Files[1].Path, "toolkit:import-record");
  EXPECT_TRUE(second.Files[1].Internal);
  EXPECT_TRUE(second.Files[1].Existed);
  EXPECT_EQ(DecodeRecord(Must(json::Decode(second.Files[1].Data))), first);

  // Restoring the later backup puts back the first import and its record, with a new time.
  bed.clock.Advance(std::chrono::minutes(1));
  const Preview restore = Must(bed.manager.PlanRestore(a, entries[0].ID));
  ASSERT_EQ(restore.Files.size(), 1u) << "the record is not shown";
  ASSERT_TRUE(bed.manager.Apply(restore.ID));
  EXPECT_EQ(ReadFileOrDie(File("a")), "key = sk-first-key\nmodel = m1\n");
  Record want = first;
  // Only the time is refreshed; the key hash and snapshot come from the stored record.
  want.At = bed.clock.Now();
  EXPECT_EQ(Records(bed.env, bed.folders).at("a"), want);

  // The first backup holds no record: restoring it records a plain restore.
  bed.clock.Advance(std::chrono::minutes(1));
  const Preview original = Must(bed.manager.PlanRestore(a, entries[1].ID));
  ASSERT_TRUE(bed.manager.Apply(original.ID));
  EXPECT_EQ(ReadFileOrDie(File("a")), "original\n");
  EXPECT_EQ(Records(bed.env, bed.folders).at("a"),
            (Record{.Reason = "restore", .At = bed.clock.Now()}));
  // The restore itself took a backup, listed first with reason "restore".
  EXPECT_EQ(Backups("a")[0].Reason, "restore");
}

// A file others can read keeps its mode when it is edited; one that is to hold the key loses
// its group's and everyone's read access, the preview says so, and the official restore gives
// the access back with the old content. A system without such bits (Windows keeps only whether
// a file may be written) has none to take, and the preview claims nothing.
TEST_F(ApplyTest, AKeyWrittenIntoAFileOthersCanReadMakesItPrivateUntilRestored) {
  // True where KeptMode keeps 0600 free of group and others read bits, so those bits can be
  // narrowed. Otherwise no file is reported as made private, and modes are compared through
  // KeptMode.
  const bool keepsOthersBits = (platform::KeptMode(0600) & 0044) == 0;
  auto mode = [](std::uint32_t bits) { return platform::KeptMode(bits); };
  auto a = Client("a");
  a->secretFiles.insert(File("a"));
  auto b = Client("b");  // holds no key
  WriteRecords({});
  fs::permissions(bed.RecordsPath(), fs::perms(0644));  // as an earlier version left it
  // Both client files start readable by group and others, so only the key-holding one should
  // change.
  for (const auto& c : {a, b}) {
    WriteFileOrDie(File(c->Info().ID), "original\n");
    fs::permissions(File(c->Info().ID), fs::perms(0644));
  }
  const auto batch = Must(bed.manager.PlanImports(
      {Tracked(a, "sk-first-key", SnapshotOf(1)), Tracked(b, "sk-first-key", SnapshotOf(1))}));
  ASSERT_EQ(batch.Agents.size(), 2u);
  ASSERT_EQ(batch.Agents[0].Files.size(), 1u);
  // Only a, whose file is in secretFiles, is reported as made private, and only where such bits
  // exist.
  EXPECT_EQ(batch.Agents[0].Files[0].MakesPrivate, keepsOthersBits);
  EXPECT_FALSE(batch.Agents[1].Files[0].MakesPrivate);
  ASSERT_TRUE(bed.manager.Apply(batch.ID));
  EXPECT_EQ(testsupport::ModeOf(File("a")), mode(keepsOthersBits ? 0600 : 0644));
  EXPECT_EQ(testsupport::ModeOf(File("b")), mode(0644));
  EXPECT_EQ(testsupport::ModeOf(bed.RecordsPath()), mode(0600)) << "the program's own file";

  const auto entries = Backups("a");
  ASSERT_EQ(entries.size(), 1u);
  // The backup keeps the old mode 0644 so the restore can put it back; it is 0 where no such bits
  // are kept.
  EXPECT_EQ(entries[0].Files.at(0).Mode, keepsOthersBits ? 0644u : 0u);
  const Preview restore = Must(bed.manager.PlanRestore(a, entries[0].ID));
  ASSERT_TRUE(bed.manager.Apply(restore.ID));
  EXPECT_EQ(ReadFileOrDie(File("a")), "original\n");
  EXPECT_EQ(testsupport::ModeOf(File("a")), mode(0644));
}

// A backup that holds only an internal environment pseudo-file has nothing to restore as files.
// Planning fails and names the pseudo-path, and no file of that name appears in the working
// directory.
TEST_F(ApplyTest, AnEntryThatHoldsNoFilesIsNotRestoredAsFiles) {
  auto a = Client("a");
  auto saved = bed.store->Save("a", "env",
                               {{.Path = "toolkit:environment",
                                 .Existed = true,
                                 .Internal = true,
                                 .Data = R"([{"name":"OPENAI_API_KEY","value":"sk-1"}])"}});
  ASSERT_TRUE(saved);
  const auto restore = bed.manager.PlanRestore(a, saved->ID);
  ASSERT_FALSE(restore);
  EXPECT_THAT(restore.error().Text(), ::testing::HasSubstr("toolkit:environment"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "toolkit:environment"));
}

// The first import creates a's file and the ownership file, so the backup records both as absent.
// Restoring removes both, and the preview lists only a's file because the ownership file is
// internal.
TEST_F(ApplyTest, RestoringDeletesAFileThatDidNotExistAndKeepsOwnershipFilesInternal) {
  const fs::path owned = bed.DataDir() / "a-settings.json";
  auto a = std::make_shared<ManagedFakeAgent>("a", std::vector<fs::path>{File("a")}, owned);
  a->ownershipText = R"({"k":"v"})";
  ASSERT_TRUE(PlanAndApply({{.Agent = a, .Import = ImportOf("sk-managed-key")}}));
  const auto entries = Backups("a");
  ASSERT_EQ(entries.size(), 1u);

  const Preview restore = Must(bed.manager.PlanRestore(a, entries[0].ID));
  ASSERT_EQ(restore.Files.size(), 1u);
  EXPECT_TRUE(restore.Files[0].Remove);
  ASSERT_TRUE(bed.manager.Apply(restore.ID));
  EXPECT_FALSE(fs::exists(File("a")));
  EXPECT_FALSE(fs::exists(owned));
}

// The data directory's own files (the journal, the records, an ownership file) are written at
// their own names: a link there, dangling or not, is replaced, and nothing is made or changed
// where it leads.
TEST_F(ApplyTest, TheDataDirectorysOwnFilesAreWrittenAtTheirOwnNames) {
  const fs::path elsewhere = bed.dir / "elsewhere";
  fs::create_directories(elsewhere);
  WriteFileOrDie(elsewhere / "theirs.json", "{}");
  const fs::path owned = bed.DataDir() / "a-settings.json";
  const fs::path journal = bed.DataDir() / "unfinished-apply.json";
  auto a = std::make_shared<ManagedFakeAgent>("a", std::vector<fs::path>{File("a")}, owned);
  // Each pair puts a symlink at a data-directory file. The link points at an absent target, a
  // target inside a missing directory, or an existing file outside.
  const std::vector<std::pair<fs::path, fs::path>> cases = {
      {journal, elsewhere / "absent.json"},
      {bed.RecordsPath(), elsewhere / "absent.json"},
      {owned, elsewhere / "absent.json"},
      {owned, elsewhere / "missing" / "absent.json"},
      {bed.RecordsPath(), elsewhere / "theirs.json"},
  };
  int n = 0;
  for (const auto& [own, target] : cases) {
    SCOPED_TRACE(core::Utf8(own) + " -> " + core::Utf8(target));
    fs::create_directories(bed.DataDir());
    // Clears the path, because create_symlink fails if anything is already there.
    fs::remove(own);
    fs::create_symlink(target, own);
    // A different key each round keeps the import from being a no-op, so every case writes again.
    ASSERT_TRUE(PlanAndApply({{.Agent = a, .Import = ImportOf("sk-own-" + std::to_string(++n))}}));
    std::vector<std::string> there;
    for (const auto& e : fs::directory_iterator(elsewhere))
      there.push_back(core::Utf8(e.path().filename()));
    // Nothing new was created where the links led, and the existing target keeps its content.
    EXPECT_THAT(there, ::testing::ElementsAre("theirs.json"));
    EXPECT_EQ(ReadFileOrDie(elsewhere / "theirs.json"), "{}");
    // After a successful apply the journal is gone, whether a link or a file stood there.
    EXPECT_FALSE(fs::is_symlink(journal) || fs::exists(journal));
    for (const fs::path& written : {bed.RecordsPath(), owned}) {
      EXPECT_FALSE(fs::is_symlink(written)) << written;
      EXPECT_TRUE(fs::is_regular_file(written)) << written;
    }
    EXPECT_TRUE(Records(bed.env, bed.folders).contains("a"));
  }
}

// Unparseable records are replaced and the apply goes ahead. The result holds only the new entry,
// with no snapshot because the target was not built with Tracked.
TEST_F(ApplyTest, ACorruptRecordsFileIsRewrittenWithThisApply) {
  auto a = Client("a");
  WriteFileOrDie(bed.RecordsPath(), "{ not json");
  ASSERT_TRUE(PlanAndApply({{.Agent = a, .Import = ImportOf("sk-corrupt-key")}}));
  const RecordMap records = Records(bed.env, bed.folders);
  EXPECT_EQ(
      records,
      (RecordMap{
          {"a",
           {.Reason = "import", .KeyHash = KeyHash("sk-corrupt-key"), .At = bed.clock.Now()}}}));
}

// A failure partway through rolls back every write: both client files and the records file must
// end with their earlier bytes.
TEST_F(ApplyTest, AWriteFailingInTheMiddlePutsEveryFileBack) {
  auto a = Client("a"), b = Client("b");
  WriteFileOrDie(File("a"), "a before\n");
  WriteFileOrDie(File("b"), "b before\n");
  WriteRecords({{"a", {.Reason = "official"}}});
  const std::string recordsBefore = ReadFileOrDie(bed.RecordsPath());
  const BatchPreview batch =
      Must(bed.manager.PlanImports({{.Agent = a, .Import = ImportOf("sk-fail-key")},
                                    {.Agent = b, .Import = ImportOf("sk-fail-key")}}));

  platform::fake::FaultyFileSystem faulty;
  // The rename that would put b's new content in place; a missing file is not retried.
  const std::string sibling = "." + File("b").filename().string() + ".";
  faulty.Inject({.op = platform::fake::Op::kRename,
                 .path =
                     [&](const fs::path& p) {
                       return p.parent_path() == bed.Home() &&
                              p.filename().string().starts_with(sibling);
                     },
                 .kind = platform::FsErrorKind::kFileNotFound,
                 .times = 1});
  // Routes platform file calls to the faulty system for the rest of this scope.
  platform::ScopedFileSystem scope(faulty);
  auto applied = bed.manager.Apply(batch.ID);
  ASSERT_FALSE(applied);

  EXPECT_EQ(ReadFileOrDie(File("a")), "a before\n");
  EXPECT_EQ(ReadFileOrDie(File("b")), "b before\n");
  EXPECT_EQ(ReadFileOrDie(bed.RecordsPath()), recordsBefore);
}

}  // namespace
}  // namespace quorvex::agents
