/*
 * Exercises the Account service through the Registry, as the user interface calls it. It runs
 * against a FakeRelay answering the account API, a FakeShell recording browser opens and clipboard
 * writes, and an in-memory token store. Each test opens a session either signed out or signed in,
 * calls methods by name with JSON argument arrays, and compares the JSON results with "error: "
 * texts or fixture files. Sign-in tests answer the loopback callback from the sign-in address
 * while WaitLogin blocks on another thread.
 */
#include "services/account.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "account/session_test_support.h"
#include "agents/manager_records.h"
#include "core/strings.h"
#include "json/decode.h"
#include "services/fake_shell.h"
#include "services/fixture_testing.h"
#include "testsupport/fake_random.h"
#include "testsupport/fake_relay.h"

namespace quorvex::services {
namespace {

using namespace std::chrono_literals;
using Relay = testsupport::FakeRelay;
namespace at = account::testing;

// The body of /me, which Overview copies into the user fields of its result.
constexpr std::string_view kMe =
    R"({"user_id":7,"email":"ann@example.com","username":"ann","balance":12.5,"device":"box"})";

// Two keys: one restricted, named with character references, expiring at a time with a
// fraction of a second; one unrestricted without a group or expiry and with a short value.
constexpr std::string_view kKeys = R"([
  {"id":11,"name":"Tom &amp; Jerry &lt;b&gt;","key":"sk-abcdefgh1234","status":"active",
   "group_id":3,"group_name":"默认","platform":"openai","only":"codex","quota":10,
   "quota_used":2.5,"rate_limit_5h":1,"rate_limit_1d":2,"rate_limit_7d":3,
   "expires_at":"2027-01-02T03:04:05.25+08:00","updated_at":"2026-12-01T00:00:00Z"},
  {"id":12,"name":"short","key":"abc","status":"disabled","group_name":"","platform":"",
   "updated_at":"2026-12-01T00:00:00Z"}
])";

std::string AccountFixture(std::string_view name) {
  return testing::Fixture("account/" + std::string(name));
}

class AccountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The token endpoint always grants the refresh token "ref", which the store holds after a
    // completed sign-in.
    relay.HandleAPI("POST", "/token", [](const Relay::Request&) {
      return Relay::Ok(R"({"access_token":"acc","expires_in":3600,"refresh_token":"ref",)"
                       R"("refresh_expires_in":2592000})");
    });
    relay.HandleAPI("POST", "/revoke", Relay::Ok());
    relay.HandleAPI("GET", "/me", Relay::Ok(std::string(kMe)));
    relay.HandleAPI("GET", "/keys", Relay::Ok("{\"items\":" + std::string(kKeys) + "}"));
  }

  // Puts the given refresh token in the store before the session is made: "" gives a signed-out
  // session and "stored-refresh" a signed-in one. Both addresses passed to NewSession are the
  // relay's origin.
  void Open(std::string stored) {
    store.Put(std::move(stored));
    auto made = account::NewSession(relay.Origin(), relay.Origin(), store,
                                    {.random = &random, .http = netx::HttpClient(transport, 50s)});
    ASSERT_TRUE(made) << made.error().Text();
    session = std::move(*made);
    service = std::make_unique<Account>(*session, shell,
                                        AccountOptions{.hostName = [] { return "test-box"; }});
    service->Register(registry);
  }
  void SignedIn() { Open("stored-refresh"); }

  core::Result<std::string> Call(std::string_view method, std::string_view args = "[]",
                                 core::Context ctx = core::Context::Background()) {
    return registry.Call(ctx, CallName("Account", method), args);
  }
  // Turns a result into its JSON text, or "error: " plus the error text, so success and failure
  // compare as one string.
  std::string Text(const core::Result<std::string>& r) {
    return r ? *r : "error: " + r.error().Text();
  }
  // A status fixture, naming the relay's site as this test's relay is reached.
  std::string StatusFixture(std::string_view name) {
    std::string text = AccountFixture(name);
    // Takes what follows "//" in the origin and puts it in place of the first RELAY_HOST in the
    // fixture.
    const std::string host = relay.Origin().substr(relay.Origin().find("//") + 2);
    return text.replace(text.find("RELAY_HOST"), std::string_view("RELAY_HOST").size(), host);
  }

  Relay relay;
  testsupport::FakeRandom random;
  at::MemoryTokenStore store;
  netx::StandardTransport transport;
  std::unique_ptr<account::Session> session;
  FakeShell shell;
  std::unique_ptr<Account> service;
  Registry registry;
};

