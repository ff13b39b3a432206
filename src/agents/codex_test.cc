/*
 * Tests the Codex adapter against a temporary home on a fake machine, with no desktop package
 * unless a test registers one. The fixture's helpers run the adapter's import or official restore
 * through plan::Stage, which only collects changes, and Apply then writes those changes to disk,
 * so a test can stage, apply and read the files back in that order. The cases cover how the
 * configuration folder is chosen, the refusal of a relative CODEX_HOME, the status read from each
 * shape of config.toml and its caching, the exact bytes an import writes, what the official
 * restore takes back, the baseline reader and detection.
 */
#include "agents/codex.h"

#include <gtest/gtest.h>

#include "agents/manager_testing.h"
#include "catalog/codex_file.h"
#include "core/path.h"
#include "edit/toml.h"
#include "edit/toml_memo.h"
#include "plan/apply.h"
#include "plan/stage.h"
#include "platform/fake/environment.h"
#include "platform/fake/fs.h"
#include "platform/fake/packages.h"
#include "platform/fs.h"
#include "testsupport/fake_clock.h"
#include "testsupport/temp_dir.h"
#include "testsupport/tool_folder.h"

namespace quorvex::agents {
namespace {

namespace fs = std::filesystem;
using testsupport::Absolute;
using testsupport::ReadFileOrDie;
using testsupport::TempDir;
using testsupport::WriteFileOrDie;

// The relay key the imports write; Status reports it back only when our provider table holds it.
constexpr std::string_view kKey = "sk-relay-0123456789abcdef";
// A Codex model list with two models; the import builds the catalog file from it, and the
// empty-folder test compares that file with what catalog::CodexFile makes of this same list.
constexpr std::string_view kCodexList =
    R"({"models":[{"slug":"gpt-5-codex","display_name":"GPT-5 Codex","context_window":272000},)"
    R"({"slug":"gpt-5-mini","context_window":400000}]})";

// Reads sample files by name from the "codex" folder of the test data.
const testing::Samples Fixture{"codex"};

// The catalog always lists one model; an empty `codexList` leaves the import without a Codex list,
// which the import refuses.
Import MakeImport(std::string key, std::string model,
                  std::string codexList = std::string(kCodexList)) {
  return {.Key = std::move(key),
          .Model = std::move(model),
          .Catalog = std::make_shared<const catalog::Catalog>(
              catalog::Catalog{.models = {{.id = "gpt-5-codex"}}, .codex = std::move(codexList)})};
}

// The lines of `after` that are not lines of `before` at the same place, for files whose line
// count did not change.
std::vector<std::string> ChangedLines(const std::string& before, const std::string& after) {
  // Splits on '\n' so that a trailing newline adds no empty line: "a\nb\n" and "a\nb" both give
  // {"a", "b"}.
  auto split = [](const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
      lines.push_back(text.substr(start, nl - start));
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
  };
  const auto a = split(before);
  const auto b = split(after);
  // A size mismatch fails the test, but the loop still compares the common prefix so the report
  // shows what differed.
  EXPECT_EQ(a.size(), b.size());
  std::vector<std::string> changed;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (a[i] != b[i]) changed.push_back(b[i]);
  }
  return changed;
}

class CodexTest : public ::testing::Test {
 protected:
  // Relies on the declaration order below: tmp exists before machine uses its path, and noPackages
  // before agent takes it.
  CodexTest() : machine(tmp.path()), agent(machine.Deps(), noPackages, fs::path()) {}

  // The machine's home is tmp/home and Home is left empty, so these are the default folder's
  // files.
  fs::path Config() const { return tmp / "home/.codex/config.toml"; }
  fs::path Catalog() const { return tmp / "home/.codex/quorvex-models.json"; }

