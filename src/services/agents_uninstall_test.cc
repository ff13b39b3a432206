/*
 * Tests the Agents service's uninstall calls end to end through the registry, as the page makes
 * them. SetUp installs a real npm package into a temporary prefix and writes a known configuration
 * file. Each test asks PreviewUninstall for an id, then confirms it with Uninstall(id, cleanup,
 * deleteConfig) and checks the files, backups and emitted events. The tests show that a preview is
 * pending only for its client, that the latest preview replaces older ones, and that a
 * confirmation, or a refusal for a change, consumes it.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "json/decode.h"
#include "services/agents_testing.h"
#include "services/connect_testing.h"
#include "services/fixture_testing.h"
#include "services/lifecycle.h"
#include "testsupport/setup.h"

namespace quorvex::services {
namespace {

namespace fs = std::filesystem;
using testing::ConnectBed;

// Empty when this machine has no npm; SetUp checks for that before it builds anything.
const fs::path kNpmFolder = testing::ToolFolder("npm");

// A Codex command-line tool that npm installed into a prefix of the test's, and its
// configuration file.
class UninstallTest : public ::testing::Test {
 public:
  void SetUp() override {
    // Returns before the bed is made, so nothing else in SetUp runs.
    if (kNpmFolder.empty()) return testsupport::MissingFromSetup("npm");
    bed = std::make_unique<ConnectBed>();
    // The prefix's bin folder comes first so the service finds the installed codex there; the npm
    // folder follows so npm itself can be run.
    bed->SetPath({Prefix() / "bin", kNpmFolder});
    // Installs a local package named @openai/codex at 0.1.0, which provides the codex command,
    // into Prefix(), working in bed->dir / "work".
    testing::InstallLocalPackage(bed->bed.machine.tools, kNpmFolder / "npm", bed->dir / "work",
                                 Prefix(), "@openai/codex", "0.1.0", "codex");
    // Known bytes, so that backups and untouched files can be compared exactly.
    testsupport::WriteFileOrDie(Config(), kConfig);
  }
  fs::path Prefix() const { return bed->dir / "prefix"; }
  fs::path Command() const { return Prefix() / "bin/codex"; }
  fs::path Config() const { return bed->dir / "home/.codex/config.toml"; }

  // The preview's id, after checking what it offers.
  std::string Preview() {
    auto answer = bed->Call("PreviewUninstall", R"(["codex"])");
    EXPECT_TRUE(answer) << answer.error().Text();
    if (!answer) return "";
    auto v = json::Decode(*answer);
    EXPECT_TRUE(v);
    const json::Value* id = v->Find("id");
    // Empty when the call failed or the answer has no text id; the EXPECTs above have already
    // recorded the failure.
    return id && id->Get<std::string>() ? *id->Get<std::string>() : "";
  }
  std::string Uninstall(const std::string& id, bool cleanup, bool deleteConfig) {
    // Builds the four-argument array ["codex", id, cleanup, deleteConfig]. The id is pasted
    // without quoting, which yields valid JSON for ids of letters and digits such as the ones the
    // service issues.
    return bed->Text("Uninstall", "[\"codex\",\"" + id + "\"," + (cleanup ? "true" : "false") +
                                      "," + (deleteConfig ? "true" : "false") + "]");
  }

  // Includes a comment line, so an exact comparison shows that the backup keeps the file's whole
  // text.
  static constexpr std::string_view kConfig = "model = \"gpt-5\"\n# the user's own notes\n";
  std::unique_ptr<ConnectBed> bed;
};

// The preview as the page reads it, and what the uninstall answers: the page's tests read the
// same records.
TEST_F(UninstallTest, ThePreviewAndTheResultAreTheRecordsThePageReads) {
  auto answer = bed->Call("PreviewUninstall", R"(["codex"])");
  ASSERT_TRUE(answer) << answer.error().Text();
  // value_or(nullptr) leaves a null value if the answer does not decode, so the lookups below find
  // nothing instead of failing to build.
  const json::Value preview = json::Decode(*answer).value_or(nullptr);
  const std::string id = preview.StringOr("id");
  // The npm that runs is wherever this machine keeps it.
  const std::string display = (*preview.Find("steps")->AsArray())[0].StringOr("display");
  // If " uninstall " is absent, find returns npos and substr keeps the whole display text.
  const std::string npm = display.substr(0, display.find(" uninstall "));
  // Each pair maps a value specific to this run to the fixed text in the fixture, so one fixture
  // fits every machine.
  EXPECT_EQ(testing::Placed(
                *answer, {{id, "PREVIEW1"}, {npm, "npm"}, {core::Utf8(bed->dir.path()), "/bed"}}),
            testing::Fixture("agents/uninstall_preview.json"));
  // No clean-up, but the configuration is deleted, so the result fixture holds a configStatus.
  EXPECT_EQ(Uninstall(id, false, true), testing::Fixture("agents/uninstall_result.json"));
}

TEST_F(UninstallTest, BacksUpTheConfigurationThenRemovesToolAndFile) {
  auto answer = bed->Call("PreviewUninstall", R"(["codex"])");
  ASSERT_TRUE(answer) << answer.error().Text();
  auto v = json::Decode(*answer);
  ASSERT_TRUE(v);
  // The preview names the installed command and the configuration file by their full paths.
  EXPECT_EQ(*v->Find("path")->Get<std::string>(), Command().string());
  EXPECT_EQ(*v->Find("config")->Find("path")->Get<std::string>(), Config().string());
  EXPECT_EQ(v->Find("cleanup"), nullptr) << "only Hermes offers a clean-up";
  EXPECT_EQ(v->Find("reason"), nullptr);
  // Checked with ASSERT before the id is copied out, so a missing id stops the test here.
  ASSERT_EQ(v->Find("id")->Get<std::string>()->size(), 26u);
  const std::string id = *v->Find("id")->Get<std::string>();
  // 26 characters from the base32 alphabet (A to Z, 2 to 7).
  EXPECT_EQ(id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"), std::string::npos);

  EXPECT_EQ(Uninstall(id, false, true), R"({"configStatus":"deleted"})");
  // symlink_status is used so that a dangling link left at bin/codex still counts as present;
  // exists on the path alone would follow the link.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Command())));
  EXPECT_FALSE(fs::exists(Prefix() / "lib/node_modules/@openai/codex"));
  EXPECT_FALSE(fs::exists(Config()));
  const auto events = bed->Events("uninstall");
  // At least a start event and a done event, in that order.
  ASSERT_GE(events.size(), 2u);
  EXPECT_NE(events.front().find(R"("kind":"start")"), std::string::npos) << events.front();
  EXPECT_NE(events.back().find(R"("kind":"done")"), std::string::npos) << events.back();

  // Exactly one backup, made for the uninstall, holding the configuration's exact bytes under its
  // full path.
  auto entries = bed->backups->List("codex");
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].Reason, "uninstall");
  auto loaded = bed->backups->Load("codex", (*entries)[0].ID);
  ASSERT_TRUE(loaded) << loaded.error().Text();
  ASSERT_EQ(loaded->Files.size(), 1u);
  EXPECT_EQ(loaded->Files[0].Path, Config().string());
  EXPECT_EQ(loaded->Files[0].Data, kConfig);
}

// Each new preview replaces the pending one for that client.
TEST_F(UninstallTest, OnlyThePendingPreviewOfThatClientIsConfirmedOnce) {
  const std::string first = Preview();
  const std::string second = Preview();
  ASSERT_NE(first, second);
  // The first id is stale once the second preview is made.
  EXPECT_EQ(Uninstall(first, false, false), "error: stale");
  // The right id under another client is refused too, and does not consume it, since the second id
  // still works below.
  EXPECT_EQ(bed->Text("Uninstall", "[\"claude-code\",\"" + second + "\",false,false]"),
            "error: stale");
  EXPECT_TRUE(fs::exists(Command()));
  // With no clean-up and the configuration kept, the result has no members, so it encodes as {}.
  EXPECT_EQ(Uninstall(second, false, false), "{}");
  // A confirmed preview cannot be confirmed again.
  EXPECT_EQ(Uninstall(second, false, false), "error: stale");
}

// In each case the preview is taken, something changes, and the uninstall answers "error:
// changed". The same id is then stale, the command is still there, the outside file is untouched
// and no backup exists.
TEST_F(UninstallTest, AChangeSincePreviewRemovesNothingAndConsumesThePreview) {
  // A file outside the configuration's folder, used as a link target; checking it afterward shows
  // it was neither changed nor backed up.
  testsupport::WriteFileOrDie(bed->dir / "outside/secret.toml", "token = 1\n");
  struct Case {
    const char* name;
    std::function<void(UninstallTest&)> change;
    bool cleanup;
  };
  const Case cases[] = {
      {"a clean-up that was not offered", [](UninstallTest&) {}, true},
      {"the configuration edited",
       [](UninstallTest& t) { testsupport::WriteFileOrDie(t.Config(), "model = \"other\"\n"); },
       false},
      {"the configuration replaced by a link to a file outside its folder",
       [](UninstallTest& t) {
         fs::remove(t.Config());
         fs::create_symlink(t.bed->dir / "outside/secret.toml", t.Config());
       },
       false},
      {"the configuration's folder replaced by a link",
       [](UninstallTest& t) {
         fs::rename(t.Config().parent_path(), t.bed->dir / "moved");
         fs::create_directory_symlink(t.bed->dir / "moved", t.Config().parent_path());
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rewritten on each pass because the cleanup at the end of the previous pass removes it.
    testsupport::WriteFileOrDie(Config(), kConfig);
    const std::string id = Preview();
    c.change(*this);
    EXPECT_EQ(Uninstall(id, c.cleanup, true), "error: changed");
    EXPECT_EQ(Uninstall(id, false, false), "error: stale");
    EXPECT_TRUE(fs::exists(Command())) << "nothing was removed";
    EXPECT_EQ(testsupport::ReadFileOrDie(bed->dir / "outside/secret.toml"), "token = 1\n");
    auto entries = bed->backups->List("codex");
    ASSERT_TRUE(entries);
    EXPECT_TRUE(entries->empty()) << "nothing was read into a backup";
    // Through the link in the folder case this removes the real file inside "moved"; in the
    // file-link case it removes only the link.
    fs::remove(Config());
    // Undoes the folder swap: the link is dropped and the real folder is moved back, so the next
    // case starts from a plain folder.
    if (fs::is_symlink(Config().parent_path())) {
      fs::remove(Config().parent_path());
      fs::rename(bed->dir / "moved", Config().parent_path());
    }
  }
}

TEST_F(UninstallTest, AFailingBackupStopsBeforeAnyStep) {
  // With the keys unreadable, the store cannot save a backup. The uninstall stops before any step:
  // the command and configuration stay, and no uninstall event is sent.
  bed->keys.broken = true;
  const std::string id = Preview();
  EXPECT_EQ(Uninstall(id, false, true), "error: uninstall_backup_failed");
  EXPECT_TRUE(fs::exists(Command()));
  EXPECT_EQ(testsupport::ReadFileOrDie(Config()), kConfig);
  EXPECT_TRUE(bed->Events("uninstall").empty());
}

TEST_F(UninstallTest, AConfigurationGoneBeforeTheDeletionCountsAsDeleted) {
  const std::string id = Preview();
  // The removal's own step runs after the backup; the file vanishes with it.
  bed->shell.OnEmit([this](std::string_view name, std::string_view) {
    // Runs on every uninstall event; once the file is gone, fs::remove only returns false, so
    // later events do nothing.
    if (name == "uninstall") fs::remove(Config());
  });
  // A configuration that is already missing at deletion time is still reported as deleted, and the
  // backup taken before it remains.
  EXPECT_EQ(Uninstall(id, false, true), R"({"configStatus":"deleted"})");
  auto entries = bed->backups->List("codex");
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 1u);
}

TEST_F(UninstallTest, RefusalsBeforeAnythingIsTouched) {
  // Preview refusals: an unknown agent id, and "pi", which the bed cannot find.
  EXPECT_EQ(bed->Text("PreviewUninstall", R"(["nobody"])"), "error: unknown agent");
  EXPECT_EQ(bed->Text("PreviewUninstall", R"(["pi"])"),
            "error: 这套命令行客户端已找不到，请重新检测");
  // Argument count and kinds are checked by the registry's decoding, whose message names the call
  // and the argument's position.
  EXPECT_EQ(bed->Text("Uninstall", R"(["codex","x",false])"),
            "error: " + CallName("Agents", "Uninstall") + ": takes 4 arguments, got 3");
  EXPECT_EQ(bed->Text("Uninstall", R"(["codex","x",false,"yes"])"),
            "error: " + CallName("Agents", "Uninstall") + ": argument 4: want true or false");

  const std::string id = Preview();
  {
    // While another operation holds the lifecycle lock, Uninstall answers with the busy refusal
    // instead of running.
    auto hold = bed->agents->Lifecycle().TryLock(Operation::kApply);
    ASSERT_TRUE(hold);
    EXPECT_EQ(Uninstall(id, false, false), "error: 已有智能体正在安装、升级或卸载");
  }
  // After the lock is released at the end of the scope, the same id still confirms.
  EXPECT_EQ(Uninstall(id, false, false), "{}") << "a busy answer leaves the preview pending";
}

TEST_F(UninstallTest, DesktopUninstallOffersTheInstalledAppsPage) {
  // Both desktop agents offer one option, the empty text; an unknown id is refused.
  EXPECT_EQ(bed->Text("DesktopUninstallOptions", R"(["claude-desktop"])"), R"([""])");
  EXPECT_EQ(bed->Text("DesktopUninstallOptions", R"(["opencode"])"), R"([""])");
  EXPECT_EQ(bed->Text("DesktopUninstallOptions", R"(["nobody"])"), "error: unknown agent");
  // opencode has no desktop uninstall entry, and codex's "msix" app is not found on this machine;
  // each is refused with its own text.
  EXPECT_EQ(bed->Text("OpenDesktopUninstall", R"(["opencode",""])"),
            "error: 该智能体没有桌面版卸载入口");
  EXPECT_EQ(bed->Text("OpenDesktopUninstall", R"(["codex","msix"])"),
            "error: 找不到该应用，请重新检测");
}

}  // namespace
}  // namespace quorvex::services
