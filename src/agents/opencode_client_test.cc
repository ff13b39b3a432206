// The real OpenCode client reads what the adapter writes into its JSONC file: one "opencode run"
// against a stub relay on 127.0.0.1 with the imported default model, then the official action
// gives the user's file back byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "agents/manager.h"
#include "agents/manager_testing.h"
#include "agents/opencode.h"
#include "core/clock.h"
#include "core/context.h"
#include "proc/proc.h"
#include "testsupport/fake_relay.h"
#include "testsupport/temp_dir.h"

namespace quorvex::agents {
namespace {

namespace fs = std::filesystem;
using testsupport::FakeRelay;
using testsupport::ReadFileOrDie;
using testsupport::WriteFileOrDie;

constexpr std::string_view kKey = "sk-relay-opencode-0123456789";

fs::path ToolFolder() { return fs::path(QUORVEX_OPENCODE_CLIENT_DIR) / "node_modules/.bin"; }

TEST(OpenCodeClientTest,
     TheRealClientAnswersThroughTheImportedDefaultAndTheOfficialActionUndoesIt) {
  if (!fs::exists(ToolFolder() / "opencode")) {
    if (std::getenv("CI"))
      FAIL() << "OpenCode is missing in " << ToolFolder() << "; run scripts/setup";
    GTEST_SKIP() << "OpenCode is not installed in " << ToolFolder()
                 << " (scripts/setup installs it)";
  }
  FakeRelay relay;
  relay.Handle("POST", "/v1/chat/completions", [](const FakeRelay::Request&) {
    return FakeRelay::ChatStream("qwen3-coder", "pong");
  });

  testing::TestBed bed;
  bed.machine.relayOrigin = relay.Origin();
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
  auto batch = bed.manager.PlanImports(
      {{.Agent = opencode,
        .Import = {
            .Key = std::string(kKey),
            .Model = "qwen3-coder",
            .Catalog = std::make_shared<const catalog::Catalog>(catalog::Catalog{.models = models}),
            .Version = detection.Version}}});
  ASSERT_TRUE(batch) << batch.error().Text();
  ASSERT_TRUE(bed.manager.Apply(batch->ID));

  // OpenCode finds its folder through HOME; everything that would reach the network apart from
  // the stub is switched off.
  bed.env.Set("HOME", bed.Home().string());
  for (const char* flag : {"OPENCODE_DISABLE_MODELS_FETCH", "OPENCODE_DISABLE_AUTOUPDATE",
                           "OPENCODE_DISABLE_DEFAULT_PLUGINS", "OPENCODE_DISABLE_LSP_DOWNLOAD",
                           "OPENCODE_PURE", "OPENCODE_DISABLE_CLAUDE_CODE"}) {
    bed.env.Set(flag, "1");
  }
  bed.env.Set("npm_config_offline", "true");
  auto [ctx, cancel] = core::Context::WithTimeout(core::Context::Background(), core::SystemClock(),
                                                  std::chrono::seconds(120));
  proc::Cmd cmd = bed.machine.tools.Command(ctx, (ToolFolder() / "opencode").string(),
                                            {"run", "Answer with one word."});
  cmd.dir = bed.Home();
  proc::Outcome run = cmd.Run();
  cancel();
  EXPECT_TRUE(run.status.has_value()) << run.status.error().Text() << "\n" << run.err;
  EXPECT_NE(run.out.find("pong"), std::string::npos) << run.out << run.err;

  std::vector<FakeRelay::Request> chats;
  for (const FakeRelay::Request& request : relay.Requests()) {
    if (request.method == "POST" && request.path == "/v1/chat/completions") {
      chats.push_back(request);
    }
  }
  ASSERT_FALSE(chats.empty()) << run.err;
  for (const FakeRelay::Request& request : chats) {
    EXPECT_EQ(request.Header("authorization"), "Bearer " + std::string(kKey));
    EXPECT_NE(request.body.find(R"("model":"qwen3-coder")"), std::string::npos) << request.body;
  }

  auto official = bed.manager.PlanOfficial(opencode);
  ASSERT_TRUE(official) << official.error().Text();
  ASSERT_TRUE(bed.manager.Apply(official->ID));
  EXPECT_EQ(ReadFileOrDie(config), original);
  EXPECT_EQ(opencode->Status(), (agents::Status{.State = "none"}));
}

}  // namespace
}  // namespace quorvex::agents
