/*
 * Tests for the Claude desktop adapter. The folder helpers are checked directly against temporary
 * folders. The fixture tests run whole imports and official restores through a test bed's manager,
 * then check each installation's files, the ownership record, and what Status and Detect report.
 * The fixture works out the unpackaged and Store-package paths once from the test bed's desktop
 * application data. Agent() builds a fresh adapter whose lookups read the mutable `family` and
 * `version` fields at call time, so a test sets those before asking. Import() keeps the planned
 * preview in `last`, and later assertions about which files changed read it.
 */
#include "agents/claude_desktop.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

#include "agents/manager.h"
#include "agents/manager_testing.h"
#include "core/context.h"
#include "core/path.h"
#include "json/decode.h"
#include "json/jsonc.h"
#include "plan/stage.h"
#include "platform/app_data.h"
#include "platform/fake/environment.h"
#include "platform/fs.h"
#include "platform/host.h"
#include "testsupport/temp_dir.h"

namespace quorvex::agents {
namespace {

namespace fs = std::filesystem;
using detail::claudeDesktopPaths;
using detail::claudeDesktopProfileID;
using testsupport::ReadFileOrDie;
using testsupport::WriteFileOrDie;

// The key every import writes unless a test passes another. Profiles and Status results are
// compared against it.
constexpr std::string_view kKey = "sk-relay-claude-desktop-0123456789";
// Serves two purposes: it is the registered family, and it names the "Packages" folder a test
// creates.
constexpr std::string_view kStore = detail::claudeDesktopStoreFamily;

// The base URL StageImport writes: the relay origin followed by "/api/claude-desktop". The tests
// expect Status to classify a profile holding it as "ours".
std::string Gateway() { return std::string(RelayAPIOrigin()) + "/api/claude-desktop"; }

// Reads named sample files from the "claude_desktop" set. Only the byte-for-byte test uses them.
const testing::Samples Fixture{"claude_desktop"};

// The toolkit profile's file name inside "configLibrary", built from the fixed id the same way
// claudePaths builds it.
std::string ProfileName() { return std::string(claudeDesktopProfileID) + ".json"; }

// The JSON a file holds, through the program's one decoder; a file that does not decode fails
// the test.
json::Value Decoded(const fs::path& path) {
  auto value = json::Decode(ReadFileOrDie(path));
  EXPECT_TRUE(value) << path << ": " << (value ? "" : value.error().Text());
  // A failed decode has already failed the test above. Returning an empty value keeps the caller's
  // comparison from dereferencing an error.
  return value ? *value : json::Value();
}

using testing::JSON;

// The profile an import writes with `key` and no member of the user's.
json::Value RelayProfile(std::string_view key) {
  // The five members StageImport always sets, plus the claudeAiImport object it adds only when the
  // profile lacks that member. A test that keeps the user's claudeAiImport overwrites that entry
  // afterwards.
  return JSON(R"({"inferenceProvider": "gateway", "inferenceGatewayBaseUrl": ")" + Gateway() +
              R"(", "inferenceGatewayApiKey": ")" + std::string(key) +
              R"(", "inferenceGatewayAuthScheme": "bearer", "modelDiscoveryEnabled": true,
                  "claudeAiImport": {"enabled": true, "bannerBehavior": "detect"}})");
}

// The index an import leaves when no _meta.json existed: PatchJSONRows adds the single "Quorvex"
// row, and claudeDesktopSet applies the same id.
json::Value RelayIndex() {
  return JSON(R"({"entries": [{"id": ")" + std::string(claudeDesktopProfileID) +
              R"(", "name": "Quorvex"}], "appliedId": ")" + std::string(claudeDesktopProfileID) +
              R"("})");
}

class ClaudeDesktopTest : public ::testing::Test {
 protected:
  // With Home unset and no configHome lookup, configRoot falls through to the cleaned desktop
  // application data, which is the same root as here. With no look-alike folders present, the
  // unpackaged installation uses the exact "Claude" and "Claude-3p" names.
  ClaudeDesktopTest()
      : root(plan::Clean(platform::DesktopAppData(bed.folders))),
        unpackaged(detail::claudePaths(root / "Claude", root / "Claude-3p")),
        packaged(detail::claudeDesktopPathsForInstall(root, kStore)) {}

  // The lambdas capture `this`, so each call sees the current `family` and `version`. Setting them
  // after the adapter is built still takes effect.
  std::shared_ptr<ClaudeDesktop> Agent() {
    return std::make_shared<ClaudeDesktop>(
        bed.Deps(), ClaudeDesktopLookups{.registeredFamily = [this] { return family; },
                                         .version = [this] { return version; }});
  }

  ImportTarget Target(std::string_view key) {
    auto catalog = std::make_shared<catalog::Catalog>();
    // Two models keep the catalog non-empty; StageImport refuses a missing or empty catalog with
    // errNoModels.
    catalog->models = {{.id = "claude-sonnet-4-5"}, {.id = "claude-opus-4-1", .name = "Opus"}};
    return {.Agent = Agent(),
            .Import = {.Key = std::string(key), .Model = "claude-sonnet-4-5", .Catalog = catalog}};
  }

  // Plans and applies an import: "" on success, else the error.
  std::string Import(std::string_view key = kKey) {
    auto batch = bed.manager.PlanImports({Target(key)});
    if (!batch) return batch.error().Text();
    // `last` changes only when planning succeeds, so after a planning error it still holds the
    // previous import's preview.
    last = batch->Agents.front();
    auto applied = bed.manager.Apply(batch->ID);
    return applied ? "" : applied.error().Text();
  }

