// The real Cline command-line client reads what the adapter writes: one run against a stub relay
// on 127.0.0.1, then the official restore, after Cline has rewritten its provider file, gives
// the user's settings back.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "agents/client_testing.h"
#include "agents/cline.h"
#include "agents/manager.h"
#include "json/decode.h"
#include "json/encode.h"
#include "platform/process_table.h"
#include "testsupport/eventually.h"
#include "testsupport/temp_dir.h"

namespace quorvex::agents {
namespace {

namespace fs = std::filesystem;
using testsupport::FakeRelay;
using testsupport::ReadFileOrDie;
using testsupport::WriteFileOrDie;

constexpr std::string_view kKey = "sk-relay-cline-0123456789";

fs::path ClineProgram() { return fs::path(QUORVEX_CLINE_CLIENT_DIR) / "node_modules/.bin/cline"; }

std::string Canonical(std::string_view text) {
  auto value = json::Decode(text);
  if (!value) return "not JSON: " + std::string(text);
  return json::Encode(*value).value_or("?");
}

// Cline leaves its hub daemon running after a run and names it in a discovery record, which it
// writes a moment after the run ends. Ends that daemon, and only it, by its process id.
void EndHubDaemon(const fs::path& record) {
  if (!testsupport::Eventually([&] { return fs::exists(record); })) return;
  auto value = json::Decode(ReadFileOrDie(record));
  ASSERT_TRUE(value);
  const std::int64_t pid = value->IntOr("pid");
  ASSERT_GT(pid, 0);
  auto daemon = platform::SystemProcessTable().Open(static_cast<std::uint32_t>(pid),
                                                    platform::ProcessAccess::kTerminate);
  if (!daemon) return;  // already gone
  ASSERT_TRUE((*daemon)->Terminate(1));
  EXPECT_TRUE(testsupport::Eventually([&] { return !(*daemon)->Running(); }));
}

class ClineClientTest : public testing::RealClientTest {
 protected:
  ClineClientTest() : RealClientTest("Cline", {ClineProgram()}) {}
};

TEST_F(ClineClientTest, TheRealClientUsesTheImportAndTheOfficialRestoreSurvivesItsRewrite) {
  relay.Handle("POST", "/v1/chat/completions", [](const FakeRelay::Request&) {
    return FakeRelay::ChatStream("qwen3-coder", "pong");
  });

  auto cline = std::make_shared<Cline>(bed.Deps());
  const fs::path data = bed.Home() / ".cline/data";
  const fs::path providers = data / "settings/providers.json";
  const fs::path models = data / "settings/models.json";
  const fs::path testdata = fs::path(QUORVEX_AGENTS_TESTDATA) / "cline";
  const std::string originalProviders = ReadFileOrDie(testdata / "providers.json");
  const std::string originalModels = ReadFileOrDie(testdata / "models.json");
  WriteFileOrDie(providers, originalProviders);
  WriteFileOrDie(models, originalModels);

  const std::vector<catalog::Model> catalogModels = {
      {.id = "qwen3-coder", .name = "Qwen3 Coder", .contextWindow = 262'144},
      {.id = "gpt-5", .name = "GPT-5", .contextWindow = 400'000, .image = true},
  };
  auto preview = bed.manager.PlanImport(cline, {.Key = std::string(kKey),
                                                .Model = "qwen3-coder",
                                                .Catalog = std::make_shared<const catalog::Catalog>(
                                                    catalog::Catalog{.models = catalogModels}),
                                                .Version = "3.0.65"});
  ASSERT_TRUE(preview) << preview.error().Text();
  ASSERT_TRUE(bed.manager.Apply(preview->ID));
  const std::string imported = ReadFileOrDie(providers);

  // Cline finds its folder through HOME and must not update itself.
  bed.env.Set("HOME", bed.Home().string());
  bed.env.Set("PATH", fs::path(NODE_BINARY).parent_path().string() + ":/usr/bin:/bin");
  bed.env.Set("CLINE_NO_AUTO_UPDATE", "1");
  const fs::path work = bed.dir / "work";
  fs::create_directories(work);
  const proc::Outcome run =
      Run(ClineProgram(), {"--json", "Answer with one word."}, work, std::chrono::seconds(180));
  EndHubDaemon(data / "locks/hub/production.json");
  testing::ExpectPong(run);

  const auto requests = relay.Requests();
  ASSERT_FALSE(requests.empty()) << run.out << run.err;
  const FakeRelay::Request& request = requests.back();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/v1/chat/completions");
  testing::ExpectKeyAndModel(request, "authorization", "Bearer " + std::string(kKey),
                             "qwen3-coder");
  // Cline's client library adds its own suffix to the agent we set.
  EXPECT_TRUE(request.Header("user-agent").starts_with("cline")) << request.Header("user-agent");
  // Cline has written the provider file again in its own way.
  EXPECT_NE(ReadFileOrDie(providers), imported);

  const core::Status restored = bed.Official(cline);
  ASSERT_TRUE(restored) << restored.error().Text();
  EXPECT_EQ(Canonical(ReadFileOrDie(providers)), Canonical(originalProviders));
  EXPECT_EQ(Canonical(ReadFileOrDie(models)), Canonical(originalModels));
  EXPECT_EQ(cline->Status(), (agents::Status{.State = "none"}));
}

}  // namespace
}  // namespace quorvex::agents
