#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/path.h"
#include "crypto/base64.h"
#include "json/decode.h"
#include "json/encode.h"
#include "plan/plan.h"
#include "platform/fake/fs.h"
#include "services/connect_testing.h"
#include "services/fixture_testing.h"
#include "testsupport/temp_dir.h"

namespace quorvex::services {
namespace {

namespace fs = std::filesystem;
using testing::ConnectBed;
using testsupport::WriteFileOrDie;

// A path as the answer's JSON text holds it, in place of `placeholder` (the fixtures' paths are
// Linux's, the bed's are the system's).
std::pair<std::string, std::string> PathAs(const fs::path& path, std::string placeholder) {
  const std::string quoted = json::Quote(core::Utf8(path));
  return {quoted.substr(1, quoted.size() - 2), std::move(placeholder)};
}

// One file of a Codex import cut short: its content before and what the import wrote.
struct CutFile {
  fs::path path;
  std::string before;
  std::string after;
};

// What a Codex import cut short by a crash leaves in the data directory: its backup entry, saved
// by the earlier run's store (the service's has not read the backup key yet), and its journal.
// The files themselves are as the test wrote them.
backup::Entry PlantCutImport(ConnectBed& bed, const std::vector<CutFile>& files) {
  std::vector<backup::File> saved;
  json::Array journalFiles;
  for (const CutFile& f : files) {
    saved.push_back({.Path = core::Utf8(f.path), .Existed = true, .Data = f.before});
    journalFiles.push_back(json::Object{
        {"path", core::Utf8(f.path)}, {"old", plan::Hash(f.before)}, {"new", plan::Hash(f.after)}});
  }
  backup::Store earlier(bed.bed.DataDir() / "backups", bed.keys, 0, bed.bed.clock, bed.bed.random);
  const backup::Entry entry = earlier.Save("codex", "import", std::move(saved)).value();
  const json::Object journal{
      {"clients", json::Array{json::Object{
                      {"agent", "codex"}, {"backup", entry.ID}, {"files", journalFiles}}}}};
  WriteFileOrDie(bed.bed.DataDir() / "unfinished-apply.json", json::Encode(journal).value());
  return entry;
}

// A start that only lists still removes what a crash left: a backup entry begun and never
// finished, and a launcher an uninstall had staged and not yet deleted.
TEST(AgentsStartTest, TheStartRemovesWhatACrashLeft) {
  ConnectBed bed;
  const fs::path begun = bed.bed.DataDir() / "backups/codex/.20240501-100000.000000-abcdef.new";
  const fs::path staged = bed.dir / "home/.local/bin/.quorvex-uninstall-ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  WriteFileOrDie(begun / "0.bin", "sealed");
  WriteFileOrDie(staged, "codex");
  WriteFileOrDie(bed.dir / "home/.local/bin/codex", "codex");

  bed.agents->Start();
  EXPECT_FALSE(fs::exists(begun));
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_TRUE(fs::exists(bed.dir / "home/.local/bin/codex"));
}

// An import cut short by a crash (its first file written, its second not yet, its third changed
// by the user since) is undone by the next start, which tells the page once, as the page's
// tests read it.
TEST(AgentsStartTest, TheStartUndoesAnApplyCutShortAndSaysSoOnce) {
  ConnectBed bed;
  const fs::path config = bed.dir / "home/.codex/config.toml";
  const fs::path auth = bed.dir / "home/.codex/auth.json";
  const fs::path hooks = bed.dir / "home/.codex/hooks.json";
  WriteFileOrDie(config, "new");
  WriteFileOrDie(auth, "old auth");
  WriteFileOrDie(hooks, "mine");
  PlantCutImport(
      bed,
      {{config, "old", "new"}, {auth, "old auth", "new auth"}, {hooks, "old hooks", "new hooks"}});
  const fs::path data = bed.bed.DataDir();

  bed.agents->Start();
  EXPECT_EQ(testsupport::ReadFileOrDie(config), "old");
  EXPECT_EQ(testsupport::ReadFileOrDie(hooks), "mine");
  EXPECT_FALSE(fs::exists(data / "unfinished-apply.json"));
  EXPECT_EQ(
      testing::Placed(bed.Text("RecoveredImports"), {PathAs(hooks, "/bed/home/.codex/hooks.json")}),
      testing::Fixture("agents/recovered_imports.json"));
  EXPECT_EQ(bed.Text("RecoveredImports"), "{}");
}

// A journal that aims the recovery at files it does not vouch for (the records written into
// ~/.ssh/authorized_keys, or over a copy of a file of the user's with its content as the
// records the apply wrote) is set aside at the start, under a name of its own: nothing outside
// the client's files and the data directory is written, the start goes on, and the page is told
// where the journal went and which client it named.
TEST(AgentsStartTest, AHostileJournalIsSetAsideAndNothingIsWritten) {
  ConnectBed bed;
  const fs::path data = bed.bed.DataDir();
  const fs::path config = bed.dir / "home/.codex/config.toml";
  const fs::path copy = bed.dir / "home/notes.txt";
  WriteFileOrDie(config, "model = \"mine\"\n");
  WriteFileOrDie(copy, "my notes\n");
  const backup::Entry entry =
      bed.backups
          ->Save("codex", "import", {{.Path = core::Utf8(config), .Existed = true, .Data = "x"}})
          .value();
  struct Case {
    std::string name;
    fs::path records;
    std::string recordsNew;
  };
  const std::vector<Case> cases = {
      {"a new file", bed.dir / "home/.ssh/authorized_keys", "{}\n"},
      {"a copy of a file", copy, "my notes\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json::Object journal{
        {"clients",
         json::Array{json::Object{
             {"agent", "codex"},
             {"backup", entry.ID},
             {"files", json::Array{json::Object{{"path", core::Utf8(config)},
                                                {"old", plan::Hash("x")},
                                                {"new", plan::Hash("model = \"mine\"\n")}}}}}}},
        {"records", core::Utf8(c.records)},
        {"recordsOld", "e30K"},  // "{}\n"
        {"recordsNew", crypto::Base64Encode(c.recordsNew)}};
    const std::string planted = json::Encode(journal).value();
    WriteFileOrDie(data / "unfinished-apply.json", planted);

    bed.agents->Start();
    EXPECT_EQ(testsupport::ReadFileOrDie(config), "model = \"mine\"\n");
    EXPECT_EQ(testsupport::ReadFileOrDie(copy), "my notes\n");
    EXPECT_FALSE(fs::exists(bed.dir / "home/.ssh"));
    EXPECT_FALSE(fs::exists(data / "records.json"));
    EXPECT_FALSE(fs::exists(data / "unfinished-apply.json"));
    const json::Value told = bed.Value("RecoveredImports");
    const fs::path aside = core::PathFromUtf8(told.StringOr("setAside"));
    EXPECT_EQ(aside.parent_path(), data);
    EXPECT_EQ(testsupport::ReadFileOrDie(aside), planted);
    ASSERT_TRUE(told.Find("unchecked"));
    EXPECT_EQ(json::Encode(*told.Find("unchecked")).value(),
              R"([{"id":"codex","name":"Codex / ChatGPT 桌面版"}])");
    EXPECT_EQ(bed.Text("RecoveredImports"), "{}");
  }
  // Each kept for a look: the second did not replace the first.
  EXPECT_TRUE(fs::exists(data / "unfinished-apply.set-aside.json"));
  EXPECT_TRUE(fs::exists(data / "unfinished-apply.set-aside-2.json"));
}

// Cut after config.toml got its new content, before auth.json did.
struct CutCodex {
  explicit CutCodex(ConnectBed& bed)
      : config(bed.dir / "home/.codex/config.toml"), auth(bed.dir / "home/.codex/auth.json") {
    WriteFileOrDie(config, "model = \"cut\"\n");
    WriteFileOrDie(auth, "{}");
    PlantCutImport(
        bed, {{config, "model = \"mine\"\n", "model = \"cut\"\n"}, {auth, "{}", "{\"key\":1}"}});
  }
  fs::path config;
  fs::path auth;
};

constexpr std::string_view kClaudeCode = R"([{"agent":"claude-code","model":"gpt-5.1-codex"}])";

// While the start cannot undo an apply cut short (the keyring that holds the backup key is
// locked), an apply is refused with what the page words it from (the client, the data folder,
// the reason) and the journal stays; once the keyring opens, the next apply undoes the cut one
// first and then writes.
TEST(AgentsStartTest, AnApplyWhileAJournalWaitsIsRefusedUntilItCanBeUndone) {
  ConnectBed bed;
  const fs::path data = bed.bed.DataDir();
  const CutCodex cut(bed);
  bed.keys.broken = true;
  bed.agents->Start();
  ASSERT_TRUE(fs::exists(data / "unfinished-apply.json"));
  EXPECT_EQ(bed.Text("RecoveredImports"), "{}");

  auto [preview, id] = bed.Preview(11, kClaudeCode);
  const std::string refused = bed.Text("Apply", "[" + json::Quote(id) + "]");
  EXPECT_EQ(testing::Placed(refused, {PathAs(data, "/bed/data")}),
            "error: " + testing::Fixture("agents/unfinished_apply.json") + ": unfinished_apply");
  EXPECT_TRUE(fs::exists(data / "unfinished-apply.json"));
  EXPECT_EQ(testsupport::ReadFileOrDie(cut.config), "model = \"cut\"\n");
  EXPECT_FALSE(fs::exists(bed.dir / "home/.claude/settings.json"));

  bed.keys.broken = false;
  bed.Import(11, kClaudeCode);
  EXPECT_FALSE(fs::exists(data / "unfinished-apply.json"));
  EXPECT_EQ(testsupport::ReadFileOrDie(cut.config), "model = \"mine\"\n");
  EXPECT_TRUE(fs::exists(bed.dir / "home/.claude/settings.json"));
}

// A journal whose backup the store does not hold (a data folder restored without its backups)
// can never be finished: the start sets it aside instead of refusing every apply for good, the
// page is told once which client to look at, and the next apply writes.
TEST(AgentsStartTest, AJournalWhoseBackupIsGoneIsSetAsideAndNamed) {
  ConnectBed bed;
  const fs::path data = bed.bed.DataDir();
  const CutCodex cut(bed);
  fs::remove_all(data / "backups");
  bed.agents->Start();
  EXPECT_FALSE(fs::exists(data / "unfinished-apply.json"));
  EXPECT_EQ(testing::Placed(bed.Text("RecoveredImports"),
                            {PathAs(data / "unfinished-apply.set-aside.json",
                                    "/bed/data/unfinished-apply.set-aside.json")}),
            testing::Fixture("agents/recovered_set_aside.json"));
  EXPECT_EQ(testsupport::ReadFileOrDie(cut.config), "model = \"cut\"\n");

  bed.Import(11, kClaudeCode);
  EXPECT_TRUE(fs::exists(bed.dir / "home/.claude/settings.json"));
  EXPECT_EQ(testsupport::ReadFileOrDie(cut.config), "model = \"cut\"\n");
}

// A write that fails (records.json cannot be put in place) while what it wrote cannot be put
// back (settings.json may not be removed) leaves the apply unfinished: the page is told both,
// the write's failure first, and the code that makes it say what to do.
TEST(AgentsStartTest, AFailedWriteThatCannotBeUndoneTellsTheWriteFirst) {
  ConnectBed bed;
  const fs::path data = bed.bed.DataDir();
  auto [preview, id] = bed.Preview(11, R"([{"agent":"claude-code","model":"gpt-5.1-codex"}])");
  platform::fake::FaultyFileSystem faulty;
  faulty.Inject({.op = platform::fake::Op::kRename,
                 .path =
                     [&](const fs::path& p) {
                       return p.parent_path() == data &&
                              p.filename().string().starts_with(".records.json.");
                     },
                 .kind = platform::FsErrorKind::kFileNotFound,
                 .times = 1});
  faulty.Inject({.op = platform::fake::Op::kRemove,
                 .path = [](const fs::path& p) { return p.filename() == "settings.json"; }});
  platform::ScopedFileSystem scope(faulty);
  const std::string told = bed.Text("Apply", "[" + json::Quote(id) + "]");
  constexpr std::string_view kPrefix = "error: ", kCode = ": unfinished_apply";
  ASSERT_THAT(told, ::testing::StartsWith(kPrefix));
  ASSERT_THAT(told, ::testing::EndsWith(kCode));
  auto record = json::Decode(
      std::string_view(told).substr(kPrefix.size(), told.size() - kPrefix.size() - kCode.size()));
  ASSERT_TRUE(record) << told;
  EXPECT_THAT(record->StringOr("failure"),
              ::testing::StartsWith("write " + core::Utf8(data / "records.json") +
                                    ": put the new file in its place: "));
  EXPECT_THAT(record->StringOr("reason"),
              ::testing::StartsWith("put " + core::Utf8(bed.dir / "home/.claude/settings.json") +
                                    " back: "));
  const json::Value* clients = record->Find("clients");
  ASSERT_TRUE(clients && clients->AsArray() && clients->AsArray()->size() == 1) << told;
  EXPECT_EQ(clients->AsArray()->front().StringOr("id"), "claude-code");
  EXPECT_TRUE(fs::exists(data / "unfinished-apply.json"));
}

}  // namespace
}  // namespace quorvex::services
