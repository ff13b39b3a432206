// The whole sign-in with a real browser: headless Chromium opens the authorize address on the
// test relay, follows the relay's redirect to the session's loopback callback and lands on the
// relay's page with the result, while the session exchanges the code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "account/session.h"
#include "account/session_test_support.h"
#include "core/path.h"
#include "json/decode.h"
#include "netx/url.h"
#include "proc/proc.h"
#include "testsupport/fake_relay.h"

namespace quorvex::account {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;
using Relay = testsupport::FakeRelay;

// Build settings: the folder that holds sign_in.mjs and its node_modules, the node binary (empty
// when none was found), and the Chromium binary that must be present.
constexpr const char* kBrowserDir = QUORVEX_BROWSER_TEST_DIR;
constexpr const char* kNode = QUORVEX_NODE;
constexpr const char* kChromium = "/usr/bin/chromium";

// The relay's authorize page, reduced to what a user who agrees causes: back to the toolkit.
Relay::Reply Authorize(const Relay::Request& r) {
  const std::string target = r.target;
  const std::string redirect = testing::QueryValue(target, "redirect_uri");
  const std::string state = testing::QueryValue(target, "state");
  if (!redirect.starts_with("http://127.0.0.1:") || state.empty() ||
      testing::QueryValue(target, "code_challenge_method") != "S256") {
    return Relay::Reply{
        .status = 400, .body = "bad authorize request", .contentType = "text/plain"};
  }
  return Relay::Reply{
      .status = 302,
      .contentType = "text/html",
      .headers = {{"Location", redirect + "?code=browser-code&state=" + netx::QueryEscape(state)}}};
}

// The prerequisites are checked first, so a machine without node, playwright-core or Chromium
// fails with the setup step to run rather than with a browser error.
TEST(BrowserSignIn, ChromiumCompletesTheSignInThroughTheLoopbackCallback) {
  const std::filesystem::path dir = core::PathFromUtf8(kBrowserDir);
  ASSERT_NE(std::string(kNode), "") << "node was not found when the build was configured; "
                                       "install it with scripts/setup";
  ASSERT_TRUE(std::filesystem::exists(dir / "node_modules" / "playwright-core"))
      << dir << " has no node_modules: run scripts/setup (it runs npm ci there)";
  ASSERT_TRUE(std::filesystem::exists(core::PathFromUtf8(kChromium)))
      << kChromium << " is missing: run scripts/setup (Debian's chromium)";

  Relay relay;
  relay.Handle("GET", "/toolkit/authorize", Authorize);
  // The landing page echoes its query, so the page text the browser reports shows the sign-in's
  // result.
  relay.Handle("GET", "/toolkit", [](const Relay::Request& r) {
    return Relay::Reply{.body = "<!doctype html><title>Quorvex</title><p>landing " + r.query,
                        .contentType = "text/html; charset=utf-8"};
  });
  relay.HandleAPI("POST", "/token",
                  Relay::Ok(R"({"access_token":"a","expires_in":3600,"refresh_token":"r"})"));
  // A real transport and the system clock are used because the browser runs in real time. The
  // transport is declared after relay, so it is destroyed first.
  netx::StandardTransport transport;
  testing::MemoryTokenStore store;
  auto session =
      NewSession(relay.Origin(), relay.Origin(), store, {.http = netx::HttpClient(transport, 50s)});
  ASSERT_TRUE(session);

  auto prompt = (*session)->StartLogin("browser-test");
  ASSERT_TRUE(prompt) << prompt.error().Text();
  // WaitLogin runs on its own thread because it blocks until the callback arrives, while this
  // thread drives the browser through node.
  auto signedIn = std::async(std::launch::async,
                             [&] { return (*session)->WaitLogin(core::Context::Background()); });

  auto [ctx, cancel] =
      core::Context::WithTimeout(core::Context::Background(), core::SystemClock(), 120s);
  // Runs sign_in.mjs on the authorize address; its standard output is a JSON object with the final
  // url, the page text and the hops the browser followed.
  const proc::Outcome browser =
      proc::Command(ctx, kNode, {(dir / "sign_in.mjs").string(), prompt->URL}).Run();
  ASSERT_TRUE(browser.status) << browser.status.error().Text() << "\n" << browser.err;
  const core::Status status = signedIn.get();
  ASSERT_TRUE(status) << status.error().Text();

  auto seen = json::Decode(browser.out);
  ASSERT_TRUE(seen) << browser.out;
  EXPECT_EQ(seen->StringOr("url"), relay.Origin() + "/toolkit?result=authorized");
  EXPECT_THAT(seen->StringOr("text"), HasSubstr("landing result=authorized"));
  const json::Value* hops = seen->Find("hops");
  // Three hops, ending on the landing page; hop 1 must be the session's redirect_uri carrying a
  // code.
  ASSERT_TRUE(hops && hops->AsArray() && hops->AsArray()->size() == 3) << browser.out;
  EXPECT_THAT(*hops->AsArray()->at(1).String(),
              ::testing::StartsWith(testing::QueryValue(prompt->URL, "redirect_uri") + "?code="));
  EXPECT_TRUE((*session)->LoggedIn());
  // "r" is the refresh token from the single /token answer, and that exchange carried the relay's
  // code.
  EXPECT_EQ(store.Token(), "r");
  const auto exchange = relay.RequestsTo("POST", "/token");
  ASSERT_EQ(exchange.size(), 1u);
  EXPECT_THAT(exchange[0].body, HasSubstr(R"("code":"browser-code")"));
}

}  // namespace
}  // namespace quorvex::account
