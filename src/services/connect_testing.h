// What the Agents service's tests and benchmarks stand on: the service over a test bed's
// machine (a temporary home and data directory, an empty tool search path until the test sets
// one, tools under a fake clock, a backup store over keys in memory that can be made
// unreadable), an account session and a model gateway served by a fake relay on 127.0.0.1 with
// keys of the tests' own, the shell in memory, and calls through the registry's own decoding, as
// the page makes them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "account/session_test_support.h"
#include "agents/manager.h"
#include "agents/manager_testing.h"
#include "backup/store.h"
#include "core/format.h"
#include "core/path.h"
#include "json/decode.h"
#include "json/encode.h"
#include "netx/client.h"
#include "platform/host.h"
#include "platform/process.h"
#include "services/account.h"
#include "services/agents.h"
#include "services/fake_shell.h"
#include "services/registry.h"
#include "services/shell.h"
#include "testsupport/fake_random.h"
#include "testsupport/fake_relay.h"

namespace quorvex::services::testing {

using namespace std::chrono_literals;
using Relay = testsupport::FakeRelay;

constexpr std::string_view kGood = "sk-good-0123456789abcdef";
constexpr std::string_view kOther = "sk-other-fedcba9876543210";

// Key 11 serves every client, 12 is a second key, 13 is restricted to Codex, 14 is disabled.
constexpr std::string_view kKeys = R"({"items":[
  {"id":11,"name":"main","key":"sk-good-0123456789abcdef","status":"active","group_id":1,
   "group_name":"default","platform":"openai","only":"","updated_at":"2026-12-01T00:00:00Z"},
  {"id":12,"name":"second","key":"sk-other-fedcba9876543210","status":"active","group_id":1,
   "group_name":"default","platform":"openai","only":"","updated_at":"2026-12-01T00:00:00Z"},
  {"id":13,"name":"codex","key":"sk-codex-00000000000013","status":"active","group_id":2,
   "group_name":"codex","platform":"openai","only":"codex","updated_at":"2026-12-01T00:00:00Z"},
  {"id":14,"name":"off","key":"sk-off-00000000000014","status":"disabled","group_id":1,
   "group_name":"default","platform":"openai","only":"","updated_at":"2026-12-01T00:00:00Z"}
]})";

constexpr std::string_view kPlain = R"({"data":[
  {"id":"gpt-5.1-codex","display_name":"GPT-5.1 Codex"},
  {"id":"claude-sonnet-4-5","display_name":"Claude <Sonnet> & Co"},
  {"id":"gpt-image-1","display_name":"images"}]})";

inline std::string CodexList(std::int64_t window = 400000, bool extra = false) {
  std::string list = core::Sprintf(
      R"({"models":[{"slug":"gpt-5.1-codex","display_name":"GPT-5.1 Codex","context_window":%d,)"
      R"("input_modalities":["text","image"]}%s]})",
      window, extra ? R"(,{"slug":"gpt-5.2","display_name":"GPT-5.2","context_window":1000})" : "");
  return list;
}

constexpr std::string_view kClaudeDesktop =
    R"({"data":[{"id":"c1","display_name":"claude-sonnet-4-5 · Quorvex","supports_1m":true}]})";

// The gateway as the tests need it: which keys it refuses, how its Codex list looks, whether it
// answers at all.
struct Gateway {
  std::mutex mu;
  std::set<std::string> rejected;
  std::string plain = std::string(kPlain);
  std::string codex = CodexList();
  bool desktopMissing = false;
  bool hang = false;

  bool Rejects(const Relay::Request& r) {
    std::lock_guard lock(mu);
    const std::string auth = r.Header("Authorization");
    return rejected.contains(auth.substr(std::min<std::size_t>(auth.size(), 7)));
  }
};

// The standard transport, timing how long at least one exchange with the relay is under way
// (sending, waiting for the answer, reading its body): the benchmarks subtract that from a
// call's time, measured in the same call. Exchanges that overlap count once.
class TimedTransport final : public netx::Transport {
 public:
  core::Result<netx::Response> RoundTrip(const netx::Request& req) override {
    Begin();
    auto response = base_.RoundTrip(req);
    if (!response || !response->body) {
      End();
      return response;
    }
    response->body = std::make_unique<TimedBody>(*this, std::move(response->body));
    return response;
  }

