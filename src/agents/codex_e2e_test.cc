// The road of Codex through the manager: an import planned into a realistic configuration, its
// masked preview, the apply with its backup, and the official restore from that backup. Then
// the real Codex client, pinned and installed by the setup script, runs once against what was
// written, with the relay replaced by a stub on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "agents/codex.h"
#include "agents/manager.h"
#include "agents/manager_testing.h"
#include "json/query.h"
#include "platform/fake/packages.h"
#include "platform/process.h"
#include "proc/proc.h"
#include "testsupport/fake_relay.h"
#include "testsupport/temp_dir.h"

namespace quorvex::agents {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileOrDie;
using testsupport::WriteFileOrDie;

constexpr std::string_view kKey = "sk-relay-e2e-0123456789abcdef";
constexpr std::string_view kModel = "gpt-5-codex";

// The gateway's Codex list as received: every member Codex requires of a model.
std::string CodexList() {
  return ReadFileOrDie(fs::path(QUORVEX_CODEX_TESTDATA) / "codex-list.json");
}

bool ShowsKey(const Preview& preview) {
  return std::ranges::any_of(preview.Files, [](const FilePreview& file) {
    return file.Lines && std::ranges::any_of(*file.Lines, [](const plan::Line& line) {
             return line.Text.find(kKey) != std::string::npos;
           });
  });
}

bool HasLine(const FilePreview& file, std::string_view kind, std::string_view text) {
  return file.Lines && std::ranges::any_of(*file.Lines, [&](const plan::Line& line) {
           return line.Kind == kind && line.Text == text;
         });
}

class CodexEndToEndTest : public ::testing::Test {
 protected:
  explicit CodexEndToEndTest(std::string origin = std::string(RelayAPIOrigin()))
      : packages(noPackages, "", proc::CurrentTools(), core::SystemClock()),
        agent(std::make_shared<Codex>(bed.env, bed.folders, packages, std::move(origin))),
        config(plan::Clean(bed.Home() / ".codex/config.toml")),
        catalog(plan::Clean(bed.Home() / ".codex/quorvex-models.json")) {}

  ImportTarget Target(std::string key = std::string(kKey)) const {
    return {.Agent = agent,
            .Import = {.Key = std::move(key),
                       .Model = std::string(kModel),
                       .Catalog = std::make_shared<const catalog::Catalog>(catalog::Catalog{
                           .models = {{.id = std::string(kModel)}}, .codex = CodexList()})},
            .Snapshot = ImportSnapshot{.KeyID = 7, .Group = "default", .HasCodex = true}};
  }

  void ImportAndApply() {
    auto batch = bed.manager.PlanImports({Target()});
    ASSERT_TRUE(batch) << batch.error().Text();
    ASSERT_TRUE(bed.manager.Apply(batch->ID));
  }
  void RestoreOfficial() {
    auto official = bed.manager.PlanOfficial(agent);
    ASSERT_TRUE(official) << official.error().Text();
    EXPECT_FALSE(ShowsKey(*official));
    ASSERT_TRUE(bed.manager.Apply(official->ID));
  }
  // What the official restore leaves of the provider table: everything but the key.
  std::string LeftTable(std::string_view origin) const {
    return "\n[model_providers.quorvex]\nname = \"Quorvex\"\nbase_url = \"" + std::string(origin) +
           "/v1\"\nwire_api = \"responses\"\nrequires_openai_auth = false\n"
           "http_headers = { \"x-openai-actor-authorization\" = \"quorvex\" }\n";
  }

  testing::TestBed bed;
  platform::fake::FakePackages noPackages;
  ChatGPTPackages packages;
  std::shared_ptr<Codex> agent;
  fs::path config;
  fs::path catalog;
};

TEST_F(CodexEndToEndTest, ImportsThenRestoresTheUsersSelection) {
  const std::string original = ReadFileOrDie(fs::path(QUORVEX_CODEX_TESTDATA) / "config.toml");
  WriteFileOrDie(config, original);

  auto batch = bed.manager.PlanImports({Target()});
  ASSERT_TRUE(batch) << batch.error().Text();
  ASSERT_EQ(batch->Agents.size(), 1u);
  const Preview& preview = batch->Agents.front();
  EXPECT_EQ(preview.Agent, "codex");
  ASSERT_EQ(preview.Files.size(), 2u);
  const auto configFile = std::ranges::find(preview.Files, config.string(), &FilePreview::Path);
  ASSERT_NE(configFile, preview.Files.end());
  EXPECT_TRUE(configFile->Existed);
  EXPECT_TRUE(HasLine(*configFile, plan::kRemoved, "model_provider = \"azure\""));
  EXPECT_TRUE(HasLine(*configFile, plan::kAdded, "model_provider = \"quorvex\""));
  EXPECT_TRUE(HasLine(*configFile, plan::kAdded, "experimental_bearer_token = \"********\""));
  EXPECT_FALSE(ShowsKey(preview));
  EXPECT_EQ(ReadFileOrDie(config), original);
  EXPECT_FALSE(fs::exists(catalog));

  ASSERT_TRUE(bed.manager.Apply(batch->ID));
  EXPECT_EQ(agent->Status().Key, kKey);
  EXPECT_EQ(agent->Status().State, "ours");
  auto entries = bed.store->List("codex");
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  auto backup = bed.store->Load("codex", entries->front().ID);
  ASSERT_TRUE(backup);
  EXPECT_TRUE(backup->Baseline);

  // A second import with another key changes the key and nothing else.
  const std::string imported = ReadFileOrDie(config);
  auto again = bed.manager.PlanImports({Target("sk-relay-e2e-second-000000")});
  ASSERT_TRUE(again) << again.error().Text();
  ASSERT_TRUE(bed.manager.Apply(again->ID));
  std::string want = imported;
  want.replace(want.find(kKey), kKey.size(), "sk-relay-e2e-second-000000");
  EXPECT_EQ(ReadFileOrDie(config), want);

  RestoreOfficial();
  EXPECT_EQ(ReadFileOrDie(config), original + LeftTable(RelayAPIOrigin()));
  EXPECT_FALSE(fs::exists(catalog));
  EXPECT_EQ(agent->Status(),
            (agents::Status{.State = "other",
                            .BaseURL = "https://example-resource.openai.azure.com/openai",
                            .Model = "gpt-5-codex"}));
}

// The real client judges what we wrote: a stub of the relay on 127.0.0.1 answers the
// Responses request that one `codex exec` makes.
// The stub is a base so that it is serving before the adapter is given its origin.
struct StubRelay {
  testsupport::FakeRelay relay;
};

class RealCodexTest : protected StubRelay, public CodexEndToEndTest {
 protected:
  RealCodexTest() : CodexEndToEndTest(relay.Origin()) {}

