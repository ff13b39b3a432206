#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "agents/manager.h"
#include "agents/manager_testing.h"
#include "platform/fake/fs.h"
#include "platform/fs.h"
#include "testsupport/power_cut.h"
#include "testsupport/temp_dir.h"

namespace quorvex::agents {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::FakeAgent;
using testing::ImportOf;
using ::testing::IsEmpty;
using testing::ManagedFakeAgent;
using testing::TestBed;
using testsupport::WriteFileOrDie;

// What a file holds and its permission bits; "<missing>" when it is not there.
struct FileState {
  std::string content = "<missing>";
  std::uint32_t mode = 0;
  bool operator==(const FileState&) const = default;
};

FileState StateOf(const fs::path& path) {
  auto info = platform::Fs().Stat(path);
  if (!info) return {};
  return {testsupport::ReadFileOrDie(path), info->mode};
}

// An import into two clients: "a" writes two files (one new) and its ownership file, "b" one
// file that others may read. The batch is planned before the test cuts the power.
struct TwoClients {
  TwoClients() {
    WriteFileOrDie(bed.Home() / "a1.conf", "key = sk-old-a\n");
    fs::permissions(bed.Home() / "a1.conf", fs::perms(0644));
    WriteFileOrDie(bed.Home() / "b.conf", "key = sk-old-b\n");
    fs::permissions(bed.Home() / "b.conf", fs::perms(0640));
    a = std::make_shared<ManagedFakeAgent>(
        "a", std::vector<fs::path>{bed.Home() / "a1.conf", bed.Home() / "a2.conf"},
        bed.DataDir() / "a-settings.json");
    a->secretFiles = {bed.Home() / "a1.conf"};
    b = std::make_shared<FakeAgent>("b", std::vector<fs::path>{bed.Home() / "b.conf"});
  }

  std::map<std::string, std::vector<fs::path>> Files() const {
    return {{"a", {bed.Home() / "a1.conf", bed.Home() / "a2.conf", a->ownership}},
            {"b", {bed.Home() / "b.conf"}}};
  }
  std::map<std::string, std::vector<FileState>> States() const {
    std::map<std::string, std::vector<FileState>> states;
    for (const auto& [client, files] : Files()) {
      for (const fs::path& file : files) states[client].push_back(StateOf(file));
    }
    return states;
  }

  std::string Plan() {
    auto batch = bed.manager.PlanImports({{.Agent = a, .Import = ImportOf("sk-new-key")},
                                          {.Agent = b, .Import = ImportOf("sk-new-key")}});
    EXPECT_TRUE(batch) << batch.error().Text();
    return batch ? batch->ID : "";
  }

  // The apply, cut after the n-th change that reaches the disk; whether the cut came first.
  bool ApplyCutAfter(int n, std::string& after) {
    const std::string id = Plan();
    platform::fake::FaultyFileSystem faulty;
    platform::ScopedFileSystem scope(faulty);
    testsupport::PowerCut cut(faulty, n);
    (void)bed.manager.Apply(id);
    after = cut.After();
    return cut.Struck();
  }

  // The next start: a store and a manager of a new process over the same folders.
  core::Result<std::optional<Recovery>> Restart() { return Restart(bed.keys); }
  core::Result<std::optional<Recovery>> Restart(backup::KeyStore& keys) {
    auto store =
        std::make_shared<backup::Store>(bed.DataDir() / "backups", keys, 0, bed.clock, bed.random);
    Manager next(store, bed.random, bed.clock, bed.env, bed.folders);
    return next.Recover();
  }

