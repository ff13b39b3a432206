#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "agents/hermes.h"
#include "agents/manager.h"
#include "agents/manager_apply_journal.h"
#include "agents/manager_testing.h"
#include "backup/memory_keys.h"
#include "core/path.h"
#include "json/decode.h"
#include "json/encode.h"
#include "plan/plan.h"
#include "platform/app_data.h"
#include "platform/fake/fs.h"
#include "platform/fs.h"
#include "steady/steady.h"
#include "testsupport/fifo.h"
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

void PrintTo(const FileState& state, std::ostream* out) {
  *out << ::testing::PrintToString(state.content) << " mode " << std::oct << state.mode << std::dec;
}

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

  // The import into both clients, or into b alone, which only replaces files.
  std::string Plan(bool withA = true) {
    std::vector<ImportTarget> targets;
    if (withA) targets.push_back({.Agent = a, .Import = ImportOf("sk-new-key")});
    targets.push_back({.Agent = b, .Import = ImportOf("sk-new-key")});
    auto batch = bed.manager.PlanImports(std::move(targets));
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

  fs::path JournalFile() const { return bed.DataDir() / "unfinished-apply.json"; }
  fs::path SetAsideFile() const { return bed.DataDir() / "unfinished-apply.set-aside.json"; }
  detail::ApplyJournal ReadJournal() const {
    return detail::JournalFromJSON(json::Decode(testsupport::ReadFileOrDie(JournalFile())).value())
        .value();
  }
  void WriteJournal(const detail::ApplyJournal& journal) const {
    WriteFileOrDie(JournalFile(), json::Encode(detail::ToJSON(journal)).value());
  }

  // The apply with the faults in place.
  core::Status ApplyWith(const std::vector<platform::fake::Fault>& faults) {
    const std::string id = Plan();
    platform::fake::FaultyFileSystem faulty;
    for (const platform::fake::Fault& fault : faults) faulty.Inject(fault);
    platform::ScopedFileSystem scope(faulty);
    return bed.manager.Apply(id);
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

// A bed whose apply was cut after a1.conf got its new content, before b.conf did.
std::unique_ptr<TwoClients> CutInTheMiddle() {
  // Every bed's apply makes the same calls: the point is looked for once.
  static int found = 0;
  for (int n = found ? found : 1;; ++n) {
    auto bed = std::make_unique<TwoClients>();
    std::string point;
    EXPECT_TRUE(bed->ApplyCutAfter(n, point)) << "the apply ended before a1.conf was replaced";
    if (point.starts_with("rename ") && point.find("a1.conf") != std::string::npos) {
      found = n;
      return bed;
    }
  }
}

// A rename whose source is a temporary sibling of `file` (the atomic writer's last step), failing
// as a missing file does, which is not retried.
platform::fake::Fault RenameOfSiblingFails(const fs::path& file, int after, int times) {
  const std::string sibling = "." + file.filename().string() + ".";
  return {.op = platform::fake::Op::kRename,
          .path =
              [=](const fs::path& p) {
                return p.parent_path() == file.parent_path() &&
                       p.filename().string().starts_with(sibling);
              },
          .kind = platform::FsErrorKind::kFileNotFound,
          .after = after,
          .times = times};
}

// The paths in `folder` and below it.
platform::fake::PathMatcher Below(fs::path folder) {
  return [folder = std::move(folder)](const fs::path& path) {
    return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first ==
           folder.end();
  };
}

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
    backup::MemoryKeys noKey;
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

// The folder of a client's backup entry the journal names.
fs::path EntryFolder(const TwoClients& bed, const detail::JournalClient& client) {
  return bed.bed.DataDir() / "backups" / core::PathFromUtf8(client.agent) /
         core::PathFromUtf8(client.backup);
}

// A journal that disagrees with what the data directory holds, or that a store reading fine can
// never finish, is set aside, kept as it was, and never acted on: nothing is written, least of
// all where it points, and the recovery names the clients it names for the user to look at.
TEST(RecoveryTest, AJournalThatDisagreesWithTheBackupsIsSetAsideUnused) {
  struct Case {
    std::string name;
    // Tampers with the journal the cut apply left, or with the data directory; `victim` is a
    // file of the user's.
    std::function<void(detail::ApplyJournal&, const TwoClients& bed, const fs::path& victim)>
        tamper;
  };
  const std::string victimText = "ssh-ed25519 AAAA user@host\n";
  const std::vector<Case> cases = {
      {"records aimed at a new file",
       [](detail::ApplyJournal& j, const TwoClients& bed, const fs::path&) {
         j.recordsPath = core::Utf8(bed.bed.Home() / ".ssh/authorized_keys");
       }},
      {"records aimed at a copy of a file, its content as the new records",
       [&](detail::ApplyJournal& j, const TwoClients&, const fs::path& victim) {
         j.recordsPath = core::Utf8(victim);
         j.recordsNew = victimText;
         j.recordsOld = "{}\n";
       }},
      {"a file its backup does not list",
       [&](detail::ApplyJournal& j, const TwoClients&, const fs::path& victim) {
         j.clients[0].files[0].path = core::Utf8(victim);
         j.clients[0].files[0].newHash = plan::Hash(victimText);
       }},
      {"a content before its backup does not hold",
       [](detail::ApplyJournal& j, const TwoClients&, const fs::path&) {
         j.clients[0].files[0].oldHash = plan::Hash("key = sk-other\n");
       }},
      {"a client twice", [](detail::ApplyJournal& j, const TwoClients&,
                            const fs::path&) { j.clients.push_back(j.clients[0]); }},
      {"an earlier import its backup does not hold",
       [](detail::ApplyJournal& j, const TwoClients&, const fs::path&) {
         j.recordsOld =
             EncodeRecords({{"a", {.Reason = "import", .Import = ImportSnapshot{}}}}).value();
       }},
      {"a client name that leaves the backup folder",
       [](detail::ApplyJournal& j, const TwoClients&, const fs::path&) {
         j.clients[0].agent = "../a";
       }},
      {"a backup entry the store does not hold",
       [](detail::ApplyJournal& j, const TwoClients&, const fs::path&) {
         j.clients[0].backup = "20250102-030405.000000-abcdef";
       }},
      {"another client's backup entry",
       [](detail::ApplyJournal& j, const TwoClients&, const fs::path&) {
         j.clients[0].backup = j.clients[1].backup;
       }},
      {"clients without backups at all",
       [](detail::ApplyJournal& j, const TwoClients&, const fs::path&) {
         for (int n = 0; n < 1000; ++n) {
           j.clients.push_back({.agent = "c" + std::to_string(n), .backup = j.clients[0].backup});
         }
         std::swap(j.clients.front(), j.clients.back());
       }},
      {"a data folder restored without its backups",
       [](detail::ApplyJournal&, const TwoClients& bed, const fs::path&) {
         fs::remove_all(bed.bed.DataDir() / "backups");
       }},
      {"a backup entry whose file is damaged",
       [](detail::ApplyJournal& j, const TwoClients& bed, const fs::path&) {
         const fs::path blob = EntryFolder(bed, j.clients[0]) / "0.bin";
         std::string sealed = testsupport::ReadFileOrDie(blob);
         sealed.back() ^= 1;
         WriteFileOrDie(blob, sealed);
       }},
      {"a backup entry whose file is gone",
       [](detail::ApplyJournal& j, const TwoClients& bed, const fs::path&) {
         fs::remove(EntryFolder(bed, j.clients[0]) / "0.bin");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bed = CutInTheMiddle();
    const fs::path home = bed->bed.Home();
    const fs::path victim = home / "victim";
    WriteFileOrDie(victim, victimText);
    detail::ApplyJournal journal = bed->ReadJournal();
    c.tamper(journal, *bed, victim);
    bed->WriteJournal(journal);
    const std::string planted = testsupport::ReadFileOrDie(bed->JournalFile());
    const auto cut = bed->States();

    auto recovered = bed->Restart();
    ASSERT_TRUE(recovered) << recovered.error().Text();
    ASSERT_TRUE(*recovered);
    EXPECT_THAT((*recovered)->Undone, IsEmpty());
    EXPECT_EQ((*recovered)->SetAside, core::Utf8(bed->SetAsideFile()));
    std::vector<std::string> named;
    for (const detail::JournalClient& client : journal.clients) named.push_back(client.agent);
    EXPECT_EQ((*recovered)->Unchecked, named);
    EXPECT_EQ(bed->States(), cut);
    EXPECT_EQ(testsupport::ReadFileOrDie(victim), victimText);
    EXPECT_FALSE(fs::exists(home / ".ssh"));
    EXPECT_FALSE(fs::exists(bed->JournalFile()));
    EXPECT_EQ(testsupport::ReadFileOrDie(bed->SetAsideFile()), planted);
  }
}

// What may heal keeps the journal, touching nothing, and the start after it recovers: the
// client's backup folder or a file of its entry that cannot be read now, a client's file that
// cannot be read now.
TEST(RecoveryTest, ARecoveryWaitsOnlyForWhatCanHeal) {
  struct Case {
    std::string name;
    std::function<platform::fake::Fault(const TwoClients& bed, const detail::ApplyJournal&)> fault;
  };
  const std::vector<Case> cases = {
      {"the client's backup folder",
       [](const TwoClients& bed, const detail::ApplyJournal&) {
         return platform::fake::Fault{
             .op = platform::fake::Op::kReadDir,
             .path = platform::fake::PathIs(bed.bed.DataDir() / "backups/a")};
       }},
      {"a file of the backup entry",
       [](const TwoClients& bed, const detail::ApplyJournal& j) {
         return platform::fake::Fault{
             .op = platform::fake::Op::kOpenRead,
             .path = platform::fake::PathIs(EntryFolder(bed, j.clients[0]) / "0.bin")};
       }},
      {"a file of the client",
       [](const TwoClients& bed, const detail::ApplyJournal&) {
         return platform::fake::Fault{.op = platform::fake::Op::kOpenRead,
                                      .path = platform::fake::PathIs(bed.bed.Home() / "b.conf")};
       }},
  };
  std::map<std::string, std::vector<FileState>> before;
  {
    TwoClients fresh;
    before = fresh.States();
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bed = CutInTheMiddle();
    const auto cut = bed->States();
    {
      platform::fake::FaultyFileSystem faulty;
      faulty.Inject(c.fault(*bed, bed->ReadJournal()));
      platform::ScopedFileSystem scope(faulty);
      auto waiting = bed->Restart();
      ASSERT_FALSE(waiting);
      EXPECT_TRUE(waiting.error().Is(ErrUnfinishedApply)) << waiting.error().Text();
    }
    EXPECT_EQ(bed->States(), cut);
    EXPECT_TRUE(fs::exists(bed->JournalFile()));
    EXPECT_FALSE(fs::exists(bed->SetAsideFile()));

    auto recovered = bed->Restart();
    ASSERT_TRUE(recovered) << recovered.error().Text();
    EXPECT_EQ(bed->States(), before);
    EXPECT_FALSE(fs::exists(bed->JournalFile()));
  }
}

// Journals no apply writes are set aside as well: one that does not decode, and a FIFO, which a
// read would wait on for ever.
TEST(RecoveryTest, AJournalNoApplyWroteIsSetAside) {
  TwoClients bed;
  WriteFileOrDie(bed.JournalFile(), "{\"clients\": [");
  ASSERT_TRUE(bed.Restart());
  EXPECT_EQ(testsupport::ReadFileOrDie(bed.SetAsideFile()), "{\"clients\": [");
  if (!testsupport::MakeFifo(bed.JournalFile())) GTEST_SKIP() << "no FIFOs on this system";
  auto recovered = bed.Restart();
  ASSERT_TRUE(recovered) << recovered.error().Text();
  ASSERT_TRUE(*recovered);
  EXPECT_FALSE(fs::exists(bed.JournalFile()));
  EXPECT_TRUE(fs::is_fifo(core::PathFromUtf8((*recovered)->SetAside)));
  EXPECT_EQ(testsupport::ReadFileOrDie(bed.SetAsideFile()), "{\"clients\": [");
}

// What a journal no apply wrote is set aside under, and what stays where it is: a journal set
// aside earlier is kept, and a name in use is passed over.
struct SetAsideCase {
  std::string name;
  // Puts the journal and anything else in place, in the data directory.
  std::function<void(const fs::path& data)> plant;
  // The set-aside name the journal goes to, and what is then there (a folder's as "<folder>").
  std::string aside;
  std::string content;
  // Names in the data directory, with what each holds afterwards, as before.
  std::map<std::string, std::string> kept;
};

// What a name in the data directory holds: a file's content, "<folder>", "<link to T>" or
// "<missing>".
std::string Held(const fs::path& path) {
  if (fs::is_symlink(path)) return "<link to " + core::Utf8(fs::read_symlink(path)) + ">";
  if (!fs::exists(path)) return "<missing>";
  if (fs::is_directory(path)) return "<folder>";
  return testsupport::ReadFileOrDie(path);
}

void ExpectSetAside(const std::vector<SetAsideCase>& cases) {
  for (const SetAsideCase& c : cases) {
    SCOPED_TRACE(c.name);
    TwoClients bed;
    const fs::path data = bed.bed.DataDir();
    fs::create_directories(data);
    c.plant(data);
    const auto before = bed.States();
    auto recovered = bed.Restart();
    ASSERT_TRUE(recovered) << recovered.error().Text();
    ASSERT_TRUE(*recovered);
    EXPECT_EQ((*recovered)->SetAside, core::Utf8(data / core::PathFromUtf8(c.aside)));
    EXPECT_THAT((*recovered)->Unchecked, IsEmpty());
    EXPECT_FALSE(fs::exists(fs::symlink_status(bed.JournalFile())));
    EXPECT_EQ(Held(data / core::PathFromUtf8(c.aside)), c.content);
    for (const auto& [name, held] : c.kept)
      EXPECT_EQ(Held(data / core::PathFromUtf8(name)), held) << name;
    EXPECT_EQ(bed.States(), before);
  }
}

TEST(RecoveryTest, AJournalNoApplyWroteGoesUnderAFreeName) {
  const auto file = [](const std::string& name, const std::string& content) {
    return [=](const fs::path& data) { WriteFileOrDie(data / core::PathFromUtf8(name), content); };
  };
  const auto folder = [](const std::string& name) {
    return [=](const fs::path& data) {
      fs::create_directories(data / core::PathFromUtf8(name) / "inside");
    };
  };
  const auto all = [](std::vector<std::function<void(const fs::path&)>> steps) {
    return [=](const fs::path& data) {
      for (const auto& step : steps) step(data);
    };
  };
  const std::string journal = "unfinished-apply.json";
  const std::string aside = "unfinished-apply.set-aside.json";
  ExpectSetAside({
      {"a JSON list", file(journal, "[]"), aside, "[]", {}},
      {"a JSON list of a journal",
       file(journal, R"([{"clients": [], "records": ""}])"),
       aside,
       R"([{"clients": [], "records": ""}])",
       {}},
      {"a folder", folder(journal), aside, "<folder>", {}},
      {"a folder where it is set aside",
       all({file(journal, "{"), folder(aside)}),
       "unfinished-apply.set-aside-2.json",
       "{",
       {{aside, "<folder>"}}},
      {"two journals set aside earlier",
       all({file(journal, "{"), file(aside, "first"),
            file("unfinished-apply.set-aside-2.json", "second")}),
       "unfinished-apply.set-aside-3.json",
       "{",
       {{aside, "first"}, {"unfinished-apply.set-aside-2.json", "second"}}},
  });
}

// Links are judged as what they are, never followed: a link to a real journal is no apply's, and
// a link where a journal would be set aside is passed over, whatever it leads to.
TEST(RecoveryTest, AJournalThatIsALinkIsSetAsideAsTheLinkItIs) {
  const std::string journal = "unfinished-apply.json";
  const std::string aside = "unfinished-apply.set-aside.json";
  const auto link = [](const std::string& target, const std::string& name) {
    return [=](const fs::path& data) {
      fs::create_symlink(core::PathFromUtf8(target), data / core::PathFromUtf8(name));
    };
  };
  ExpectSetAside({
      {"a link loop",
       [=](const fs::path& data) {
         link("loop.json", journal)(data);
         link(journal, "loop.json")(data);
       },
       aside,
       "<link to loop.json>",
       {{"loop.json", "<link to unfinished-apply.json>"}}},
      {"a link that leads nowhere", link("gone.json", journal), aside, "<link to gone.json>", {}},
      {"a dangling link where it is set aside",
       [=](const fs::path& data) {
         WriteFileOrDie(data / core::PathFromUtf8(journal), "{");
         link("elsewhere.json", aside)(data);
       },
       "unfinished-apply.set-aside-2.json",
       "{",
       {{aside, "<link to elsewhere.json>"}, {"elsewhere.json", "<missing>"}}},
  });

  // A link to the journal a cut apply left, as good as the journal itself, undoes nothing.
  auto bed = CutInTheMiddle();
  const auto cut = bed->States();
  const fs::path real = bed->bed.DataDir() / "real.json";
  fs::rename(bed->JournalFile(), real);
  fs::create_symlink("real.json", bed->JournalFile());
  auto recovered = bed->Restart();
  ASSERT_TRUE(recovered) << recovered.error().Text();
  ASSERT_TRUE(*recovered);
  EXPECT_THAT((*recovered)->Undone, IsEmpty());
  EXPECT_EQ(bed->States(), cut);
  EXPECT_TRUE(fs::is_symlink(bed->SetAsideFile()));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(real)));
}

// A write failing anywhere in the apply leaves every client as before and no journal: the same
// outcome as a crash at that point and the next start, by the same rule.
TEST(RecoveryTest, AWriteFailingAnywhereLeavesEveryClientAsBeforeAndNoJournal) {
  std::map<std::string, std::vector<FileState>> before;
  for (int n = 0;; ++n) {
    SCOPED_TRACE("rename " + std::to_string(n) + " fails");
    TwoClients bed;
    before = bed.States();
    auto applied = bed.ApplyWith({{.op = platform::fake::Op::kRename,
                                   .kind = platform::FsErrorKind::kFileNotFound,
                                   .after = n,
                                   .times = 1}});
    EXPECT_FALSE(fs::exists(bed.JournalFile()));
    if (applied) break;
    EXPECT_EQ(bed.States(), before);
    EXPECT_THAT(Records(bed.bed.env, bed.bed.folders), IsEmpty());
    for (const std::string client : {"a", "b"}) {
      const std::vector<backup::Entry> entries = bed.bed.store->List(client).value();
      for (const backup::Entry& entry : entries) {
        EXPECT_TRUE(bed.bed.store->Load(client, entry.ID)) << entry.ID;
      }
    }
  }
}

// A write that fails while a1.conf cannot be put back either leaves the journal, with an error
// that names the client; the next start finishes the undo.
TEST(RecoveryTest, AFailedPutBackKeepsTheJournalForTheNextStart) {
  TwoClients bed;
  const auto before = bed.States();
  auto applied = bed.ApplyWith({RenameOfSiblingFails(bed.bed.Home() / "b.conf", 0, 1),
                                RenameOfSiblingFails(bed.bed.Home() / "a1.conf", 1, -1)});
  ASSERT_FALSE(applied);
  ASSERT_TRUE(applied.error().Is(ErrUnfinishedApply)) << applied.error().Text();
  const auto* waiting = applied.error().As<UnfinishedApply>();
  ASSERT_TRUE(waiting);
  EXPECT_THAT(waiting->clients, ElementsAre("a"));
  EXPECT_THAT(testsupport::ReadFileOrDie(bed.bed.Home() / "a1.conf"),
              ::testing::StartsWith("key = sk-new-key\n"));
  ASSERT_TRUE(fs::exists(bed.JournalFile()));

  auto recovered = bed.Restart();
  ASSERT_TRUE(recovered) << recovered.error().Text();
  EXPECT_EQ(bed.States(), before);
  EXPECT_FALSE(fs::exists(bed.JournalFile()));
}

// While an apply cut short cannot be undone (the backup key unreadable), a later apply in the
// same run refuses, naming the client, and leaves the journal; once the key is back, the next
// apply undoes the cut one first.
TEST(RecoveryTest, AnApplyWhileAJournalWaitsRecoversItOrRefuses) {
  auto bed = CutInTheMiddle();
  const auto cut = bed->States();
  backup::MemoryKeys keys;
  auto store = std::make_shared<backup::Store>(bed->bed.DataDir() / "backups", keys, 0,
                                               bed->bed.clock, bed->bed.random);
  Manager run(store, bed->bed.random, bed->bed.clock, bed->bed.env, bed->bed.folders);
  EXPECT_FALSE(run.Recover());
  const auto applyAgain = [&] {
    auto batch = run.PlanImports({{.Agent = bed->b, .Import = ImportOf("sk-third-key")}});
    EXPECT_TRUE(batch) << batch.error().Text();
    return run.Apply(batch ? batch->ID : "");
  };

  auto refused = applyAgain();
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(ErrUnfinishedApply)) << refused.error().Text();
  ASSERT_TRUE(refused.error().As<UnfinishedApply>());
  EXPECT_THAT(refused.error().As<UnfinishedApply>()->clients, ElementsAre("a"));
  EXPECT_EQ(bed->States(), cut);
  EXPECT_TRUE(fs::exists(bed->JournalFile()));

  keys.key = bed->bed.keys.key;
  auto applied = applyAgain();
  ASSERT_TRUE(applied) << applied.error().Text();
  EXPECT_FALSE(fs::exists(bed->JournalFile()));
  EXPECT_EQ(testsupport::ReadFileOrDie(bed->bed.Home() / "a1.conf"), "key = sk-old-a\n");
  EXPECT_FALSE(fs::exists(bed->bed.Home() / "a2.conf"));
  EXPECT_THAT(testsupport::ReadFileOrDie(bed->bed.Home() / "b.conf"),
              ::testing::StartsWith("key = sk-third-key\n"));
}

// A removal through a symbolic link empties the file the link leads to (the link stays): that
// is what the apply left there, not a change of the user's. Wherever the apply is cut, the
// next start leaves the file all as before or all as removed, its record agreeing, and names
// nothing as changed since.
TEST(RecoveryTest, AFileRemovedThroughALinkIsPutBackOrLeftRemoved) {
  for (int n = 0;; ++n) {
    TestBed bed;
    const fs::path link = bed.Home() / "c.conf";
    const fs::path real = bed.Home() / "dotfiles/c.conf";
    WriteFileOrDie(real, "key = sk-mine\n");
    fs::create_symlink(real, link);
    const auto c = std::make_shared<FakeAgent>("c", std::vector<fs::path>{link});
    auto official = bed.manager.PlanOfficial(c);  // no baseline: the file is removed
    ASSERT_TRUE(official) << official.error().Text();
    bool struck = false;
    {
      platform::fake::FaultyFileSystem faulty;
      platform::ScopedFileSystem scope(faulty);
      testsupport::PowerCut cut(faulty, n);
      (void)bed.manager.Apply(official->ID);
      struck = cut.Struck();
    }
    SCOPED_TRACE("cut after change " + std::to_string(n));
    auto store = std::make_shared<backup::Store>(bed.DataDir() / "backups", bed.keys, 0, bed.clock,
                                                 bed.random);
    Manager next(store, bed.random, bed.clock, bed.env, bed.folders);
    auto recovered = next.Recover();
    ASSERT_TRUE(recovered) << recovered.error().Text();
    const std::string now = testsupport::ReadFileOrDie(real);
    EXPECT_TRUE(now == "key = sk-mine\n" || now.empty()) << now;
    EXPECT_EQ(Records(bed.env, bed.folders).contains("c"), now.empty());
    if (*recovered) {
      EXPECT_THAT((*recovered)->Kept, IsEmpty());
    }
    EXPECT_TRUE(fs::is_symlink(link));
    if (!struck) {
      EXPECT_TRUE(now.empty());
      break;
    }
  }
}

// A write that fails where putting back fails too (a full disk, a folder made read-only, from
// any step of the apply on) keeps its journal while a file is not as before, also when none
// could be put back: the plan's folders cannot be flushed, so not even a plan left whole may
// lose it. Once the user frees the disk, a retry in the same run writes every file of every
// client, its records agreeing: its preview is made from settled files, and an apply previewed
// while the journal still waited refuses as stale when settling it changed a file.
TEST(RecoveryTest, ARetryAfterAFailedPutBackInTheSameRunWritesEveryClientWhole) {
  steady::ScopedSleep noWaits([](core::Duration) {});
  struct Case {
    std::string name;
    // Else the whole disk is full, and still removes files (which frees space).
    bool readOnlyHome = false;
    // The retry's preview is made before the user frees the disk (staging needs a disk that
    // takes writes).
    bool previewWhileRefused = false;
    // The apply imports into both clients, else into b alone over records that exist already:
    // a plan that only replaces files, so that a put-back that cannot write leaves it whole.
    bool withA = true;
  };
  const std::vector<Case> cases = {
      {"a full disk"},
      {"a full disk, a plan that only replaces files", false, false, false},
      {"a read-only home folder, previewed again before it is writable", true, true},
  };
  const auto fullDisk = [](platform::fake::Op op) {
    return testsupport::ChangesTheDisk(op) && op != platform::fake::Op::kRemove;
  };
  const auto setUp = [](const Case& c, TwoClients& bed) {
    if (!c.withA) WriteFileOrDie(bed.bed.RecordsPath(), "{}");
  };
  for (const Case& c : cases) {
    std::map<std::string, std::vector<FileState>> before, after;
    {
      TwoClients whole;
      setUp(c, whole);
      before = whole.States();
      ASSERT_TRUE(whole.bed.manager.Apply(whole.Plan(c.withA)));
      after = whole.States();
    }
    for (int n = 0;; ++n) {
      SCOPED_TRACE(c.name + ", from change " + std::to_string(n) + " on");
      TwoClients bed;
      setUp(c, bed);
      const std::string id = bed.Plan(c.withA);
      platform::fake::FaultyFileSystem faulty;
      platform::ScopedFileSystem scope(faulty);
      testsupport::ChangesRefused refused =
          c.readOnlyHome ? testsupport::ChangesRefused(faulty, n, Below(bed.bed.Home()))
                         : testsupport::ChangesRefused(faulty, n, nullptr, fullDisk);
      auto applied = bed.bed.manager.Apply(id);
      if (!refused.Struck()) {
        EXPECT_TRUE(applied) << applied.error().Text();
        break;
      }
      if (applied) {
        EXPECT_EQ(bed.States(), after);
        continue;
      }
      if (bed.States() != before) {
        EXPECT_TRUE(fs::exists(bed.JournalFile())) << applied.error().Text();
      }
      const std::string early = c.previewWhileRefused ? bed.Plan(c.withA) : "";
      refused.Free();
      bool retried = false;
      if (!early.empty()) {
        auto stale = bed.bed.manager.Apply(early);
        retried = stale.has_value();
        if (!stale) {
          EXPECT_TRUE(stale.error().Is(ErrPreviewExpired)) << stale.error().Text();
          EXPECT_EQ(bed.States(), before);
        }
      }
      if (!retried) {
        auto retry = bed.bed.manager.Apply(bed.Plan(c.withA));
        ASSERT_TRUE(retry) << retry.error().Text();
      }
      EXPECT_EQ(bed.States(), after);
      const RecordMap records = Records(bed.bed.env, bed.bed.folders);
      EXPECT_EQ(records.contains("a"), c.withA);
      EXPECT_TRUE(records.contains("b"));
      EXPECT_FALSE(fs::exists(bed.JournalFile()));
    }
  }
}

// Hermes refuses an entry of the relay's name that its ownership file does not vouch for. A
// failed write whose put-back fails (its folder made read-only from any step of the apply on)
// may leave config.yaml written and the ownership file put back; once the folder is writable
// again, the retry in the same run is previewed from settled files, not refused as foreign.
TEST(RecoveryTest, ARetriedHermesImportIsNotTakenForAForeignEntry) {
  steady::ScopedSleep noWaits([](core::Duration) {});
  const auto import = [](TestBed& bed, const AgentPtr& hermes) -> core::Status {
    auto catalog = std::make_shared<catalog::Catalog>();
    catalog->models.push_back({.id = "gpt-5"});
    auto batch = bed.manager.PlanImports(
        {{.Agent = hermes,
          .Import = {.Key = "sk-relay-hermes-0123456789", .Model = "gpt-5", .Catalog = catalog}}});
    if (!batch) return std::unexpected(batch.error());
    return bed.manager.Apply(batch->ID);
  };
  for (int n = 0;; ++n) {
    SCOPED_TRACE("read-only from change " + std::to_string(n) + " on");
    TestBed bed;
    const fs::path folder = platform::HermesDefaultHome(bed.folders);
    WriteFileOrDie(folder / "config.yaml", "model:\n  default: llama-3\n");
    const auto hermes = std::make_shared<Hermes>(bed.Deps());
    platform::fake::FaultyFileSystem faulty;
    platform::ScopedFileSystem scope(faulty);
    testsupport::ChangesRefused refused(faulty, n, Below(folder));
    auto applied = import(bed, hermes);
    if (!refused.Struck()) {
      EXPECT_TRUE(applied) << applied.error().Text();
      break;
    }
    refused.Free();
    if (applied) continue;
    auto retried = import(bed, hermes);
    ASSERT_TRUE(retried) << retried.error().Text();
    EXPECT_EQ(hermes->Status().State, "ours");
  }
}

// The user replaces a1.conf once the apply wrote it, and a later step fails: a1.conf is left as
// the user made it and named, and the rest of every client is put back, as a crash at that
// point and the next start leave it (AFileEditedAfterTheCrashIsKeptAndNamed).
TEST(RecoveryTest, AFileReplacedAfterTheApplyWroteItOutlivesAFailedWrite) {
  for (int n = 0;; ++n) {
    SCOPED_TRACE("rename " + std::to_string(n) + " fails");
    TwoClients bed;
    const auto before = bed.States();
    const fs::path mine = bed.bed.Home() / "a1.conf";
    const std::string id = bed.Plan();
    platform::fake::FaultyFileSystem faulty;
    std::mutex mu;
    bool written = false, replaced = false;
    faulty.OnCall([&](platform::fake::Op op, const fs::path& path) {
      std::lock_guard lock(mu);
      if (written && !replaced) {
        replaced = true;
        WriteFileOrDie(mine, "key = sk-mine\n");
      }
      written =
          written || (op == platform::fake::Op::kRename && path.parent_path() == bed.bed.Home() &&
                      path.filename().string().starts_with(".a1.conf."));
    });
    faulty.Inject({.op = platform::fake::Op::kRename,
                   .kind = platform::FsErrorKind::kFileNotFound,
                   .after = n,
                   .times = 1});
    platform::ScopedFileSystem scope(faulty);
    auto applied = bed.bed.manager.Apply(id);
    if (applied) break;
    if (!replaced) continue;
    EXPECT_EQ(testsupport::ReadFileOrDie(mine), "key = sk-mine\n");
    EXPECT_THAT(applied.error().Text(),
                ::testing::HasSubstr(mine.string() + " changed after it was written"));
    auto states = bed.States();
    states["a"][0] = before.at("a")[0];
    EXPECT_EQ(states, before);
    EXPECT_THAT(Records(bed.bed.env, bed.bed.folders), IsEmpty());
    EXPECT_FALSE(fs::exists(bed.JournalFile()));
  }
}

}  // namespace
}  // namespace quorvex::agents