TEST_F(AccountTest, EveryMethodIsBound) {
  Open("");
  const std::vector<std::string> methods = {
      "Status",  "StartLogin",  "ReopenBrowser", "WaitLogin",    "CancelLogin", "OpenConsole",
      "Logout",  "Overview",    "KeyGroups",     "CreateKey",    "UpdateKey",   "DeleteKey",
      "CopyKey", "KeySpending", "UsageTrend",    "UsageRequests"};
  for (const auto& m : methods) EXPECT_TRUE(registry.Has(CallName("Account", m))) << m;
  // The count check shows nothing else is bound, so OverviewKeys and Keys are absent.
  EXPECT_EQ(registry.Names().size(), methods.size());
}

TEST_F(AccountTest, SignInThroughTheBrowser) {
  Open("");
  EXPECT_EQ(Text(Call("Status")), StatusFixture("status_signed_out.json"));

  auto reopenedEarly = Call("ReopenBrowser");
  // Before StartLogin no address is recorded.
  EXPECT_EQ(Text(reopenedEarly), "error: account: no sign-in in progress");

  auto prompt = Call("StartLogin");
  ASSERT_TRUE(prompt) << prompt.error().Text();
  auto decoded = json::Decode(*prompt);
  ASSERT_TRUE(decoded);
  const std::string url = decoded->StringOr("url");
  // The prompt carries the address and a pair text of seven characters. The address carries the
  // device name from the test's hostName callback.
  EXPECT_THAT(decoded->StringOr("pair"), ::testing::SizeIs(7));
  EXPECT_EQ(at::QueryValue(url, "device"), "test-box");
  ASSERT_THAT(shell.Opened(), ::testing::ElementsAre(url));

  EXPECT_TRUE(Call("ReopenBrowser"));
  EXPECT_THAT(shell.Opened(), ::testing::ElementsAre(url, url));

  // WaitLogin blocks until the callback arrives, so it runs on another thread while the test
  // requests the redirect_uri port with a code and the address's state.
  auto waiting = std::async(std::launch::async, [&] { return Call("WaitLogin"); });
  const auto answer = at::Request(at::PortOf(at::QueryValue(url, "redirect_uri")), "GET",
                                  "/callback?code=c0de&state=" + at::QueryValue(url, "state"));
  EXPECT_NE(answer.status, 0);
  // A successful Status encodes as null, and the store now holds the refresh token from /token.
  EXPECT_EQ(Text(waiting.get()), "null");
  EXPECT_EQ(store.Token(), "ref");
  EXPECT_EQ(Text(Call("Status")), StatusFixture("status_signed_in.json"));

  // WaitLogin forgot the address, so reopening fails again.
  EXPECT_EQ(Text(Call("ReopenBrowser")), "error: account: no sign-in in progress");
}

TEST_F(AccountTest, StartLoginIgnoresABrowserThatFailsAndNeedsNoShell) {
  Open("");
  shell.FailOpen(core::Error("no browser"));
  // A failing browser open does not fail StartLogin.
  EXPECT_TRUE(Call("StartLogin"));
  // With no application StartLogin still succeeds, while ReopenBrowser passes the shell's error
  // on.
  shell.SetExists(false);
  EXPECT_TRUE(Call("StartLogin"));
  EXPECT_EQ(Text(Call("ReopenBrowser")), "error: application not running");
  // value() throws if CancelLogin failed. The call ends the sign-in that StartLogin left pending.
  Call("CancelLogin").value();
}