  // The time exchanges were under way so far.
  std::chrono::nanoseconds Spent() {
    std::lock_guard lock(mu_);
    return spent_ + (open_ > 0 ? Clock::now() - since_ : Clock::duration());
  }

 private:
  using Clock = std::chrono::steady_clock;

  // Counts as under way until read to its end or dropped.
  class TimedBody final : public netx::Body {
   public:
    TimedBody(TimedTransport& owner, std::unique_ptr<netx::Body> body)
        : owner_(owner), body_(std::move(body)) {}
    ~TimedBody() override { Finish(); }
    core::Result<std::size_t> Read(std::span<char> buf) override {
      auto n = body_->Read(buf);
      if (!n || *n == 0) Finish();
      return n;
    }
    std::optional<std::uint64_t> Size() const override { return body_->Size(); }

   private:
    void Finish() {
      if (std::exchange(done_, true)) return;
      owner_.End();
    }
    TimedTransport& owner_;
    std::unique_ptr<netx::Body> body_;
    bool done_ = false;
  };

  void Begin() {
    std::lock_guard lock(mu_);
    if (open_++ == 0) since_ = Clock::now();
  }
  void End() {
    std::lock_guard lock(mu_);
    if (--open_ == 0) spent_ += Clock::now() - since_;
  }

  netx::StandardTransport base_;
  std::mutex mu_;
  int open_ = 0;
  Clock::time_point since_;
  std::chrono::nanoseconds spent_{};
};

// Backup keys in memory that can be made unreadable, so that no entry can be saved.
class Keys final : public backup::KeyStore {
 public:
  core::Result<std::optional<std::string>> Load() override {
    if (broken) return std::unexpected(core::Error("keyring locked"));
    return key;
  }
  core::Status Save(std::string_view k) override {
    if (broken) return std::unexpected(core::Error("keyring locked"));
    key = std::string(k);
    return core::Ok();
  }
  std::optional<std::string> key;
  bool broken = false;
};

class ConnectBed {
 public:
  // The desktop applications' facilities: by default the real machine's.
  explicit ConnectBed(std::optional<desktop::Facilities> desktop = std::nullopt) {
    // The home exists, as a user's does. The tools the service runs see it, and npm keeps its
    // cache there and asks no registry whether it is out of date.
    std::filesystem::create_directories(Home());
    bed.env.Set(Windows() ? "USERPROFILE" : "HOME", core::Utf8(Home()));
    bed.env.Set("npm_config_cache", core::Utf8(bed.dir / "npm-cache"));
    bed.env.Set("npm_config_update_notifier", "false");
    relay.HandleAPI("POST", "/token", [](const Relay::Request&) {
      return Relay::Ok(R"({"access_token":"acc","expires_in":3600,"refresh_token":"ref",)"
                       R"("refresh_expires_in":2592000})");
    });
    relay.HandleAPI("GET", "/keys", Relay::Ok(std::string(kKeys)));
    relay.HandleAPI("GET", "/me", Relay::Ok(R"({"user_id":7,"email":"a@b.c"})"));
    relay.Handle("GET", "/v1/models", [this](const Relay::Request& r) {
      if (gateway.Rejects(r)) return Relay::Reply{.status = 401, .body = R"({"message":"bad"})"};
      std::lock_guard lock(gateway.mu);
      if (gateway.hang) return Relay::Reply{.delay = 1h};
      const bool codex = !Relay::QueryValue(r.query, "client_version").empty();
      return Relay::Reply{.body = codex ? gateway.codex : gateway.plain};
    });
    relay.Handle("GET", "/api/claude-desktop/v1/models", [this](const Relay::Request&) {
      std::lock_guard lock(gateway.mu);
      if (gateway.desktopMissing) return Relay::Reply{.status = 404, .body = "{}"};
      return Relay::Reply{.body = std::string(kClaudeDesktop)};
    });
    tokens.Put("stored-refresh");
    session = std::move(*account::NewSession(relay.Origin(), relay.Origin(), tokens,
                                             {.http = netx::HttpClient(transport, 50s)}));
    account = std::make_unique<Account>(*session, shell);
    catalog::Client gatewayClient{
        .api = relay.Origin(), .http = netx::HttpClient(transport), .clock = &bed.clock};
    AgentsOptions options{.deps = bed.Deps(), .random = &random, .desktop = std::move(desktop)};
    options.versions.feeds.npmRegistry = relay.Origin();
    options.versions.feeds.npmMirror = relay.Origin();
    // The manager, held by the service without being owned.
    agents = std::make_unique<Agents>(
        *account, gatewayClient, backups,
        std::shared_ptr<agents::Manager>(std::shared_ptr<void>(), &manager), shell,
        std::move(options));
    agents->Register(registry);
  }