  // Plans and applies the official restore: "" on success, "no change" when nothing changes.
  std::string Official() {
    auto preview = bed.manager.PlanOfficial(Agent());
    if (!preview) return preview.error().Text();
    // An empty preview means StageOfficial staged nothing, for example because no installation's
    // profile is the relay's.
    if (preview->Files.empty()) return "no change";
    auto applied = bed.manager.Apply(preview->ID);
    return applied ? "" : applied.error().Text();
  }

  testing::TestBed bed;
  fs::path root;
  claudeDesktopPaths unpackaged;
  claudeDesktopPaths packaged;
  std::string family;
  std::string version;
  Preview last;
};

TEST(ClaudeDesktopFoldersTest, TheUnpackagedFoldersFallBackToALookAlikeOnlyForReading) {
  struct Case {
    std::string name;
    std::vector<std::string> folders;  // below the root; a trailing "/" marks a folder
    std::string asked;
    std::string reading;
    std::string writing;
  };
  // A trailing "/" creates a folder; any other entry becomes a file holding "{}". Reading accepts
  // any look-alike folder, while writing accepts one only if it holds claude_desktop_config.json.
  // Taken uses Lstat, so an exact-name file still wins. Names are sorted byte-wise: "ClaudeA"
  // (0x43) comes before "claude-b" (0x63). "CLAUDE-3P-beta" is lower-cased before the "-3p" check.
  const std::vector<Case> cases = {
      {"nothing there", {}, "Claude", "Claude", "Claude"},
      {"the exact folder", {"Claude/", "claude-beta/"}, "Claude", "Claude", "Claude"},
      {"the exact name as a file", {"Claude", "claude-beta/"}, "Claude", "Claude", "Claude"},
      {"another product's folder", {"claude-helper/"}, "Claude", "claude-helper", "Claude"},
      {"a look-alike holding a configuration",
       {"claude-nightly/claude_desktop_config.json"},
       "Claude",
       "claude-nightly",
       "claude-nightly"},
      {"a look-alike named outside ASCII",
       {"claude-测试/claude_desktop_config.json"},
       "Claude",
       "claude-测试",
       "claude-测试"},
      {"the first in name order",
       {"claude-b/claude_desktop_config.json", "ClaudeA/claude_desktop_config.json"},
       "Claude",
       "ClaudeA",
       "ClaudeA"},
      {"files and 3p folders are no look-alike for Claude",
       {"claude-file", "Claude-3p-old/"},
       "Claude",
       "Claude",
       "Claude"},
      {"a 3p look-alike",
       {"claude-3p-old/claude_desktop_config.json", "claude-x/"},
       "Claude-3p",
       "claude-3p-old",
       "claude-3p-old"},
      {"a 3p look-alike without a configuration",
       {"CLAUDE-3P-beta/"},
       "Claude-3p",
       "CLAUDE-3P-beta",
       "Claude-3p"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir tmp;
    for (const std::string& entry : c.folders) {
      if (entry.ends_with("/")) {
        fs::create_directories(tmp / entry);
      } else {
        WriteFileOrDie(tmp / entry, "{}");
      }
    }
    // claudeWindowsDir, the reading choice, must match `reading`.
    EXPECT_EQ(detail::claudeWindowsDir(platform::Fs(), tmp.path(), c.asked), tmp / c.reading);
    // claudeWritableDir, the writing choice, must match `writing`.
    EXPECT_EQ(detail::claudeWritableDir(platform::Fs(), tmp.path(), c.asked), tmp / c.writing);
  }
}

TEST(ClaudeDesktopFoldersTest, PackagedInstallationsComeFirstInFamilyAndNameOrder) {
  testsupport::TempDir tmp;
  // The prefix test is case-sensitive, so "claude_lower" is skipped. "Other_x" matches neither
  // family.
  for (std::string name :
       {"Claude_zz", "AnthropicPBC.Claude_fnn82j28hfe8t", "Claude_aa", "Other_x", "claude_lower"}) {
    fs::create_directories(tmp / "Packages" / core::PathFromUtf8(name));
  }
  // A file that matches the prefix is still skipped, because IsFolder requires a directory.
  WriteFileOrDie(tmp / "Packages/Claude_file", "not a folder");
  // Both "Claude_" folders come first in name order, then the AnthropicPBC family, then the
  // unpackaged installation. The unpackaged one is appended even when nothing of it exists.
  const std::vector<claudeDesktopPaths> want = {
      detail::claudeDesktopPathsForInstall(tmp.path(), "Claude_aa"),
      detail::claudeDesktopPathsForInstall(tmp.path(), "Claude_zz"),
      detail::claudeDesktopPathsForInstall(tmp.path(), "AnthropicPBC.Claude_fnn82j28hfe8t"),
      detail::claudePaths(tmp / "Claude", tmp / "Claude-3p"),
  };
  EXPECT_EQ(detail::claudeDesktopDirectories(platform::Fs(), tmp.path()), want);
  EXPECT_EQ(want[0].profile, tmp / "Packages/Claude_aa/LocalCache/Local/Claude-3p/configLibrary" /
                                 core::PathFromUtf8(ProfileName()));
  EXPECT_EQ(want[0].mode,
            tmp / "Packages/Claude_aa/LocalCache/Local/Claude/claude_desktop_config.json");
  // Index 3 is the unpackaged installation, with exact names because no look-alike folder exists.
  EXPECT_EQ(want[3].meta, tmp / "Claude-3p/configLibrary/_meta.json");
}

// A Store package and no unpackaged application: the import configures both installations, and
// Status and Detect see the packaged one only.
TEST_F(ClaudeDesktopTest, AStorePackageIsConfiguredBesideTheUnpackagedFolders) {
  family = std::string(kStore);
  version = "1.0.1307.0";
  // The package folder makes claudeDesktopDirectories list the Store installation, so the import
  // writes two installations.
  fs::create_directories(root / "Packages" / core::PathFromUtf8(kStore));

  ASSERT_EQ(Import(), "");
  for (const claudeDesktopPaths& install : {packaged, unpackaged}) {
    SCOPED_TRACE(install.mode.string());
    EXPECT_EQ(Decoded(install.profile), RelayProfile(kKey));
    EXPECT_EQ(Decoded(install.meta), RelayIndex());
    EXPECT_EQ(Decoded(install.mode3p), JSON(R"({"deploymentMode": "3p"})"));
    EXPECT_EQ(Decoded(install.mode), JSON(R"({"deploymentMode": "3p"})"));
  }
  // Every file is previewed by its sizes only, and the key shows nowhere.
  ASSERT_EQ(last.Files.size(), 8u);
  // The packaged installation comes first, as in directories(), and its profile is the first file
  // StageImport edits.
  EXPECT_EQ(last.Files[0].Path, packaged.profile.string());
  for (const FilePreview& file : last.Files) {
    SCOPED_TRACE(file.Path);
    EXPECT_FALSE(file.Existed);
    EXPECT_FALSE(file.Lines);
    // Secret returns true for every path, so no preview carries lines, only a size summary. Each
    // summary starts from 0 because no file existed.
    EXPECT_TRUE(file.Summary.starts_with("配置包含凭据，已隐藏文件内容（0 → ")) << file.Summary;
  }
  const fs::path ownership = *Agent()->managedSettingsPath();
  EXPECT_EQ(ownership.filename().string().rfind("claude-desktop-settings-", 0), 0u);
  const json::Value record = Decoded(ownership);
  ASSERT_TRUE(record.AsObject());
  // Each installation contributes appliedId in its index plus deploymentMode in both configuration
  // files. With nothing there before, no "before:" entries appear.
  EXPECT_EQ(record.AsObject()->size(), 6u) << "three keys per installation, nothing before";
  EXPECT_TRUE(record.Find(packaged.meta.string() + "#appliedId"));
  EXPECT_TRUE(record.Find(unpackaged.mode.string() + "#deploymentMode"));

  const agents::Status ours{.State = "ours", .BaseURL = Gateway(), .Key = std::string(kKey)};
  // The registered Store family makes activePaths choose the packaged installation.
  EXPECT_EQ(Agent()->Status(), ours);
  // What the unpackaged installation says no longer counts.
  WriteFileOrDie(unpackaged.profile, R"({"inferenceGatewayBaseUrl": "https://elsewhere.example"})");
  WriteFileOrDie(unpackaged.mode3p, R"({"deploymentMode": "1p"})");
  EXPECT_EQ(Agent()->Status(), ours);
  // Method is "store" only because the registered family equals claudeDesktopStoreFamily.
  EXPECT_EQ(Agent()->Detect(core::Context::Background()),
            (Detection{.Installed = true,
                       .Method = "store",
                       .Desktop = "1.0.1307.0",
                       .Config = packaged.profile.string()}));

  // The official restore takes both installations back; the unpackaged profile is no longer the
  // relay's, so that installation stays as the user left it.
  ASSERT_EQ(Official(), "");
  EXPECT_FALSE(fs::exists(packaged.profile));
  // The restore removes the toolkit's row. Because appliedId was absent before the import, it is
  // deleted rather than reset.
  EXPECT_EQ(Decoded(packaged.meta), JSON(R"({"entries": []})"));
  EXPECT_EQ(Decoded(packaged.mode3p), JSON("{}"));
  EXPECT_EQ(Decoded(packaged.mode), JSON("{}"));
  // The unpackaged profile no longer carries the relay's base URL, so StageOfficial skips that
  // whole installation.
  EXPECT_TRUE(fs::exists(unpackaged.profile));
  EXPECT_EQ(Decoded(unpackaged.meta), RelayIndex());
  // With appliedId gone from the packaged index, the empty id fails validPathComponent and Status
  // reports none.
  EXPECT_EQ(Agent()->Status(), agents::Status{.State = "none"});
}

TEST_F(ClaudeDesktopTest, DetectionFollowsTheRegisteredPackage) {
  struct Case {
    std::string name;
    std::string family;
    std::string version;
    Detection want;
  };
  // A packaged family other than the Store one: Method stays "desktop", but Config follows that
  // package's folders.
  const claudeDesktopPaths vendor =
      detail::claudeDesktopPathsForInstall(root, "Claude_pzs8sxrjxfjjc");
  const std::vector<Case> cases = {
      {"not installed", "", "", {.Config = unpackaged.profile.string()}},
      {"unpackaged, version unknown",
       "",
       "?",
       {.Installed = true,
        .Method = "desktop",
        .Desktop = "?",
        .Config = unpackaged.profile.string()}},
      {"the vendor's package",
       "Claude_pzs8sxrjxfjjc",
       "0.14.10.0",
       {.Installed = true,
        .Method = "desktop",
        .Desktop = "0.14.10.0",
        .Config = vendor.profile.string()}},
      {"the Store package",
       std::string(kStore),
       "0.14.10.0",
       {.Installed = true,
        .Method = "store",
        .Desktop = "0.14.10.0",
        .Config = packaged.profile.string()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    family = c.family;
    version = c.version;
    EXPECT_EQ(Agent()->Detect(core::Context::Background()), c.want);
  }
}

// A test root in Home stands for the whole user account: no registered package counts.
TEST_F(ClaudeDesktopTest, AHomeRootIgnoresTheRegisteredPackage) {
  family = std::string(kStore);
  testsupport::TempDir other;
  const fs::path base = plan::Clean(platform::DesktopAppDataUnder(other.path()));
  const claudeDesktopPaths paths = detail::claudePaths(base / "Claude", base / "Claude-3p");
  WriteFileOrDie(paths.meta, R"({"appliedId": "mine"})");
  WriteFileOrDie(paths.meta.parent_path() / "mine.json",
                 R"({"inferenceGatewayBaseUrl": "https://gw.example/v1"})");
  // `family` is registered, but setting Home makes registeredFamily() return "". activePaths
  // therefore reads the unpackaged folders below Home.
  ClaudeDesktop agent(bed.Deps(), {.registeredFamily = [this] { return family; }});
  agent.Home = other.path().string();
  // No "Claude-3p" configuration exists, so the mode is not "1p" and the user's gateway counts.
  // The profile has no key, so Key is empty.
  EXPECT_EQ(agent.Status(), (agents::Status{.State = "other", .BaseURL = "https://gw.example/v1"}));
  EXPECT_EQ(agent.Detect(core::Context::Background()).Config, paths.profile.string());
}

TEST_F(ClaudeDesktopTest, AReimportChangesOnlyTheKeyAndKeepsTheFirstBeforeValues) {
  // These values already exist before the import, so the record stores them as JSON text. The
  // first-party mode is recorded as "\"1p\"".
  WriteFileOrDie(unpackaged.mode, "{\n  \"deploymentMode\": \"1p\",\n  \"theme\": \"dark\"\n}\n");
  WriteFileOrDie(unpackaged.meta,
                 R"({"entries": [{"id": "mine", "name": "Mine"}], "appliedId": "mine"})");
  ASSERT_EQ(Import(), "");
  const fs::path ownership = *Agent()->managedSettingsPath();
  const json::Value record = Decoded(ownership);
  EXPECT_EQ(record.StringOr("before:" + unpackaged.mode.string() + "#deploymentMode"), "\"1p\"");
  EXPECT_EQ(record.StringOr("before:" + unpackaged.meta.string() + "#appliedId"), "\"mine\"");
  // The 3p configuration was absent, so rememberValue stores no earlier value for it.
  EXPECT_FALSE(record.Find("before:" + unpackaged.mode3p.string() + "#deploymentMode"));
  EXPECT_EQ(Decoded(unpackaged.mode), JSON(R"({"deploymentMode": "3p", "theme": "dark"})"));

  // The user turns the claude.ai import off in the toolkit's profile; a new key keeps that.
  std::string profile = ReadFileOrDie(unpackaged.profile);
  const std::string on = "\"enabled\": true";
  ASSERT_NE(profile.find(on), std::string::npos) << profile;
  profile.replace(profile.find(on), on.size(), "\"enabled\": false");
  WriteFileOrDie(unpackaged.profile, profile);
  const std::string mode = ReadFileOrDie(unpackaged.mode);
  const std::string meta = ReadFileOrDie(unpackaged.meta);
  const std::string mode3p = ReadFileOrDie(unpackaged.mode3p);
  const std::string recordText = ReadFileOrDie(ownership);

  // matchesValue sees the toolkit's own values in the modes and appliedId, so rememberValue is
  // skipped and the record bytes stay. Only the key differs, so only the profile appears in the
  // preview.
  ASSERT_EQ(Import("sk-relay-second-key-9876543210"), "");
  ASSERT_EQ(last.Files.size(), 1u);
  EXPECT_EQ(last.Files[0].Path, unpackaged.profile.string());
  json::Value want = RelayProfile("sk-relay-second-key-9876543210");
  // The profile already has claudeAiImport, so StageImport leaves the user's choice and the
  // expected value carries it.
  std::get<json::Object>(want.variant())["claudeAiImport"] =
      JSON(R"({"enabled": false, "bannerBehavior": "detect"})");
  EXPECT_EQ(Decoded(unpackaged.profile), want);
  EXPECT_EQ(ReadFileOrDie(unpackaged.mode), mode);
  EXPECT_EQ(ReadFileOrDie(unpackaged.meta), meta);
  EXPECT_EQ(ReadFileOrDie(unpackaged.mode3p), mode3p);
  EXPECT_EQ(ReadFileOrDie(ownership), recordText);
}

TEST_F(ClaudeDesktopTest, AProfileOfTheToolkitsIsRefreshedAndLosesItsPinnedModels) {
  // The profile is JSONC: a line comment and a trailing comma. It already carries the relay's base
  // URL, so stateOf makes it "ours" and the import refreshes it instead of stopping with
  // errForeignProfile.
  WriteFileOrDie(unpackaged.profile,
                 "// edited by hand\n{\n  \"inferenceGatewayBaseUrl\": \"" + Gateway() +
                     "\",\n  \"inferenceModels\": [\"claude-x\"],\n  \"name\": \"kept\",\n}\n");
  ASSERT_EQ(Import(), "");
  json::Value want = RelayProfile(kKey);
  std::get<json::Object>(want.variant())["name"] = "kept";
  const std::string text = ReadFileOrDie(unpackaged.profile);
  EXPECT_TRUE(text.starts_with("// edited by hand\n")) << text;
  // ToJSON gives the plain-JSON view, so the decoder can check members that the kept comment would
  // otherwise hide.
  auto decoded = json::Decode(json::ToJSON(text));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, want);
}

TEST_F(ClaudeDesktopTest, TheOfficialRestoreTakesBackOnlyWhatIsStillTheToolkits) {
  const std::string userIndex =
      "{\n  \"entries\": [\n    {\n      \"id\": \"mine\",\n      \"name\": \"Mine\"\n    }\n"
      "  ],\n  \"appliedId\": \"mine\"\n}\n";
  const std::string userMode3p = "{\n  \"deploymentMode\": \"1p\"\n}\n";
  struct Case {
    std::string name;
    // What the user changes after the import.
    std::function<void(const claudeDesktopPaths&)> change;
    // The files after the restore (none: absent).
    std::optional<std::string> meta;
    std::optional<std::string> mode3p;
    std::string mode;
    // The user's own profile is applied again; in first-party mode it does not count.
    std::string state;
  };
  // "nothing changed": appliedId and the 3p mode go back to their earlier values, and the
  // first-party mode had none, so it is deleted. In the second case appliedId is "mine", not the
  // toolkit's id, so modes and id stay while only the row goes. In the third, the user's "1p" no
  // longer matches the written "3p" and stays. In the fourth, the missing member is still
  // recorded, so its earlier "1p" returns.
  const std::vector<Case> cases = {
      {"nothing changed", [](const claudeDesktopPaths&) {}, userIndex, userMode3p, "{}", "none"},
      {"another profile applied since",
       [](const claudeDesktopPaths& p) {
         WriteFileOrDie(p.meta, R"({"entries": [{"id": "mine"}, {"id": ")" +
                                    std::string(claudeDesktopProfileID) +
                                    R"(", "name": "Quorvex"}], "appliedId": "mine"})");
       },
       R"({"entries": [{"id": "mine"}], "appliedId": "mine"})", R"({"deploymentMode": "3p"})",
       R"({"deploymentMode": "3p"})", "other"},
      {"the 3p configuration set to 1p by the user",
       [](const claudeDesktopPaths& p) {
         WriteFileOrDie(p.mode3p, R"({"deploymentMode": "1p", "by": "user"})");
       },
       userIndex, R"({"deploymentMode": "1p", "by": "user"})", "{}", "none"},
      {"a member removed by the user comes back",
       [](const claudeDesktopPaths& p) { WriteFileOrDie(p.mode3p, "{}"); }, userIndex,
       R"({"deploymentMode": "1p"})", "{}", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestBed fresh;
    const fs::path base = plan::Clean(platform::DesktopAppData(fresh.folders));
    const claudeDesktopPaths p = detail::claudePaths(base / "Claude", base / "Claude-3p");
    WriteFileOrDie(p.meta, userIndex);
    WriteFileOrDie(p.meta.parent_path() / "mine.json",
                   R"({"inferenceGatewayBaseUrl": "https://gw.example"})");
    WriteFileOrDie(p.mode3p, userMode3p);
    // With no lookups no package is registered, and with no "Packages" folder directories() holds
    // only the unpackaged installation.
    auto agent = std::make_shared<ClaudeDesktop>(fresh.Deps());
    auto catalog = std::make_shared<catalog::Catalog>();
    catalog->models = {{.id = "claude-sonnet-4-5"}};
    auto batch = fresh.manager.PlanImports(
        {{.Agent = agent, .Import = {.Key = std::string(kKey), .Catalog = catalog}}});
    ASSERT_TRUE(batch) << batch.error().Text();
    ASSERT_TRUE(fresh.manager.Apply(batch->ID));
    const fs::path ownership = *agent->managedSettingsPath();
    const std::string record = ReadFileOrDie(ownership);
    c.change(p);

    auto official = fresh.manager.PlanOfficial(agent);
    ASSERT_TRUE(official) << official.error().Text();
    ASSERT_TRUE(fresh.manager.Apply(official->ID));
    EXPECT_FALSE(fs::exists(p.profile));
    EXPECT_EQ(Decoded(p.meta), JSON(*c.meta));
    EXPECT_EQ(Decoded(p.mode3p), JSON(*c.mode3p));
    EXPECT_EQ(Decoded(p.mode), JSON(c.mode));
    EXPECT_EQ(ReadFileOrDie(p.meta.parent_path() / "mine.json"),
              R"({"inferenceGatewayBaseUrl": "https://gw.example"})");
    // StageOfficial never saves the ownership record, so it is byte-identical after the restore.
    EXPECT_EQ(ReadFileOrDie(ownership), record) << "the record stays";
    if (c.name == "nothing changed") {
      // Values put back in place: the user's bytes return.
      EXPECT_EQ(ReadFileOrDie(p.meta), userIndex);
      EXPECT_EQ(ReadFileOrDie(p.mode3p), userMode3p);
    }
    const agents::Status status = agent->Status();
    EXPECT_EQ(status.State, c.state);
    EXPECT_EQ(status.BaseURL, c.state == "none" ? "" : "https://gw.example");
  }
}

// The user's own files, with a byte-order mark, CRLF line ends, comments and tabs: the import
// edits only the members concerned, and the official restore gives every byte back.
TEST_F(ClaudeDesktopTest, TheUsersFilesComeBackByteForByte) {
  const std::map<fs::path, std::string> files = {
      {unpackaged.meta, Fixture("_meta.json")},
      {unpackaged.meta.parent_path() / "work.json", Fixture("work.json")},
      {unpackaged.mode, Fixture("claude_desktop_config.json")},
      {unpackaged.mode3p, Fixture("claude_desktop_config-3p.json")},
  };
  for (const auto& [path, content] : files) WriteFileOrDie(path, content);
  // Reading the mode through Status needs the fixture's 3p configuration to select first-party
  // mode.
  EXPECT_EQ(Agent()->Status(), (agents::Status{.State = "none"}))
      << "first-party mode hides the user's gateway";

  ASSERT_EQ(Import(), "");
  // StageImport's edit order: profile, then index, then the 3p configuration, then the first-party
  // one. Only the profile did not exist.
  ASSERT_EQ(last.Files.size(), 4u);
  EXPECT_FALSE(last.Files[0].Existed) << "the profile is new";
  for (std::size_t i = 1; i < last.Files.size(); ++i) EXPECT_TRUE(last.Files[i].Existed);
  const std::string meta = ReadFileOrDie(unpackaged.meta);
  // The byte-order mark, CRLF line ends and the user's comment survive the edit.
  EXPECT_TRUE(meta.starts_with("\xEF\xBB\xBF{\r\n  // Profiles made")) << meta;
  EXPECT_NE(meta.find("\"appliedId\": \"" + std::string(claudeDesktopProfileID) + "\"\r\n"),
            std::string::npos)
      << meta;
  EXPECT_EQ(Decoded(unpackaged.mode),
            JSON(R"({"globalShortcut": "Ctrl+Space", "deploymentMode": "3p", "mcpServers":
                     {"files": {"command": "npx", "args": ["-y",
                      "@modelcontextprotocol/server-filesystem", "/home/u/Documents"]}}})"));
  EXPECT_EQ(Agent()->Status(),
            (agents::Status{.State = "ours", .BaseURL = Gateway(), .Key = std::string(kKey)}));

  ASSERT_EQ(Official(), "");
  for (const auto& [path, content] : files) {
    SCOPED_TRACE(path.string());
    EXPECT_EQ(ReadFileOrDie(path), content);
  }
  EXPECT_FALSE(fs::exists(unpackaged.profile));
}

TEST_F(ClaudeDesktopTest, TheOfficialRestoreLeavesAMissingOrForeignProfileAlone) {
  // Each case edits the files left by this one import, and the first case deletes the profile the
  // second then rewrites.
  ASSERT_EQ(Import(), "");
  const std::string foreign = R"({"inferenceGatewayBaseUrl": "https://gw.example"})";
  struct Case {
    std::string name;
    std::optional<std::string> profile;
  };
  for (const Case& c : std::vector<Case>{{"missing", std::nullopt}, {"foreign", foreign}}) {
    SCOPED_TRACE(c.name);
    if (c.profile) {
      WriteFileOrDie(unpackaged.profile, *c.profile);
    } else {
      fs::remove(unpackaged.profile);
    }
    const std::string meta = ReadFileOrDie(unpackaged.meta);
    // A missing profile reads as absent and a foreign one has another base URL. In neither case is
    // the profile "ours", so the installation is skipped and nothing is staged.
    EXPECT_EQ(Official(), "no change");
    EXPECT_EQ(ReadFileOrDie(unpackaged.meta), meta);
    EXPECT_EQ(fs::exists(unpackaged.profile), c.profile.has_value());
  }
}

TEST_F(ClaudeDesktopTest, StatusNamesOnlyAPlainAppliedProfileInGatewayMode) {
  struct Case {
    std::string name;
    std::string applied;  // the "appliedId" JSON value
    std::string profile;  // the content of the file the id names
    std::string mode3p;   // "" leaves the file missing
    agents::Status want;
  };
  const std::string relay =
      R"({"inferenceGatewayBaseUrl": ")" + Gateway() + R"(", "inferenceGatewayApiKey": "sk-x"})";
  const std::string chooserOff = R"({"inferenceGatewayBaseUrl": ")" + Gateway() +
                                 R"(", "inferenceGatewayApiKey": "sk-x",
                                     "disableDeploymentModeChooser": true})";
  const std::string chooserText = R"({"inferenceGatewayBaseUrl": ")" + Gateway() +
                                  R"(", "disableDeploymentModeChooser": "true"})";
  const agents::Status ours{.State = "ours", .BaseURL = Gateway(), .Key = "sk-x"};
  const agents::Status none{.State = "none"};
  const std::vector<Case> cases = {
      {"the relay's profile", R"("p")", relay, "", ours},
      {"a user's gateway",
       R"("p")",
       R"({"inferenceGatewayBaseUrl": "https://gw.example"})",
       R"({"deploymentMode": "3p"})",
       {.State = "other", .BaseURL = "https://gw.example"}},
      {"a slash in the id", R"("sub/p")", relay, "", none},
      {"a backslash in the id", R"("sub\\p")", relay, "", none},
      {"a colon in the id", R"("c:p")", relay, "", none},
      {"a parent folder", R"("..")", relay, "", none},
      {"no id", R"("")", relay, "", none},
      {"a profile without base URL", R"("p")", R"({"inferenceGatewayApiKey": "sk-x"})", "", none},
      {"a profile that is not JSON", R"("p")", "{", "", none},
      {"first-party mode", R"("p")", relay, R"({"deploymentMode": "1p"})", none},
      {"first-party mode, chooser off", R"("p")", chooserOff, R"({"deploymentMode": "1p"})", ours},
      {"first-party mode, chooser off as text", R"("p")", chooserText,
       R"({"deploymentMode": "1p"})", none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir tmp;
    // A test root stands for the user's home: its application data holds the installation.
    const fs::path base = plan::Clean(platform::DesktopAppDataUnder(tmp.path()));
    const claudeDesktopPaths p = detail::claudePaths(base / "Claude", base / "Claude-3p");
    const fs::path library = p.meta.parent_path();
    // `applied` is raw JSON. In the backslash case the JSON escape "\\" decodes to a single
    // backslash.
    WriteFileOrDie(p.meta, R"({"appliedId": )" + c.applied + "}");
    // Every name the id could reach holds the profile, so only the guard keeps it out.
    for (std::string name : {"p.json", "sub/p.json", "sub\\p.json", "c:p.json", "...json"}) {
      // Windows allows no colon in a name: there "c:p.json" names a file on drive C.
      if (name.find(':') != std::string::npos &&
          platform::ThisSystem() == platform::System::kWindows) {
        continue;
      }
      // Each reachable name holds the same profile, so a wrongly accepted id would show a non-none
      // status.
      WriteFileOrDie(library / core::PathFromUtf8(name), c.profile);
    }
    // Without the 3p file GetJSON finds no "1p", so the first-party check does not hide the
    // profile.
    if (!c.mode3p.empty()) WriteFileOrDie(p.mode3p, c.mode3p);
    ClaudeDesktop agent(bed.Deps());
    agent.Home = tmp.path().string();
    EXPECT_EQ(agent.Status(), c.want);
  }
}