  core::Result<std::vector<plan::Change>> StageImport(const Import& import) const {
    return testing::StagedImport(agent, import);
  }
  // An empty Baselines means no baseline backup, the case where the restore deletes the top-level
  // keys instead of putting values back.
  core::Result<std::vector<plan::Change>> StageOfficial(const Baselines& baselines = {}) const {
    return plan::Stage(
        [&](const plan::Redirect& stage) { return agent.StageOfficial(stage, baselines); }, {});
  }
  // An ASSERT here ends only this helper, not the calling test, so a failed stage still lets the
  // caller run on and fail its own checks.
  static void Apply(const core::Result<std::vector<plan::Change>>& changes) {
    ASSERT_TRUE(changes) << changes.error().Text();
    ASSERT_TRUE(plan::Apply(plan::Plan{.Changes = *changes}, {}));
  }
  // The baseline is keyed by the cleaned configuration path, the form the restore looks it up by.
  Baselines BaselineOf(std::string content) const {
    return {{plan::Clean(Config()).string(), std::move(content)}};
  }

  TempDir tmp;
  testing::Machine machine;
  platform::fake::FakeEnvironment& env = machine.env;
  platform::fake::FakePackages noPackages;
  Codex agent;
};

TEST_F(CodexTest, FolderComesFromHomeThenCodexHomeThenTheUsersHome) {
  struct Case {
    std::string name;
    std::string home;
    std::optional<std::string> codexHome;
    fs::path want;
  };
  // CODEX_HOME is used exactly as written: neither "..", a doubled separator nor non-ASCII letters
  // are normalised, and an empty value counts as unset.
  const std::vector<Case> cases = {
      {"neither", "", std::nullopt, tmp / "home/.codex"},
      {"empty CODEX_HOME", "", "", tmp / "home/.codex"},
      {"CODEX_HOME unchanged, not cleaned", "", Absolute("/srv/codex/../state//").string(),
       Absolute("/srv/codex/../state//")},
      {"CODEX_HOME outside ASCII", "", Absolute("/srv/代码 状态").string(),
       Absolute("/srv/代码 状态")},
      {"Home wins over CODEX_HOME", (tmp / "root").string(), Absolute("/srv/codex").string(),
       tmp / "root/.codex"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Home is set on each pass because the last case sets it; the earlier cases need it empty.
    agent.Home = c.home;
    if (c.codexHome) {
      env.Set("CODEX_HOME", *c.codexHome);
    } else {
      env.Unset("CODEX_HOME");
    }
    ASSERT_TRUE(agent.dir());
    EXPECT_EQ(agent.dir()->string(), c.want.string());
    EXPECT_EQ(agent.HistoryDir()->string(), c.want.string());
    EXPECT_EQ(agent.config()->string(), (c.want / "config.toml").string());
    EXPECT_EQ(agent.catalog()->string(), (c.want / "quorvex-models.json").string());
    // Only config.toml holds the key; the catalog file is not secret.
    EXPECT_TRUE(agent.Secret(c.want / "config.toml"));
    EXPECT_FALSE(agent.Secret(c.want / "quorvex-models.json"));
  }
}

TEST_F(CodexTest, RelativeCodexHomeIsRefusedAndNothingIsStaged) {
  // "~" is not expanded, so "~/.codex" is as relative as the other two.
  for (std::string_view value : {"codex-state", "./.codex", "~/.codex"}) {
    SCOPED_TRACE(value);
    env.Set("CODEX_HOME", std::string(value));
    bool staged = false;
    auto result = agent.StageImport(
        [&](const fs::path& path) {
          staged = true;
          return path;
        },
        MakeImport(std::string(kKey), "gpt-5-codex"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().Text(), "CODEX_HOME 必须是绝对路径");
    EXPECT_FALSE(staged);
    EXPECT_FALSE(
        agent.StageOfficial([&](const fs::path& path) { return staged = true, path; }, {}));
    EXPECT_FALSE(staged);
    // A refused folder makes the status plain "none", with no read error.
    EXPECT_EQ(agent.Status(), agents::Status{.State = "none"});
    const Detection found = agent.Detect(core::Context::Background());
    EXPECT_EQ(found.Config, "");
    // Paths under a relative folder are never secret, since no folder was accepted.
    EXPECT_FALSE(agent.Secret(core::PathFromUtf8(value) / "config.toml"));
  }
}

TEST_F(CodexTest, StatusReadsTheThreeShapes) {
  const std::string relay = machine.relayOrigin;
  struct Case {
    std::string name;
    std::string config;
    agents::Status want;
  };
  // "ours" comes either from our provider table or from the built-in "openai" provider whose
  // openai_base_url is the relay's /v1; a key is reported only from the table, and a named
  // provider without its table gives "none".
  const std::vector<Case> cases = {
      {"our provider table",
       "model_provider = \"quorvex\"\nmodel = \"gpt-5-codex\"\n\n[model_providers.quorvex]\n"
       "base_url = \"" +
           relay + "/v1\"\nexperimental_bearer_token = \"sk-1\"\n",
       {.State = "ours", .BaseURL = relay + "/v1", .Model = "gpt-5-codex", .Key = "sk-1"}},
      {"another provider table",
       "model_provider = \"azure\"\n[model_providers.azure]\nbase_url = "
       "\"https://az.example/v1\"\n",
       {.State = "other", .BaseURL = "https://az.example/v1"}},
      {"a provider without its table", "model_provider = \"ghost\"\n", {.State = "none"}},
      {"openai on the relay",
       "model_provider = \"openai\"\nopenai_base_url = \"" + relay + "/v1\"\nmodel = \"o3\"\n",
       {.State = "ours", .BaseURL = relay + "/v1", .Model = "o3"}},
      {"no provider, another address",
       "openai_base_url = \"https://api.example/v1\"\n",
       {.State = "other", .BaseURL = "https://api.example/v1"}},
      {"no provider, no address", "model = \"o3\"\n", {.State = "none", .Model = "o3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileOrDie(Config(), c.config);
    EXPECT_EQ(agent.Status(), c.want);
  }
  // A missing file is no read error: the status is plain "none".
  fs::remove(Config());
  EXPECT_EQ(agent.Status(), agents::Status{.State = "none"});
}

// The queries remember a status's answers with the file's version, while their idle timers give
// up the parses and the list of table names: a later status of an unchanged file reads nothing.
// One status reads a changed file once, however many queries it asks, and a status of an
// unchanged file reads and parses nothing, even when the file does not parse.
TEST_F(CodexTest, StatusReadsAChangedFileOnceAndAnUnchangedFileNoMore) {
  // A clock of its own drives the memo's idle timers, apart from the file times set below.
  testsupport::FakeClock memoClock;
  edit::ScopedTOMLMemo memo(memoClock);
  struct Case {
    std::string name;
    std::string config;
  };
  const std::vector<Case> cases = {
      {"only project tables", "[projects.\"/src/a\"]\ntrust_level = \"trusted\"\n"},
      {"the built-in provider, no address", "model_provider = \"openai\"\n[profiles.fast]\n"},
      {"a provider without its table", "model_provider = \"ghost\"\n[profiles.fast]\n"},
      {"our provider table",
       "model_provider = \"quorvex\"\n[model_providers.quorvex]\nbase_url = \"" +
           machine.relayOrigin + "/v1\"\n"},
      {"a file that does not parse", "model_provider = \"ghost\"\nmodel = \"m\"\n[broken\n"},
      {"no root that parses", "model = \n[model_providers.quorvex]\n"},
  };
  // Growing by a minute per case, each rewritten file carries a different time from the one
  // before, so the read cache sees a change even when sizes match.
  std::chrono::minutes age = std::chrono::hours(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileOrDie(Config(), c.config);
    // An old file: the read cache trusts its size and time instead of comparing its bytes again.
    age += std::chrono::minutes(1);
    fs::last_write_time(Config(), fs::file_time_type::clock::now() - age);
    platform::fake::FaultyFileSystem files;
    // Every file operation of the status goes through `files` while `counted` lives, so opens can
    // be counted.
    const platform::ScopedFileSystem counted(files);
    const agents::Status first = agent.Status();
    EXPECT_EQ(files.Calls(platform::fake::Op::kOpenRead, Config()), 1);
    // Six minutes lets the idle timers expire, so the second status cannot lean on a held parse.
    memoClock.Advance(std::chrono::minutes(6));
    files.ResetCalls();
    const std::uint64_t parses = edit::TOMLQueryParses();
    EXPECT_EQ(agent.Status(), first);
    // The parse counter must not move: the answers come from memory, even for the file that does
    // not parse.
    EXPECT_EQ(edit::TOMLQueryParses(), parses);
    EXPECT_EQ(files.Calls(platform::fake::Op::kOpenRead, Config()), 0);
  }
}

// A file that reads but gives the status nothing, or does not parse, is no read error.
TEST_F(CodexTest, StatusTellsWhyAFileCannotBeRead) {
  // A file that parses but selects no provider gives "none" and no read error.
  WriteFileOrDie(Config(), "[projects.\"/src/a\"]\ntrust_level = \"trusted\"\n");
  EXPECT_EQ(agent.Status(), agents::Status{.State = "none"});
  WriteFileOrDie(Config(), "model_provider = \"ghost\"\n[broken\n");
  EXPECT_EQ(agent.Status(), agents::Status{.State = "none"});

  // A folder where the file should be: nothing of it can be read.
  fs::remove(Config());
  // A folder at the file's path cannot be opened as a file, so the status carries a read error
  // naming config.toml.
  fs::create_directories(Config());
  const agents::Status status = agent.Status();
  EXPECT_EQ(status.State, "none");
  EXPECT_NE(status.ReadError.find("config.toml"), std::string::npos) << status.ReadError;
}

TEST_F(CodexTest, ImportIntoAnEmptyFolderWritesTheProviderTheSelectionAndTheCatalog) {
  Apply(StageImport(MakeImport(std::string(kKey), "gpt-5-codex")));
  const std::string relay = machine.relayOrigin;
  // In an empty folder the three top-level keys come first and the provider table follows; the key
  // sits inside the table, beside the fixed header.
  EXPECT_EQ(ReadFileOrDie(Config()),
            "model_provider = \"quorvex\"\n"
            "model = \"gpt-5-codex\"\n"
            "model_catalog_json = \"quorvex-models.json\"\n"
            "[model_providers.quorvex]\n"
            "name = \"Quorvex\"\n"
            "base_url = \"" +
                relay +
                "/v1\"\n"
                "wire_api = \"responses\"\n"
                "requires_openai_auth = false\n"
                "experimental_bearer_token = \"" +
                std::string(kKey) +
                "\"\n"
                "http_headers = { \"x-openai-actor-authorization\" = \"quorvex\" }\n");
  // The catalog bytes must equal what catalog::CodexFile builds from the same list.
  EXPECT_EQ(ReadFileOrDie(Catalog()), *catalog::CodexFile(kCodexList, 100));
  // The catalog is not secret, so its mode is the ordinary 0644 as the platform keeps it.
  EXPECT_EQ(testsupport::ModeOf(Catalog()) & 0777, platform::KeptMode(0644));
  EXPECT_EQ(agent.Status(), (agents::Status{.State = "ours",
                                            .BaseURL = relay + "/v1",
                                            .Model = "gpt-5-codex",
                                            .Key = std::string(kKey)}));
}

TEST_F(CodexTest, ImportWithoutACodexListStagesNothing) {
  struct Case {
    std::string name;
    Import import;
  };
  // A null catalog and an empty Codex list must fail alike, before the stage callback is ever
  // called.
  Import noCatalog = MakeImport(std::string(kKey), "m");
  noCatalog.Catalog = nullptr;
  const std::vector<Case> cases = {{"no catalog", noCatalog},
                                   {"no Codex list", MakeImport(std::string(kKey), "m", "")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool staged = false;
    auto result =
        agent.StageImport([&](const fs::path& path) { return staged = true, path; }, c.import);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().Is(errCodexManifestUnavailable));
    EXPECT_EQ(result.error().Text(), "codex manifest unavailable");
    EXPECT_FALSE(staged);
  }
}

TEST_F(CodexTest, ImportKeepsEveryByteItDoesNotOwn) {
  const std::string original = Fixture("config.toml");
  WriteFileOrDie(Config(), original);
  Apply(StageImport(MakeImport(std::string(kKey), "gpt-5-mini")));
  const std::string imported = ReadFileOrDie(Config());
  std::string want = Fixture("config.imported.toml");
  // Seven is the length of "{relay}", the placeholder the expected file holds in place of the
  // relay origin.
  want.replace(want.find("{relay}"), 7, machine.relayOrigin);
  EXPECT_EQ(imported, want);

  // A second import with another key and model changes those two values and nothing else.
  Apply(StageImport(MakeImport("sk-relay-second-key-000000", "gpt-5-codex")));
  // The second import keeps the line count, so ChangedLines can compare line by line: only the
  // model and the key differ.
  EXPECT_EQ(
      ChangedLines(imported, ReadFileOrDie(Config())),
      (std::vector<std::string>{"model = \"gpt-5-codex\"",
                                "experimental_bearer_token = \"sk-relay-second-key-000000\""}));
}

TEST_F(CodexTest, OfficialRestoreTakesBackOnlyWhatWasOurs) {
  const std::string before =
      "# mine\nmodel = \"gpt-5-codex\"\nmodel_provider = \"azure\"\n\n"
      "[model_providers.azure]\nbase_url = \"https://az.example/v1\"\n";
  struct Case {
    std::string name;
    std::string baseline;
    std::string want;
  };
  // The restore leaves our provider table in place and removes only its key line.
  const std::string leftTable =
      "\n[model_providers.quorvex]\nname = \"Quorvex\"\nbase_url = \"" + machine.relayOrigin +
      "/v1\"\nwire_api = \"responses\"\nrequires_openai_auth = false\n"
      "http_headers = { \"x-openai-actor-authorization\" = \"quorvex\" }\n";
  // With a baseline the user's values come back; with none our keys are deleted; values the
  // baseline holds that were ours ("quorvex", the catalog key) are deleted rather than restored; a
  // baseline that does not decode counts as none.
  const std::vector<Case> cases = {
      {"the user's provider and model put back", before, before + leftTable},
      {"no baseline: our keys deleted", "",
       "# mine\n\n[model_providers.azure]\nbase_url = \"https://az.example/v1\"\n" + leftTable},
      {"a baseline taken after an earlier import: ours deleted, the user's model back",
       "model_provider = \"quorvex\"\nmodel = \"o3\"\nmodel_catalog_json = "
       "\"quorvex-models.json\"\n",
       "# mine\nmodel = \"o3\"\n\n[model_providers.azure]\nbase_url = \"https://az.example/v1\"\n" +
           leftTable},
      {"a baseline that does not decode counts as none", "model = \n",
       "# mine\n\n[model_providers.azure]\nbase_url = \"https://az.example/v1\"\n" + leftTable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileOrDie(Config(), before);
    // Each case starts again from `before` and a fresh import, so the catalog exists before every
    // restore.
    Apply(StageImport(MakeImport(std::string(kKey), "gpt-5-mini")));
    ASSERT_TRUE(fs::exists(Catalog()));
    Apply(StageOfficial(BaselineOf(c.baseline)));
    EXPECT_EQ(ReadFileOrDie(Config()), c.want);
    EXPECT_FALSE(fs::exists(Catalog()));
  }
}

// The values put back keep their lines as the user wrote them: indentation, spacing and a
// trailing comment.
TEST_F(CodexTest, OfficialRestoreKeepsTheUsersCommentsOnTheLinesItSetsBack) {
  const std::string before =
      "model_provider = \"azure\"   # the company's deployment\n"
      "  model = \"gpt-5-codex\" # picked by hand\n\n"
      "[model_providers.azure]\nbase_url = \"https://az.example/v1\"\n";
  WriteFileOrDie(Config(), before);
  Apply(StageImport(MakeImport(std::string(kKey), "gpt-5-mini")));
  Apply(StageOfficial(BaselineOf(before)));
  const std::string after = ReadFileOrDie(Config());
  // Everything before the leftover provider table must match the user's bytes exactly.
  EXPECT_EQ(after.substr(0, after.find("\n[model_providers.quorvex]")), before);
}

TEST_F(CodexTest, OfficialRestoreLeavesAnotherProviderAlone) {
  const std::string config =
      "model_provider = \"azure\"\n\n[model_providers.quorvex]\nname = \"Quorvex\"\n"
      "experimental_bearer_token = \"sk-old\"\n";
  WriteFileOrDie(Config(), config);
  WriteFileOrDie(Catalog(), "{}");
  // The configuration selects another provider, so the restore does nothing here, whatever the
  // baseline says.
  auto changes = StageOfficial(BaselineOf("model_provider = \"openai\"\n"));
  ASSERT_TRUE(changes) << changes.error().Text();
  // Staged changes whose old and new contents are equal mean no file is touched.
  for (const plan::Change& change : *changes) {
    EXPECT_EQ(change.Old, change.New) << change.Path;
  }
  Apply(changes);
  EXPECT_EQ(ReadFileOrDie(Config()), config);
  // Even the catalog file stays, since the restore acts only while the relay is selected.
  EXPECT_TRUE(fs::exists(Catalog()));
}

TEST(BaselineTOMLTopTest, ReadsOnlyStringsOfADecodableBaseline) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string key;
    std::string want;
  };
  // A byte-order mark is skipped; a key only inside a table, a value that is not a string, a key
  // defined twice or broken bytes all give "".
  const std::vector<Case> cases = {
      {"empty", "", "model", ""},
      {"a string", "model = \"o3\"\n[t]\nmodel = \"x\"\n", "model", "o3"},
      {"with a byte-order mark", "\xEF\xBB\xBFmodel = \"o3\"\n", "model", "o3"},
      {"not a string", "model = 3\n", "model", ""},
      {"only in a table", "[t]\nmodel = \"x\"\n", "model", ""},
      {"defined twice", "model = \"a\"\nmodel = \"b\"\n", "model", ""},
      {"broken", "model = \"o3\n", "model", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detail::baselineTOMLTop(c.bytes, c.key), c.want);
  }
}

// The command-line tool found on the search folders, and the desktop package beside it.
TEST_F(CodexTest, DetectFindsTheToolAndTheDesktopPackage) {
  const fs::path bin = tmp / "home/.local/bin";
  // The stub prints one version line; Detect takes the version from it and reports the tool as
  // native.
  const fs::path tool = testsupport::PutStub(bin, "codex", {"line:codex-cli 0.177.3"});
  env.Set("PATH", bin.string());
  EXPECT_EQ(agent.Detect(core::Context::Background()), (Detection{.Installed = true,
                                                                  .Version = "0.177.3",
                                                                  .Path = tool.string(),
                                                                  .Method = "native",
                                                                  .Config = Config().string()}));

  platform::fake::FakePackages registered;
  registered.Register("OpenAI.Codex_26.1.2.0_x64__2p2nqsd0c76g0", "C:/apps/codex");
  // A second adapter sees the registered desktop package; with the stub removed it reports the
  // desktop version alone, with no tool path, version or method.
  const Codex withDesktop(machine.Deps(), registered, fs::path());
  fs::remove(tool);
  machine.tools.Reset();
  EXPECT_EQ(withDesktop.Detect(core::Context::Background()),
            (Detection{.Installed = true, .Desktop = "26.1.2.0", .Config = Config().string()}));
}

}  // namespace
}  // namespace quorvex::agents
