// The real OpenClaw client reads what the adapter writes: the configuration validates, one
// local agent turn reaches a stub relay on 127.0.0.1 with the key and the chosen model, and the
// official action gives the user's file back.
#include <gtest/gtest.h>

#include <chrono>

#include "agents/client_testing.h"
#include "agents/manager.h"
#include "agents/openclaw.h"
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

class OpenClawClientTest : public testing::RealClientTest {
 protected:
  OpenClawClientTest()
      : RealClientTest("OpenClaw", {ClientBin() / "openclaw", ClientBin() / "node"}) {}
};

TEST_F(OpenClawClientTest, TheRealClientUsesTheImportedDefaultAndTheOfficialActionUndoesIt) {
  const fs::path program = ClientBin() / "openclaw";
  relay.Handle("POST", "/v1/chat/completions",
               [](const FakeRelay::Request&) { return FakeRelay::ChatStream("gpt-4.1", "pong"); });

  auto claw = std::make_shared<OpenClaw>(bed.Deps());
  const fs::path file = bed.Home() / ".openclaw/openclaw.json";
  WriteFileOrDie(file, std::string(kOriginal));

  const std::vector<catalog::Model> models = {
      {.id = "qwen3-coder", .contextWindow = 128'000},
      {.id = "gpt-4.1", .name = "GPT 4.1", .contextWindow = 1'000'000, .image = true},
  };
  const core::Status imported =
      bed.Import(claw, testing::ImportOf(std::string(kKey), "gpt-4.1", models));
  ASSERT_TRUE(imported) << imported.error().Text();

  // OpenClaw finds its folder through HOME, runs on its own Node 24 and stays off the network
  // apart from the stub.
  bed.env.Set("HOME", bed.Home().string());
  bed.env.Set("PATH", ClientBin().string() + ":/usr/local/bin:/usr/bin:/bin");
  bed.env.Set("OPENCLAW_NO_AUTO_UPDATE", "1");
  bed.env.Set("OPENCLAW_OFFLINE", "1");
  bed.env.Set("NO_COLOR", "1");
  auto run = [&](std::vector<std::string> args) {
    return Run(program, std::move(args), bed.Home(), std::chrono::seconds(300));
  };

  proc::Outcome validated = run({"config", "validate"});
  EXPECT_TRUE(validated.status.has_value()) << validated.out << validated.err;

  proc::Outcome turn = run({"agent", "--local", "--agent", "main", "--message",
                            "Answer with one word.", "--timeout", "240"});
  testing::ExpectPong(turn);
  const auto requests = relay.Requests();
  ASSERT_FALSE(requests.empty()) << turn.err;
  const FakeRelay::Request& request = requests.back();
  EXPECT_EQ(request.path, "/v1/chat/completions");
  testing::ExpectKeyAndModel(request, "authorization", "Bearer " + std::string(kKey), "gpt-4.1");

  const core::Status restored = bed.Official(claw);
  ASSERT_TRUE(restored) << restored.error().Text();
  EXPECT_EQ(ReadFileOrDie(file), kOriginal);
  EXPECT_EQ(claw->Status(), (agents::Status{.State = "none"}));
}

}  // namespace
}  // namespace quorvex::agents
