// The real Codex client, pinned and installed by the setup script, judges what the import
// wrote: with the relay replaced by a stub on 127.0.0.1, one `codex exec` must reach the stub on
// the Responses path with our key, our header and the chosen model; the official restore then
// gives the user's bytes back.
#include <gtest/gtest.h>

#include "agents/codex_testing.h"
#include "core/path.h"
#include "json/query.h"
#include "platform/process.h"
#include "testsupport/fake_relay.h"
#include "testsupport/setup.h"

namespace quorvex::agents {
namespace {

namespace fs = std::filesystem;
using testing::kCodexKey;
using testsupport::ReadFileOrDie;
using testsupport::WriteFileOrDie;

fs::path Client() { return fs::path(QUORVEX_CODEX_CLIENT) / "node_modules/.bin/codex"; }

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

TEST(RealCodexTest, CodexSendsItsRequestToTheRelayWithOurKeyHeaderAndModel) {
  if (!fs::exists(Client())) {
    return testsupport::MissingFromSetup("the Codex client at " + core::Utf8(Client()));
  }
  testsupport::FakeRelay relay;
  relay.Handle("POST", "/v1/responses", [](const testsupport::FakeRelay::Request&) {
    return testsupport::FakeRelay::Reply{.body = ResponsesStream(),
                                         .contentType = "text/event-stream"};
  });
  testing::CodexBed codex(relay.Origin());
  const fs::path work = codex.bed.dir / "work";
  fs::create_directories(work);
  const std::string original =
      "# the user's own settings\nmodel_reasoning_effort = \"low\"\n\n"
      "[projects.\"" +
      work.string() + "\"]\ntrust_level = \"trusted\"\n";
  WriteFileOrDie(codex.Config(), original);
  codex.ImportAndApply();

  // A home of its own, no proxy, nothing on PATH but the system folders and Node.
  const std::string path = fs::path(NODE_BINARY).parent_path().string() + ":/usr/bin:/bin";
  platform::ProcessSpec spec{
      .program = Client(),
      .args = {"exec", "--strict-config", "--skip-git-repo-check", "--sandbox", "read-only",
               "Reply with the single word pong."},
      .env = {"HOME=" + codex.bed.Home().string(),
              "CODEX_HOME=" + (codex.bed.Home() / ".codex").string(), "PATH=" + path,
              "NO_PROXY=127.0.0.1", "TERM=dumb"},
      .dir = work,
      .mergeOutput = true,
  };
  // Only a safety net against a hung client; a healthy run takes seconds.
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
  EXPECT_EQ(sent->Header("Authorization"), "Bearer " + std::string(kCodexKey));
  EXPECT_EQ(sent->Header("x-openai-actor-authorization"), "quorvex");
  auto model = json::Query(sent->body, "model");
  ASSERT_TRUE(model) << sent->body;
  EXPECT_EQ(model->Text(), testing::kCodexModel);

  codex.RestoreOfficial();
  EXPECT_EQ(ReadFileOrDie(codex.Config()), original + codex.LeftTable());
  EXPECT_FALSE(fs::exists(codex.Catalog()));
}

}  // namespace
}  // namespace quorvex::agents