  // The services send only the events the contract lists.
  ~ConnectBed() {
    for (const FakeShell::Event& e : shell.Events()) {
      EXPECT_NE(std::ranges::find(kEvents, e.name), std::end(kEvents)) << "unlisted: " << e.name;
    }
  }

  core::Result<std::string> Call(std::string_view method, std::string_view args = "[]") {
    return registry.Call(core::Context::Background(), CallName("Agents", method), args);
  }
  // The answer's text, or "error: " and the error's.
  std::string Text(std::string_view method, std::string_view args = "[]") {
    auto r = Call(method, args);
    return r ? *r : "error: " + r.error().Text();
  }
  json::Value Value(std::string_view method, std::string_view args = "[]") {
    auto answer = Call(method, args);
    EXPECT_TRUE(answer) << method << ": " << answer.error().Text();
    return answer ? json::Decode(*answer).value_or(nullptr) : json::Value();
  }

  // Models, the preview of `choices` (JSON), and its id.
  std::pair<std::string, std::string> Preview(int key, std::string_view choices) {
    const json::Value models = Value("Models", core::Sprintf(R"([%d,"","",""])", key));
    const std::string selection = models.StringOr("selection");
    auto preview =
        Call("PreviewImport", core::Sprintf(R"([%d,%s,%s])", key, json::Quote(selection), choices));
    EXPECT_TRUE(preview) << preview.error().Text();
    if (!preview) return {};
    return {*preview, json::Decode(*preview)->StringOr("id")};
  }
  void Import(int key, std::string_view choices) {
    auto [preview, id] = Preview(key, choices);
    ASSERT_EQ(Text("Apply", "[" + json::Quote(id) + "]"), "null");
  }

  std::filesystem::path Home() const { return bed.Home(); }

  // The tool search folders, in order.
  void SetPath(const std::vector<std::filesystem::path>& path) {
    const std::string separator(1, platform::SystemProgramConvention().listSeparator);
    std::string joined;
    for (const auto& p : path) joined += (joined.empty() ? "" : separator) + core::Utf8(p);
    bed.env.Set("PATH", joined);
    bed.machine.tools.Reset();
  }

  // The data of the events of that name, in order.
  std::vector<std::string> Events(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& e : shell.Events()) {
      if (e.name == name) out.push_back(e.data);
    }
    return out;
  }

  agents::testing::TestBed bed;
  testsupport::TempDir& dir = bed.dir;
  platform::fake::FakeEnvironment& env = bed.env;
  // The service's backup store and manager, in the bed's data directory over keys that a test
  // can make unreadable.
  Keys keys;
  std::shared_ptr<backup::Store> backups =
      std::make_shared<backup::Store>(bed.DataDir() / "backups", keys, 0, bed.clock, bed.random);
  agents::Manager manager{backups, bed.random, bed.clock, bed.env, bed.folders};
  testsupport::FakeRandom random{7};
  Relay relay;
  Gateway gateway;
  // Closed before the relay, so that no kept-alive connection holds the relay's end.
  TimedTransport transport;
  account::testing::MemoryTokenStore tokens;
  std::unique_ptr<account::Session> session;
  FakeShell shell;
  std::unique_ptr<Account> account;
  std::unique_ptr<Agents> agents;
  Registry registry;

 private:
  static bool Windows() { return platform::ThisSystem() == platform::System::kWindows; }
};

}  // namespace quorvex::services::testing
