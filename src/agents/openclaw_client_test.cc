// The real OpenClaw client reads what the adapter writes: the configuration validates, one
// local agent turn reaches a stub relay on 127.0.0.1 with the key and the chosen model, and the
// official action gives the user's file back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "agents/manager.h"
#include "agents/manager_testing.h"
#include "agents/openclaw.h"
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

constexpr std::string_view kKey = "sk-relay-openclaw-0123456789";

// A lived-in file whose allow list and per-model table would keep a relay default out.
constexpr std::string_view kOriginal = R"(// Kept by hand.
{
  "agents": {
    "defaults": {
      "model": { "primary": "ollama/llama3.1:8b" },
      "modelPolicy": { "allow": ["ollama/*"] },
      "models": {
        "ollama/llama3.1:8b": { "alias": "local" },
      },
    },
  },
  "models": {
    "providers": {
      "ollama": {
        "baseUrl": "http://127.0.0.1:9/v1",
        "api": "openai-completions",
        "models": [{ "id": "llama3.1:8b", "name": "Llama 3.1 8B" }],
      },
    },
  },
}
)";

fs::path ClientBin() { return fs::path(QUORVEX_OPENCLAW_CLIENT_DIR) / "node_modules/.bin"; }

TEST(OpenClawClientTest, TheRealClientUsesTheImportedDefaultAndTheOfficialActionUndoesIt) {
  const fs::path program = ClientBin() / "openclaw";
  if (!fs::exists(program) || !fs::exists(ClientBin() / "node")) {
    if (std::getenv("CI")) FAIL() << "OpenClaw is missing at " << program << "; run scripts/setup";
    GTEST_SKIP() << "OpenClaw is not installed at " << program << " (scripts/setup installs it)";
  }
  FakeRelay relay;
  relay.Handle("POST", "/v1/chat/completions",
               [](const FakeRelay::Request&) { return FakeRelay::ChatStream("gpt-4.1", "pong"); });

  testing::TestBed bed;
  bed.machine.relayOrigin = relay.Origin();
  auto claw = std::make_shared<OpenClaw>(bed.Deps());
  const fs::path file = bed.Home() / ".openclaw/openclaw.json";
  WriteFileOrDie(file, std::string(kOriginal));

  const std::vector<catalog::Model> models = {
      {.id = "qwen3-coder", .contextWindow = 128'000},
      {.id = "gpt-4.1", .name = "GPT 4.1", .contextWindow = 1'000'000, .image = true},
  };
  auto batch =
      bed.manager.PlanImports({{.Agent = claw,
                                .Import = {.Key = std::string(kKey),
                                           .Model = "gpt-4.1",
                                           .Catalog = std::make_shared<const catalog::Catalog>(
                                               catalog::Catalog{.models = models})}}});
  ASSERT_TRUE(batch) << batch.error().Text();
  ASSERT_TRUE(bed.manager.Apply(batch->ID));

  // OpenClaw finds its folder through HOME, runs on its own Node 24 and stays off the network
  // apart from the stub.
  bed.env.Set("HOME", bed.Home().string());
  bed.env.Set("PATH", ClientBin().string() + ":/usr/local/bin:/usr/bin:/bin");
  bed.env.Set("OPENCLAW_NO_AUTO_UPDATE", "1");
  bed.env.Set("OPENCLAW_OFFLINE", "1");
  bed.env.Set("NO_COLOR", "1");
  auto run = [&](std::vector<std::string> args) {
    auto [ctx, cancel] = core::Context::WithTimeout(core::Context::Background(),
                                                    core::SystemClock(), std::chrono::seconds(300));
    proc::Cmd cmd = bed.machine.tools.Command(ctx, program.string(), std::move(args));
    cmd.dir = bed.Home();
    proc::Outcome outcome = cmd.Run();
    cancel();
    return outcome;
  };

  proc::Outcome validated = run({"config", "validate"});
  EXPECT_TRUE(validated.status.has_value()) << validated.out << validated.err;

  proc::Outcome turn = run({"agent", "--local", "--agent", "main", "--message",
                            "Answer with one word.", "--timeout", "240"});
  EXPECT_TRUE(turn.status.has_value()) << turn.status.error().Text() << "\n" << turn.err;
  EXPECT_NE(turn.out.find("pong"), std::string::npos) << turn.out << turn.err;
  const auto requests = relay.Requests();
  ASSERT_FALSE(requests.empty()) << turn.err;
  const FakeRelay::Request& request = requests.back();
  EXPECT_EQ(request.path, "/v1/chat/completions");
  EXPECT_EQ(request.Header("authorization"), "Bearer " + std::string(kKey));
  EXPECT_NE(request.body.find(R"("model":"gpt-4.1")"), std::string::npos) << request.body;

  auto official = bed.manager.PlanOfficial(claw);
  ASSERT_TRUE(official) << official.error().Text();
  ASSERT_TRUE(bed.manager.Apply(official->ID));
  EXPECT_EQ(ReadFileOrDie(file), kOriginal);
  EXPECT_EQ(claw->Status(), (agents::Status{.State = "none"}));
}

}  // namespace
}  // namespace quorvex::agents