TEST_F(ClaudeDesktopTest, AnotherProfileUnderTheToolkitsIdStopsTheImport) {
  // An empty object and an empty file also count as foreign: they exist but do not carry the
  // relay's base URL.
  for (std::string profile : {std::string(R"({"inferenceGatewayBaseUrl": "https://gw.example"})"),
                              std::string("{}"), std::string("")}) {
    SCOPED_TRACE(profile);
    WriteFileOrDie(unpackaged.profile, profile);
    auto changes = testing::StagedImport(*Agent(), Target(kKey).Import);
    ASSERT_FALSE(changes);
    EXPECT_EQ(changes.error().Text(), "Claude 桌面版中已有同 ID 的其他配置，请先处理该配置");
    // The manager prefixes the error with the agent's name.
    EXPECT_EQ(Import(), "Claude 桌面版：Claude 桌面版中已有同 ID 的其他配置，请先处理该配置");
    EXPECT_EQ(ReadFileOrDie(unpackaged.profile), profile);
    // The foreign check runs before the index is touched, so no _meta.json is written.
    EXPECT_FALSE(fs::exists(unpackaged.meta));
  }
}

TEST_F(ClaudeDesktopTest, ModesAndAppliedIdsMustBeStrings) {
  struct Case {
    std::string name;
    fs::path file;
    std::string content;
    std::string error;  // "" when the import succeeds
  };
  const std::vector<Case> cases = {
      {"a numeric mode", unpackaged.mode, R"({"deploymentMode": 1})",
       "Claude 桌面版的 deploymentMode 必须是字符串"},
      {"a boolean 3p mode", unpackaged.mode3p, R"({"deploymentMode": true})",
       "Claude 桌面版的 deploymentMode 必须是字符串"},
      {"an object id", unpackaged.meta, R"({"appliedId": {}})",
       "Claude 桌面版的 appliedId 必须是字符串"},
      {"an array id", unpackaged.meta, R"({"appliedId": ["x"]})",
       "Claude 桌面版的 appliedId 必须是字符串"},
      {"a null id", unpackaged.meta, R"({"appliedId": null})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty root, so only `file` exists besides what staging creates.
    fs::remove_all(root);
    // A null value passes claudeDesktopSet's check, which rejects only non-string, non-null
    // values.
    WriteFileOrDie(c.file, c.content);
    auto changes = testing::StagedImport(*Agent(), Target(kKey).Import);
    if (c.error.empty()) {
      EXPECT_TRUE(changes) << changes.error().Text();
    } else {
      ASSERT_FALSE(changes);
      EXPECT_EQ(changes.error().Text(), c.error);
    }
    // The real file is unchanged in every case, including the one whose staging succeeds.
    EXPECT_EQ(ReadFileOrDie(c.file), c.content);
  }
}

TEST_F(ClaudeDesktopTest, ALookAlikeFolderIsWrittenOnlyWhenItHoldsAConfiguration) {
  // Another product's folder: the import creates the application's own.
  fs::create_directories(root / "claude-helper");
  // "claude-3p-tools" has no configuration file, so writing uses the exact "Claude-3p" and leaves
  // that folder alone.
  WriteFileOrDie(root / "claude-3p-tools/notes.txt", "mine");
  ASSERT_EQ(Import(), "");
  EXPECT_EQ(Decoded(unpackaged.profile), RelayProfile(kKey));
  EXPECT_EQ(Decoded(unpackaged.mode), JSON(R"({"deploymentMode": "3p"})"));
  EXPECT_TRUE(fs::is_empty(root / "claude-helper"));
  EXPECT_FALSE(fs::exists(root / "claude-3p-tools/configLibrary"));
  EXPECT_EQ(Agent()->Status().State, "ours");

  // A renamed installation that holds its configuration is the one written.
  testing::TestBed other;
  const fs::path base = plan::Clean(platform::DesktopAppData(other.folders));
  // "claude-nightly" starts with "claude" without "-3p", and "Claude-3p-nightly" lower-cases to
  // contain "-3p". Both hold a configuration, so reading and writing both choose them.
  const claudeDesktopPaths renamed =
      detail::claudePaths(base / "claude-nightly", base / "Claude-3p-nightly");
  WriteFileOrDie(renamed.mode, R"({"deploymentMode": "1p"})");
  WriteFileOrDie(renamed.mode3p, "{}");
  auto agent = std::make_shared<ClaudeDesktop>(other.Deps());
  EXPECT_EQ(agent->activePaths(), renamed);
  EXPECT_EQ(agent->directories()->back(), renamed);
  auto batch = other.manager.PlanImports({{.Agent = agent, .Import = Target(kKey).Import}});
  ASSERT_TRUE(batch) << batch.error().Text();
  ASSERT_TRUE(other.manager.Apply(batch->ID));
  EXPECT_EQ(Decoded(renamed.profile), RelayProfile(kKey));
  EXPECT_EQ(Decoded(renamed.mode), JSON(R"({"deploymentMode": "3p"})"));
  // Because the look-alike was written, the exact "Claude" folder is never created.
  EXPECT_FALSE(fs::exists(base / "Claude"));
  EXPECT_EQ(agent->Status().State, "ours");
}

TEST_F(ClaudeDesktopTest, ARootThatIsNotAbsoluteIsRefused) {
  struct Case {
    std::string name;
    std::string folderHome;  // the user's home as the folders know it
    std::string home;        // the adapter's Home
  };
  // Each case leaves configRoot with a relative folder, from the fake home or from Home, which it
  // refuses with errNoHome.
  const std::vector<Case> cases = {
      {"no home folder", "", ""},
      {"a relative home folder", "home", ""},
      {"a relative test root", "", "AppData"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::fake::FakeFolders folders(core::PathFromUtf8(c.folderHome));
    Deps deps = bed.Deps();
    ClaudeDesktop agent(Deps{.env = deps.env,
                             .folders = folders,
                             .tools = deps.tools,
                             .clock = deps.clock,
                             .fs = deps.fs,
                             .relayOrigin = deps.relayOrigin});
    agent.Home = c.home;
    auto root = agent.configRoot();
    ASSERT_FALSE(root) << *root;
    EXPECT_EQ(root.error().Text(), "找不到用户主目录");
    // managedSettingsPath goes through directories() and configRoot, so it fails too.
    EXPECT_FALSE(agent.managedSettingsPath());
    auto changes = testing::StagedImport(agent, Target(kKey).Import);
    ASSERT_FALSE(changes);
    EXPECT_EQ(changes.error().Text(), "找不到用户主目录");
    // activePaths fails, so Status falls back to none and Detect leaves Config empty.
    EXPECT_EQ(agent.Status(), agents::Status{.State = "none"});
    EXPECT_EQ(agent.Detect(core::Context::Background()).Config, "");
  }
}

// A sandboxed build reads its "Claude" folders from its own configuration folder, so that is
// where the import writes and the status reads.
TEST_F(ClaudeDesktopTest, ASandboxedBuildIsConfiguredInItsOwnFolder) {
  // An absolute folder the configHome lookup returns. With Home unset, configRoot takes it instead
  // of the desktop application data.
  const fs::path sandbox = bed.dir / "home/snap/claude-desktop/current/.config";
  ClaudeDesktop agent(bed.Deps(),
                      ClaudeDesktopLookups{.version = [] { return std::string("0.14.1"); },
                                           .configHome = [&] { return sandbox.string(); }});
  EXPECT_EQ(agent.configRoot().value(), sandbox);
  EXPECT_EQ(agent.Detect(core::Context::Background()).Config,
            (sandbox / "Claude-3p" / "configLibrary" /
             core::PathFromUtf8(std::string(claudeDesktopProfileID) + ".json"))
                .string());
}

TEST_F(ClaudeDesktopTest, AnImportNeedsTheDesktopModelList) {
  for (bool withCatalog : {false, true}) {
    SCOPED_TRACE(withCatalog);
    agents::Import import{.Key = std::string(kKey)};
    // An empty catalog and a missing one give the same error.
    if (withCatalog) import.Catalog = std::make_shared<catalog::Catalog>();
    auto changes = testing::StagedImport(*Agent(), import);
    ASSERT_FALSE(changes);
    EXPECT_EQ(changes.error().Text(), "此 Key 没有 Claude 桌面版可用的对话模型");
  }
  // The check comes before StageRecord, so nothing below the root is created.
  EXPECT_FALSE(fs::exists(root));
}

}  // namespace
}  // namespace quorvex::agents