  static fs::path Client() { return fs::path(QUORVEX_CODEX_CLIENT) / "node_modules/.bin/codex"; }
};

// One streamed answer of the Responses API: created, one assistant message, completed.
std::string ResponsesStream() {
  auto event = [](std::string_view type, std::string_view data) {
    return "event: " + std::string(type) + "\ndata: " + std::string(data) + "\n\n";
  };
  return event("response.created", R"({"type":"response.created","response":{"id":"resp_1"}})") +
         event("response.output_item.done",
               R"({"type":"response.output_item.done","item":{"type":"message","role":"assistant",)"
               R"("id":"msg_1","content":[{"type":"output_text","text":"pong"}]}})") +
         event("response.completed",
               R"({"type":"response.completed","response":{"id":"resp_1","usage":{)"
               R"("input_tokens":1,"input_tokens_details":null,"output_tokens":1,)"
               R"("output_tokens_details":null,"total_tokens":2}}})");
}

TEST_F(RealCodexTest, CodexSendsItsRequestToTheRelayWithOurKeyHeaderAndModel) {
  if (!fs::exists(Client())) {
    if (std::getenv("CI")) FAIL() << "the Codex client is missing: " << Client();
    GTEST_SKIP() << "the Codex client is not installed (scripts/setup installs it): " << Client();
  }
  relay.Handle("POST", "/v1/responses", [](const testsupport::FakeRelay::Request&) {
    return testsupport::FakeRelay::Reply{.body = ResponsesStream(),
                                         .contentType = "text/event-stream"};
  });
  const fs::path work = bed.dir / "work";
  fs::create_directories(work);
  const std::string original =
      "# the user's own settings\nmodel_reasoning_effort = \"low\"\n\n"
      "[projects.\"" +
      work.string() + "\"]\ntrust_level = \"trusted\"\n";
  WriteFileOrDie(config, original);
  ImportAndApply();

  // A home of its own, no proxy, nothing on PATH but the system folders and Node.
  const std::string path = fs::path(NODE_BINARY).parent_path().string() + ":/usr/bin:/bin";
  platform::ProcessSpec spec{
      .program = Client(),
      .args = {"exec", "--strict-config", "--skip-git-repo-check", "--sandbox", "read-only",
               "Reply with the single word pong."},
      .env = {"HOME=" + bed.Home().string(), "CODEX_HOME=" + (bed.Home() / ".codex").string(),
              "PATH=" + path, "NO_PROXY=127.0.0.1", "TERM=dumb"},
      .dir = work,
      .mergeOutput = true,
  };
  auto [ctx, cancel] = core::Context::WithTimeout(core::Context::Background(), core::SystemClock(),
                                                  std::chrono::seconds(180));
  auto exit = platform::SystemProcesses().Run(ctx, spec);
  cancel();
  ASSERT_TRUE(exit) << exit.error().Text();
  EXPECT_EQ(exit->code, 0) << exit->out;

  const auto requests = relay.Requests();
  const auto sent = std::ranges::find(requests, std::string("/v1/responses"),
                                      &testsupport::FakeRelay::Request::path);
  ASSERT_NE(sent, requests.end()) << exit->out;
  EXPECT_EQ(sent->method, "POST");
  EXPECT_EQ(sent->Header("Authorization"), "Bearer " + std::string(kKey));
  EXPECT_EQ(sent->Header("x-openai-actor-authorization"), "quorvex");
  auto model = json::Query(sent->body, "model");
  ASSERT_TRUE(model) << sent->body;
  EXPECT_EQ(model->Text(), kModel);

  RestoreOfficial();
  EXPECT_EQ(ReadFileOrDie(config), original + LeftTable(relay.Origin()));
  EXPECT_FALSE(fs::exists(catalog));
}

}  // namespace
}  // namespace quorvex::agents
