#include "testhost/gateway.h"

#include <utility>

namespace quorvex::testhost {
namespace {

using Relay = testsupport::FakeRelay;

// The plain list: two Codex models, two Claude models, another vendor's and an image model that
// no client is offered.
constexpr std::string_view kPlainModels = R"({"object":"list","data":[
  {"id":"gpt-5.1-codex","display_name":"GPT-5.1 Codex"},
  {"id":"gpt-5.1","display_name":"GPT-5.1"},
  {"id":"claude-sonnet-4-5","display_name":"Claude Sonnet 4.5","supports_1m":true},
  {"id":"claude-opus-4-1","display_name":"Claude Opus 4.1"},
  {"id":"deepseek-v3.2","display_name":"DeepSeek V3.2"},
  {"id":"gpt-image-1","display_name":"GPT Image 1"}]})";

// The list Codex asks for with its version, with every member the real Codex requires of a model
// in its catalog file (it refuses the file, and so does not start, when one is missing). The
// second model carries its instructions as a template, which the catalog file turns into
// "base_instructions".
constexpr std::string_view kCodexModels = R"({"models":[
  {"slug":"gpt-5.1-codex","display_name":"GPT-5.1 Codex","description":"Coding model",
   "context_window":400000,"input_modalities":["text","image"],"default_reasoning_level":"medium",
   "supported_reasoning_levels":[{"effort":"low","description":"Fast answers"},
    {"effort":"medium","description":"Balanced"},{"effort":"high","description":"Thorough"}],
   "shell_type":"shell_command","visibility":"list","supported_in_api":true,"priority":1,
   "support_verbosity":true,"truncation_policy":{"mode":"tokens","limit":10000},
   "experimental_supported_tools":[],"base_instructions":"You are Codex, a coding agent."},
  {"slug":"gpt-5.1","display_name":"GPT-5.1","description":"General model",
   "context_window":400000,"input_modalities":["text","image"],"default_reasoning_level":"low",
   "supported_reasoning_levels":[{"effort":"low","description":"Fast answers"},
    {"effort":"medium","description":"Balanced"}],
   "shell_type":"shell_command","visibility":"list","supported_in_api":true,"priority":2,
   "support_verbosity":false,"truncation_policy":{"mode":"bytes","limit":10000},
   "experimental_supported_tools":[],
   "model_messages":{"instructions_template":"You are a helpful assistant."}}]})";

constexpr std::string_view kClaudeDesktopModels = R"({"data":[
  {"id":"claude-sonnet-4-5","display_name":"claude-sonnet-4-5 · Quorvex","supports_1m":true},
  {"id":"claude-opus-4-1","display_name":"claude-opus-4-1 · Quorvex"}]})";

constexpr std::string_view kBearer = "Bearer ";

Relay::Reply Answer(std::string_view body) { return Relay::Reply{.body = std::string(body)}; }

}  // namespace

void ServeGateway(Relay& relay, std::function<bool(std::string_view)> keyKnown) {
  auto known = [keyKnown = std::move(keyKnown)](const Relay::Request& r) {
    const std::string auth = r.Header("Authorization");
    return auth.starts_with(kBearer) && keyKnown(std::string_view(auth).substr(kBearer.size()));
  };
  const Relay::Reply rejected{.status = 401, .body = R"({"error":{"message":"invalid api key"}})"};
  relay.Handle("GET", "/v1/models", [known, rejected](const Relay::Request& r) {
    if (!known(r)) return rejected;
    const bool codex = !Relay::QueryValue(r.query, "client_version").empty();
    return Answer(codex ? kCodexModels : kPlainModels);
  });
  relay.Handle("GET", "/api/claude-desktop/v1/models", [known, rejected](const Relay::Request& r) {
    return known(r) ? Answer(kClaudeDesktopModels) : rejected;
  });
}

}  // namespace quorvex::testhost