TEST_F(AccountTest, CancelledWaitClearsTheAddress) {
  Open("");
  ASSERT_TRUE(Call("StartLogin"));
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  auto waiting =
      std::async(std::launch::async, [&, ctx = ctx] { return Call("WaitLogin", "[]", ctx); });
  cancel();
  EXPECT_EQ(Text(waiting.get()), "error: canceled");
  EXPECT_EQ(Text(Call("ReopenBrowser")), "error: account: no sign-in in progress");
}

TEST_F(AccountTest, CancelLoginEndsTheWait) {
  Open("");
  ASSERT_TRUE(Call("StartLogin"));
  auto waiting = std::async(std::launch::async, [&] { return Call("WaitLogin"); });
  // The wait may start after the cancel: then it finds no sign-in, which the page treats alike.
  EXPECT_EQ(Text(Call("CancelLogin")), "null");
  EXPECT_THAT(Text(waiting.get()),
              ::testing::AnyOf("error: canceled", "error: account: no sign-in in progress"));
}

TEST_F(AccountTest, DeniedSignIn) {
  Open("");
  auto prompt = Call("StartLogin");
  ASSERT_TRUE(prompt);
  const std::string url = json::Decode(*prompt)->StringOr("url");
  auto waiting = std::async(std::launch::async, [&] { return Call("WaitLogin"); });
  // A denied callback carries error=access_denied with the matching state instead of a code.
  at::Request(at::PortOf(at::QueryValue(url, "redirect_uri")), "GET",
              "/callback?error=access_denied&state=" + at::QueryValue(url, "state"));
  EXPECT_EQ(Text(waiting.get()), "error: denied");
}

TEST_F(AccountTest, OverviewCarriesNoKeyValueAndFillsTheCache) {
  SignedIn();
  // The fixture lists the keys with tails only. The cache keeps each relay record with an empty
  // value and the hash of the value the relay sent.
  EXPECT_EQ(Text(Call("Overview")), AccountFixture("overview.json"));
  const auto cache = service->OverviewKeys();
  ASSERT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache[0].Key.ID, 11);
  EXPECT_EQ(cache[0].Key.Key, "");
  EXPECT_EQ(cache[0].Hash, agents::KeyHash("sk-abcdefgh1234"));
  EXPECT_EQ(cache[1].Hash, agents::KeyHash("abc"));

  // A failed second request leaves the cache as it was.
  relay.HandleAPI("GET", "/keys", Relay::Fail(500, "boom"));
  auto failed = Call("Overview");
  ASSERT_FALSE(failed);
  // The 500 fails Overview after /me has succeeded, and the cache from the first call is still
  // there.
  EXPECT_EQ(service->OverviewKeys().size(), 2u);

  // Logout empties both the cache and the stored token.
  Call("Logout").value();
  EXPECT_TRUE(service->OverviewKeys().empty());
  EXPECT_EQ(store.Token(), "");
}

TEST_F(AccountTest, OverviewWithoutKeys) {
  SignedIn();
  relay.HandleAPI("GET", "/keys", Relay::Ok(R"({"items":[]})"));
  EXPECT_EQ(Text(Call("Overview")), AccountFixture("overview_no_keys.json"));
  EXPECT_TRUE(service->OverviewKeys().empty());

  relay.HandleAPI("GET", "/keys", Relay::Ok(R"({"items":null})"));
  // A null items list reads as no keys, giving the same "keys":[] as an empty list.
  EXPECT_EQ(Text(Call("Overview")), AccountFixture("overview_no_keys.json"));
}

