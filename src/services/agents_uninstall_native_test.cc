// Uninstalling a Codex that its own installer put in place: the stand-in tool as the release's
// program, under a configuration folder named in Chinese, so that nothing but the service's own
// steps runs and the same test runs on every system.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/path.h"
#include "json/decode.h"
#include "json/encode.h"
#include "platform/process.h"
#include "services/connect_testing.h"
#include "testsupport/tool_folder.h"

namespace quorvex::services {
namespace {

namespace fs = std::filesystem;
using testing::ConnectBed;

class NativeUninstallTest : public ::testing::Test {
 protected:
  // Each test gets a bed whose only PATH entry is the release folder under CODEX_HOME, holding a
  // codex program and a config.toml with kConfig. The home folder's name lies outside ASCII, so
  // every path passes through UTF-8 conversion.
  void SetUp() override {
    const fs::path release = CodexHome() / "packages/standalone/releases/0.1.0";
    command_ = testsupport::PutStub(release, "codex", {"line:codex-cli 0.1.0"});
    bed.SetPath({release});
    bed.env.Set("CODEX_HOME", core::Utf8(CodexHome()));
    testsupport::WriteFileOrDie(Config(), kConfig);
  }
  fs::path CodexHome() const { return bed.dir / "张三/.codex"; }
  fs::path Config() const { return CodexHome() / "config.toml"; }

  // The preview's id, after checking that it names the tool and the configuration file.
  std::string Preview() {
    auto answer = bed.Call("PreviewUninstall", R"(["codex"])");
    EXPECT_TRUE(answer) << answer.error().Text();
    if (!answer) return "";
    auto v = json::Decode(*answer);
    EXPECT_TRUE(v);
    if (!v) return "";
    // The preview must name the program written in SetUp and the configuration file, both compared
    // as UTF-8 text.
    EXPECT_EQ(*v->Find("path")->Get<std::string>(), core::Utf8(command_));
    EXPECT_EQ(*v->Find("config")->Find("path")->Get<std::string>(), core::Utf8(Config()));
    const json::Value* id = v->Find("id");
    return id && id->Get<std::string>() ? *id->Get<std::string>() : "";
  }
  std::string Uninstall(const std::string& id, bool deleteConfig) {
    // The arguments are agent, preview id, cleanup (always false here) and deleteConfig. A failed
    // call comes back as "error: " followed by the error's text.
    return bed.Text("Uninstall", "[\"codex\"," + json::Quote(id) + ",false," +
                                     (deleteConfig ? "true" : "false") + "]");
  }

  static constexpr std::string_view kConfig = "model = \"gpt-5\"\n# the user's own notes\n";
  ConnectBed bed;
  fs::path command_;
};

TEST_F(NativeUninstallTest, BacksUpTheConfigurationThenRemovesToolAndFile) {
  const std::string id = Preview();
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(Uninstall(id, true), R"({"configStatus":"deleted"})");
  EXPECT_FALSE(fs::exists(command_));
  EXPECT_FALSE(fs::exists(Config()));

  // Exactly one backup is expected for "codex", holding the configuration's path and its original
  // contents.
  auto entries = bed.backups->List("codex");
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  auto loaded = bed.backups->Load("codex", (*entries)[0].ID);
  ASSERT_TRUE(loaded) << loaded.error().Text();
  ASSERT_EQ(loaded->Files.size(), 1u);
  EXPECT_EQ(loaded->Files[0].Path, core::Utf8(Config()));
  EXPECT_EQ(loaded->Files[0].Data, kConfig);
}

TEST_F(NativeUninstallTest, AConfigurationEditedSincePreviewRemovesNothing) {
  const std::string id = Preview();
  // Editing the file after the preview must make Uninstall answer "error: changed". The program,
  // the edited file and the empty backup list must all be left as they were.
  testsupport::WriteFileOrDie(Config(), "model = \"other\"\n");
  EXPECT_EQ(Uninstall(id, true), "error: changed");
  EXPECT_TRUE(fs::exists(command_)) << "nothing was removed";
  EXPECT_EQ(testsupport::ReadFileOrDie(Config()), "model = \"other\"\n");
  auto entries = bed.backups->List("codex");
  ASSERT_TRUE(entries);
  EXPECT_TRUE(entries->empty()) << "nothing was read into a backup";
}

}  // namespace
}  // namespace quorvex::services
