// The real Pi client reads what the adapter writes: one print-mode run per API style against a
// stub relay on 127.0.0.1, then the official action gives the user's files back; and its
// version, which it prints where most tools do not, is read.
#include <gtest/gtest.h>

#include <chrono>

#include "agents/client_testing.h"
#include "agents/manager.h"
#include "agents/pi.h"
#include "core/strings.h"
#include "testsupport/temp_dir.h"

namespace quorvex::agents {
namespace {

namespace fs = std::filesystem;
using testsupport::FakeRelay;
using testsupport::ReadFileOrDie;
using testsupport::WriteFileOrDie;

// Every client request must carry this key, as a Bearer authorization header or as x-api-key,
// depending on the API style.
constexpr std::string_view kKey = "sk-relay-pi-0123456789";

// Formats server-sent events: for each pair, an optional "event:" line, one "data:" line and a
// blank line. An empty name emits the data line only.
std::string Events(const std::vector<std::pair<std::string, std::string>>& events) {
  std::string out;
  for (const auto& [name, data] : events) {
    if (!name.empty()) out += "event: " + name + "\n";
    out += "data: " + data + "\n\n";
  }
  return out;
}

// Gives an event body the event-stream content type, so the client reads it as a stream.
FakeRelay::Reply Stream(std::string body) {
  return {.body = std::move(body), .contentType = "text/event-stream"};
}

// A complete Responses-style stream whose only text is "pong". Item m1 is added, gets one delta
// and is finished, then appears again inside the completed response together with token usage.
std::string ResponsesAnswer() {
  const std::string item =
      R"({"id":"m1","type":"message","role":"assistant","status":"completed","content":[{"type":"output_text","text":"pong","annotations":[]}]})";
  return Events({
      {"response.created",
       R"({"type":"response.created","response":{"id":"r1","object":"response","created_at":0,"status":"in_progress","model":"gpt-5","output":[]}})"},
      {"response.output_item.added",
       R"({"type":"response.output_item.added","output_index":0,"item":{"id":"m1","type":"message","role":"assistant","status":"in_progress","content":[]}})"},
      {"response.content_part.added",
       R"({"type":"response.content_part.added","item_id":"m1","output_index":0,"content_index":0,"part":{"type":"output_text","text":"","annotations":[]}})"},
      {"response.output_text.delta",
       R"({"type":"response.output_text.delta","item_id":"m1","output_index":0,"content_index":0,"delta":"pong"})"},
      {"response.output_item.done",
       R"({"type":"response.output_item.done","output_index":0,"item":)" + item + "}"},
      {"response.completed",
       R"({"type":"response.completed","response":{"id":"r1","object":"response","created_at":0,"status":"completed","model":"gpt-5","output":[)" +
           item + R"(],"usage":{"input_tokens":1,"output_tokens":1,"total_tokens":2}}})"},
  });
}

// A Messages-style stream: one text block with a single "pong" delta, then an end_turn stop.
std::string MessagesAnswer() {
  return Events({
      {"message_start",
       R"({"type":"message_start","message":{"id":"msg_1","type":"message","role":"assistant","model":"claude-sonnet-4","content":[],"stop_reason":null,"stop_sequence":null,"usage":{"input_tokens":1,"output_tokens":0}}})"},
      {"content_block_start",
       R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})"},
      {"content_block_delta",
       R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"pong"}})"},
      {"content_block_stop", R"({"type":"content_block_stop","index":0})"},
      {"message_delta",
       R"({"type":"message_delta","delta":{"stop_reason":"end_turn","stop_sequence":null},"usage":{"output_tokens":1}})"},
      {"message_stop", R"({"type":"message_stop"})"},
  });
}

// The client's entry script, found under the install folder that the build passes in as
// QUORVEX_PI_CLIENT_DIR.
fs::path PiProgram() {
  return fs::path(QUORVEX_PI_CLIENT_DIR) / "node_modules/@mariozechner/pi-coding-agent/dist/cli.js";
}

class PiClientTest : public testing::RealClientTest {
 protected:
  PiClientTest() : RealClientTest("Pi", {PiProgram()}) {}
};