TEST_F(AccountTest, SignedOutCallsNeedLogin) {
  Open("");
  // Without a stored token, each of these relay-backed calls fails with need_login.
  EXPECT_EQ(Text(Call("Overview")), "error: need_login");
  EXPECT_EQ(Text(Call("KeyGroups", R"(["en"])")), "error: need_login");
  EXPECT_EQ(Text(Call("UsageTrend", R"(["7d",0])")), "error: need_login");
}

TEST_F(AccountTest, KeysAndUsageAsThePageReadsThem) {
  SignedIn();
  relay.HandleAPI("GET", "/groups/available",
                  Relay::Ok(R"([{"id":3,"name":"默认","description":"d","rate_multiplier":1.5}])"));
  relay.HandleAPI("POST", "/usage/keys",
                  Relay::Ok(R"({"stats":{"11":{"today_actual_cost":0.5,"total_actual_cost":3},)"
                            R"("2":{"today_actual_cost":0,"total_actual_cost":0}}})"));
  relay.HandleAPI("GET", "/usage/trend",
                  Relay::Ok(R"({"timezone":"Asia/Shanghai","granularity":"day","start_date":)"
                            R"("2026-12-01","end_date":"2026-12-07","points":[]})"));
  relay.HandleAPI("GET", "/usage/requests",
                  Relay::Ok(R"({"items":[{"id":1,"api_key_id":11,"api_key_name":"a &amp; b",)"
                            R"("model":"m","input_tokens":10,"output_tokens":20,)"
                            R"("cache_read_tokens":0,"cache_creation_tokens":0,)"
                            R"("actual_cost":0.01,"duration_ms":null,)"
                            R"("created_at":"2026-12-07T10:00:00.123456Z"}],"page":1,)"
                            R"("total":null,"has_more":false,"timezone":"UTC"})"));
  struct Case {
    std::string method, args, fixture;
  };
  for (const Case& c : std::vector<Case>{
           {"KeyGroups", R"(["zh-CN"])", "key_groups.json"},
           {"KeySpending", "[[11,2]]", "key_spending.json"},
           {"UsageTrend", R"(["7d",0])", "usage_trend.json"},
           {"UsageRequests", R"(["7d",11,1])", "usage_requests.json"},
       }) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(Text(Call(c.method, c.args)), AccountFixture(c.fixture));
  }
  // KeyGroups sends its language as Accept-Language, and UsageRequests sends key, page and period
  // in the query.
  EXPECT_EQ(relay.RequestsTo("GET", "/groups/available").at(0).Header("Accept-Language"), "zh-CN");
  EXPECT_EQ(relay.RequestsTo("GET", "/usage/requests").at(0).query,
            "api_key_id=11&page=1&period=7d");

  relay.HandleAPI("GET", "/usage/trend", Relay::Fail(404, "not_found"));
  // UsageError maps the relay's 404 to usage_unavailable.
  EXPECT_EQ(Text(Call("UsageTrend", R"(["7d",0])")), "error: usage_unavailable");
}

TEST_F(AccountTest, KeyActions) {
  SignedIn();
  relay.HandleAPI("POST", "/keys", Relay::Fail(409, "API_KEY_EXISTS"));
  // A 409 with reason API_KEY_EXISTS becomes key_exists. The one request sent has the body the
  // caller passed.
  EXPECT_EQ(Text(Call("CreateKey", R"([{"name":"n","group_id":3},"idem-1"])")),
            "error: key_exists");
  const auto created = relay.RequestsTo("POST", "/keys");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].body, R"({"name":"n","group_id":3})");

  relay.HandleAPI("PUT", "/keys/11", Relay::Ok());
  // A successful update returns null and forwards the request object unchanged as the body.
  EXPECT_EQ(Text(Call("UpdateKey", R"([11,{"status":"disabled","quota":0}])")), "null");
  EXPECT_EQ(relay.RequestsTo("PUT", "/keys/11").at(0).body, R"({"status":"disabled","quota":0})");

  relay.HandleAPI("DELETE", "/keys/99", Relay::Fail(404, "API_KEY_NOT_FOUND"));
  // Deleting a key the relay reports as not found succeeds, while a 429 maps to key_throttled.
  EXPECT_EQ(Text(Call("DeleteKey", "[99]")), "null");
  relay.HandleAPI("DELETE", "/keys/98", Relay::Fail(429, "slow"));
  EXPECT_EQ(Text(Call("DeleteKey", "[98]")), "error: key_throttled");
}