  TestBed bed;
  std::shared_ptr<ManagedFakeAgent> a;
  std::shared_ptr<FakeAgent> b;
};

// Wherever the apply is cut (after its journal, after a file is written, before and after each
// rename, after the last file, after the journal's removal), the next start leaves each client
// all as before, bits included, or all as applied, its record agreeing, and every backup loads.
TEST(RecoveryTest, EachClientIsAllOldOrAllNewWhereverTheApplyStops) {
  std::map<std::string, std::vector<FileState>> before, after;
  {
    TwoClients whole;
    before = whole.States();
    ASSERT_TRUE(whole.bed.manager.Apply(whole.Plan()));
    after = whole.States();
  }
  ASSERT_NE(before, after);
  EXPECT_EQ(before.at("b")[0].mode, platform::KeptMode(0640));
  for (int n = 0;; ++n) {
    TwoClients bed;
    std::string point;
    const bool struck = bed.ApplyCutAfter(n, point);
    SCOPED_TRACE("cut after " + point);
    auto recovered = bed.Restart();
    ASSERT_TRUE(recovered) << recovered.error().Text();
    const auto states = bed.States();
    const RecordMap records = Records(bed.bed.env, bed.bed.folders);
    for (const auto& [client, files] : bed.Files()) {
      SCOPED_TRACE(client);
      const bool applied = states.at(client) == after.at(client);
      EXPECT_TRUE(applied || states.at(client) == before.at(client));
      EXPECT_EQ(records.contains(client), applied) << "its record agrees with its files";
      const bool undone = *recovered && std::ranges::find((*recovered)->Undone, client) !=
                                            (*recovered)->Undone.end();
      if (undone) {
        EXPECT_FALSE(applied);
      }
      const std::vector<backup::Entry> entries = bed.bed.store->List(client).value();
      for (const backup::Entry& entry : entries) {
        EXPECT_TRUE(bed.bed.store->Load(client, entry.ID)) << entry.ID;
      }
    }
    EXPECT_FALSE(fs::exists(bed.bed.DataDir() / "unfinished-apply.json"));
    if (!struck) {
      EXPECT_EQ(states, after);
      break;
    }
  }
}

// A file changed after the crash (by the user or the client) is kept as it is and named; the
// rest of its client is put back.
TEST(RecoveryTest, AFileEditedAfterTheCrashIsKeptAndNamed) {
  for (int n = 1;; ++n) {
    TwoClients bed;
    std::string point;
    ASSERT_TRUE(bed.ApplyCutAfter(n, point)) << "the apply ended before a1.conf was replaced";
    if (!point.starts_with("rename ") || point.find("a1.conf") == std::string::npos) continue;
    const fs::path edited = bed.bed.Home() / "a1.conf";
    WriteFileOrDie(edited, "key = sk-mine\n");
    auto recovered = bed.Restart();
    ASSERT_TRUE(recovered && *recovered);
    EXPECT_THAT((*recovered)->Undone, ElementsAre("a", "b"));
    EXPECT_THAT((*recovered)->Kept, ElementsAre(edited.string()));
    EXPECT_EQ(testsupport::ReadFileOrDie(edited), "key = sk-mine\n");
    EXPECT_FALSE(fs::exists(bed.bed.Home() / "a2.conf"));
    EXPECT_EQ(testsupport::ReadFileOrDie(bed.bed.Home() / "b.conf"), "key = sk-old-b\n");
    EXPECT_THAT(Records(bed.bed.env, bed.bed.folders), IsEmpty());
    break;
  }
}

// Without the backup key (a credential store still locked) the start touches nothing and keeps
// the journal; a later start with the key recovers.
TEST(RecoveryTest, ARecoveryWithoutItsBackupWaitsForALaterStart) {
  for (int n = 1;; ++n) {
    TwoClients bed;
    const auto before = bed.States();
    std::string point;
    ASSERT_TRUE(bed.ApplyCutAfter(n, point));
    if (!point.starts_with("rename ") || point.find("a1.conf") == std::string::npos) continue;
    const auto cut = bed.States();
    testing::MemoryKeyStore noKey;
    EXPECT_FALSE(bed.Restart(noKey));
    EXPECT_EQ(bed.States(), cut);
    ASSERT_TRUE(bed.Restart());
    EXPECT_EQ(bed.States(), before);
    break;
  }
}

// A recovery cut short itself is finished by the next start.
TEST(RecoveryTest, ARecoveryCutShortIsFinishedByTheNextStart) {
  std::map<std::string, std::vector<FileState>> before;
  for (int n = 1;; ++n) {
    TwoClients bed;
    before = bed.States();
    std::string point;
    ASSERT_TRUE(bed.ApplyCutAfter(n, point));
    if (!point.starts_with("rename ") || point.find("a1.conf") == std::string::npos) continue;
    bool struck = true;
    for (int m = 1; struck; ++m) {
      platform::fake::FaultyFileSystem faulty;
      platform::ScopedFileSystem scope(faulty);
      testsupport::PowerCut cut(faulty, m);
      (void)bed.Restart();
      struck = cut.Struck();
    }
    auto recovered = bed.Restart();
    ASSERT_TRUE(recovered);
    EXPECT_EQ(bed.States(), before);
    break;
  }
}

}  // namespace
}  // namespace quorvex::agents