// Imports three models, one per relay API style, runs the client once per model, and checks that
// the official action returns both files byte for byte.
TEST_F(PiClientTest, TheRealClientUsesEachImportedModelAndTheOfficialActionUndoesIt) {
  // Each route answers with its own stream carrying "pong", so traffic sent to the wrong route
  // shows up as a failed answer or a wrong request path.
  relay.Handle("POST", "/v1/chat/completions", [](const FakeRelay::Request&) {
    return FakeRelay::ChatStream("qwen3-coder", "pong");
  });
  relay.Handle("POST", "/v1/responses",
               [](const FakeRelay::Request&) { return Stream(ResponsesAnswer()); });
  relay.Handle("POST", "/v1/messages",
               [](const FakeRelay::Request&) { return Stream(MessagesAnswer()); });

  auto pi = std::make_shared<Pi>(bed.Deps());
  // Files that already hold a user theme and a local provider check that the import merges into
  // them and that the official action restores them exactly.
  const fs::path settings = bed.Home() / ".pi/agent/settings.json";
  const std::string original = "{\n  \"theme\": \"light\"\n}\n";
  WriteFileOrDie(settings, original);
  const fs::path modelsFile = bed.Home() / ".pi/agent/models.json";
  const std::string originalModels =
      "{\n  \"providers\": {\n    \"local\": {\n      \"baseUrl\": \"http://127.0.0.1:9/v1\",\n"
      "      \"api\": \"openai-completions\",\n      \"apiKey\": \"none\",\n"
      "      \"models\": [{\"id\": \"tiny\"}]\n    }\n  }\n}\n";
  WriteFileOrDie(modelsFile, originalModels);

  // The cases below expect these three ids on the chat-completions, responses and messages routes,
  // in that order; qwen3-coder also has no display name.
  const std::vector<catalog::Model> models = {
      {.id = "qwen3-coder", .contextWindow = 128'000},
      {.id = "gpt-5", .name = "GPT-5", .contextWindow = 400'000},
      {.id = "claude-sonnet-4", .name = "Claude Sonnet 4", .contextWindow = 200'000},
  };
  const core::Status imported =
      bed.Import(pi, testing::ImportOf(std::string(kKey), "qwen3-coder", models));
  ASSERT_TRUE(imported) << imported.error().Text();

  // Pi finds its folder through HOME, and stays off the network apart from the stub.
  bed.env.Set("HOME", bed.Home().string());
  bed.env.Set("PATH", "/usr/local/bin:/usr/bin:/bin");
  bed.env.Set("PI_OFFLINE", "1");
  struct Case {
    std::string model;
    std::string path;
    std::string header;
    std::string value;
  };
  const std::vector<Case> cases = {
      {"qwen3-coder", "/v1/chat/completions", "authorization", "Bearer " + std::string(kKey)},
      {"gpt-5", "/v1/responses", "authorization", "Bearer " + std::string(kKey)},
      {"claude-sonnet-4", "/v1/messages", "x-api-key", std::string(kKey)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    // The request count is taken before the run, so the size check covers this run alone and
    // back() is this run's request.
    const std::size_t before = relay.Requests().size();
    // The flags turn off sessions, tools, extensions, skills, themes, templates and context files.
    // The model is named as provider/id, for example "quorvex/gpt-5".
    const proc::Outcome run =
        Run(PiProgram(),
            {"-p", "--no-session", "--no-tools", "--no-extensions", "--no-skills", "--no-themes",
             "--no-prompt-templates", "--no-context-files", "--model", "quorvex/" + c.model,
             "Answer with one word."},
            bed.Home(), std::chrono::seconds(120));
    testing::ExpectPong(run);

    const auto requests = relay.Requests();
    ASSERT_GT(requests.size(), before) << run.err;
    const FakeRelay::Request& request = requests.back();
    EXPECT_EQ(request.path, c.path);
    testing::ExpectKeyAndModel(request, c.header, c.value, c.model);
  }

  const core::Status restored = bed.Official(pi);
  ASSERT_TRUE(restored) << restored.error().Text();
  EXPECT_EQ(ReadFileOrDie(settings), original);
  EXPECT_EQ(ReadFileOrDie(modelsFile), originalModels);
  // With the provider entry deleted, Status reads no relay baseUrl and reports the bare "none"
  // state.
  EXPECT_EQ(pi->Status(), (agents::Status{.State = "none"}));
}

// Pi prints its version on standard error only; the row still shows it. (The bed's clock is
// the test's, so the version run's limit never passes on a busy machine.)
TEST_F(PiClientTest, TheRealClientsVersionIsRead) {
  // The version is run from the package's bin folder, which is also placed first on PATH, so
  // Detect finds this same executable.
  const fs::path bin = fs::path(QUORVEX_PI_CLIENT_DIR) / "node_modules/.bin";
  bed.env.Set("PATH", bin.string() + ":/usr/local/bin:/usr/bin:/bin");
  const proc::Outcome run = Run(bin / "pi", {"--version"}, bin, std::chrono::seconds(120));
  ASSERT_TRUE(run.status) << run.status.error().Text();
  // Fails with a note if the version ever appears on standard output, since the test relies on it
  // being on standard error.
  ASSERT_EQ(core::TrimSpace(run.out), "") << "Pi now prints its version on standard output";
  const std::string version = detail::firstVersion(run.err);
  ASSERT_FALSE(version.empty()) << run.err;

  // Detection must report the version taken from standard error and npm as the install method.
  const Detection detection = Pi(bed.Deps()).Detect(core::Context::Background());
  EXPECT_TRUE(detection.Installed);
  EXPECT_EQ(detection.Version, version);
  EXPECT_EQ(detection.Method, "npm");
}

}  // namespace
}  // namespace quorvex::agents