TEST_F(AccountTest, CopyKeyWritesTheValueOnlyToTheClipboard) {
  SignedIn();
  relay.HandleAPI("GET", "/keys/11", Relay::Ok(R"({"id":11,"key":"sk-secret-value"})"));
  relay.HandleAPI("GET", "/keys/12", Relay::Ok(R"({"id":12,"key":""})"));
  relay.HandleAPI("GET", "/keys/13", Relay::Fail(404, "API_KEY_NOT_FOUND"));

  // An empty value fails without touching the clipboard. A key the relay does not find maps to
  // key_gone.
  EXPECT_EQ(Text(Call("CopyKey", "[12]")), "error: key_request_failed");
  EXPECT_EQ(shell.Clipboard(), std::nullopt);
  EXPECT_EQ(Text(Call("CopyKey", "[13]")), "error: key_gone");

  shell.SetExists(false);
  // With no application nothing is written, even though the relay returns a value.
  EXPECT_EQ(Text(Call("CopyKey", "[11]")), "error: key_request_failed");
  EXPECT_EQ(shell.Clipboard(), std::nullopt);
  shell.SetExists(true);
  shell.FailClipboard(core::Error("no clipboard"));
  // A clipboard write that fails also reports key_request_failed.
  EXPECT_EQ(Text(Call("CopyKey", "[11]")), "error: key_request_failed");
  shell.FailClipboard(std::nullopt);

  EXPECT_EQ(Text(Call("CopyKey", "[11]")), "null");
  EXPECT_EQ(shell.Clipboard(), "sk-secret-value");
}

TEST_F(AccountTest, OpenConsole) {
  SignedIn();
  // The console address is the relay origin followed by the path.
  EXPECT_EQ(Text(Call("OpenConsole", R"(["/purchase"])")), "null");
  EXPECT_THAT(shell.Opened(), ::testing::ElementsAre(relay.Origin() + "/purchase"));
  // A path starting with "//" is refused by the session, and the shell still lists only the first
  // open.
  EXPECT_EQ(Text(Call("OpenConsole", R"(["//evil.example"])")),
            "error: account: invalid console path");
  EXPECT_EQ(shell.Opened().size(), 1u);
}

TEST(DecodeHTMLReferences, Table) {
  struct Case {
    std::string in, want;
  };
  // Unknown names, a bare '&', a reference without ';' and a number followed by a letter all stay
  // as written. Decimal and hexadecimal references, with x or X, are resolved. Zero, a surrogate
  // and a value past the Unicode range each become U+FFFD. Decoding is a single pass, so
  // "&amp;lt;" gives "&lt;".
  for (const Case& c : std::vector<Case>{
           {"Tom &amp; Jerry", "Tom & Jerry"},
           {"&lt;script&gt;", "<script>"},
           {"&quot;q&quot; &apos;a&#39;", "\"q\" 'a'"},
           {"&#20013;&#x6587;", "中文"},
           {"&#X41;", "A"},
           {"&#0; &#xD800; &#1114112;", "\ufffd \ufffd \ufffd"},
           {"AT&T", "AT&T"},
           {"&unknown; & &;", "&unknown; & &;"},
           {"&amp;lt;", "&lt;"},
           {"a & b; c", "a & b; c"},
           {"trailing &", "trailing &"},
           {"&#12a;", "&#12a;"},
       }) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(DecodeHTMLReferences(c.in), c.want);
  }
}

}  // namespace
}  // namespace quorvex::services
