// The real OpenCode client reads what the adapter writes into its JSONC file: one "opencode run"
// against a stub relay on 127.0.0.1 with the imported default model, then the official action
// gives the user's file back byte for byte.
#include <gtest/gtest.h>

#include <chrono>

#include "agents/client_testing.h"
#include "agents/manager.h"
#include "agents/opencode.h"
#include "testsupport/temp_dir.h"

namespace quorvex::agents {
namespace {

namespace fs = std::filesystem;
using testsupport::FakeRelay;
using testsupport::ReadFileOrDie;
using testsupport::WriteFileOrDie;

constexpr std::string_view kKey = "sk-relay-opencode-0123456789";

fs::path ToolFolder() { return fs::path(QUORVEX_OPENCODE_CLIENT_DIR) / "node_modules/.bin"; }

class OpenCodeClientTest : public testing::RealClientTest {
 protected:
  OpenCodeClientTest() : RealClientTest("OpenCode", {ToolFolder() / "opencode"}) {}
};

TEST_F(OpenCodeClientTest,
       TheRealClientAnswersThroughTheImportedDefaultAndTheOfficialActionUndoesIt) {
  relay.Handle("POST", "/v1/chat/completions", [](const FakeRelay::Request&) {
    return FakeRelay::ChatStream("qwen3-coder", "pong");
  });

  auto opencode = std::make_shared<OpenCode>(bed.Deps());
  const fs::path config = bed.Home() / ".config/opencode/opencode.jsonc";
  const std::string original =
      ReadFileOrDie(fs::path(QUORVEX_AGENTS_TESTDATA) / "opencode/opencode.jsonc");
  WriteFileOrDie(config, original);

  // The layout follows the version the installed client reports.
  bed.env.Set("PATH", ToolFolder().string() + ":/usr/bin:/bin");
  const Detection detection = opencode->Detect(core::Context::Background());
  ASSERT_TRUE(detection.Installed);
  ASSERT_FALSE(detection.Version.empty());
  EXPECT_EQ(detection.Method, "npm");
  EXPECT_EQ(detection.Config, config.string());

  const std::vector<catalog::Model> models = {
      {.id = "qwen3-coder", .name = "Qwen3 Coder", .contextWindow = 128'000},
      {.id = "gpt-4.1", .name = "GPT-4.1", .image = true},
  };
  const core::Status imported = bed.Import(
      opencode, testing::ImportOf(std::string(kKey), "qwen3-coder", models, detection.Version));
  ASSERT_TRUE(imported) << imported.error().Text();

  // OpenCode finds its folder through HOME; everything that would reach the network apart from
  // the stub is switched off.
  bed.env.Set("HOME", bed.Home().string());
  for (const char* flag : {"OPENCODE_DISABLE_MODELS_FETCH", "OPENCODE_DISABLE_AUTOUPDATE",
                           "OPENCODE_DISABLE_DEFAULT_PLUGINS", "OPENCODE_DISABLE_LSP_DOWNLOAD",
                           "OPENCODE_PURE", "OPENCODE_DISABLE_CLAUDE_CODE"}) {
    bed.env.Set(flag, "1");
  }
  bed.env.Set("npm_config_offline", "true");
  const proc::Outcome run = Run(ToolFolder() / "opencode", {"run", "Answer with one word."},
                                bed.Home(), std::chrono::seconds(120));
  testing::ExpectPong(run);

  std::vector<FakeRelay::Request> chats;
  for (const FakeRelay::Request& request : relay.Requests()) {
    if (request.method == "POST" && request.path == "/v1/chat/completions") {
      chats.push_back(request);
    }
  }
  ASSERT_FALSE(chats.empty()) << run.err;
  for (const FakeRelay::Request& request : chats) {
    testing::ExpectKeyAndModel(request, "authorization", "Bearer " + std::string(kKey),
                               "qwen3-coder");
  }

  const core::Status restored = bed.Official(opencode);
  ASSERT_TRUE(restored) << restored.error().Text();
  EXPECT_EQ(ReadFileOrDie(config), original);
  EXPECT_EQ(opencode->Status(), (agents::Status{.State = "none"}));
}

}  // namespace
}  // namespace quorvex::agents
