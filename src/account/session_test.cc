/*
 * Tests Session against a fake relay reached over real HTTP, with a fake clock and a fake random
 * source. The tests cover token refresh and renewal, sign-out on refused tokens, store failures,
 * batched spending requests, logout, console addresses and the browser sign-in through the
 * loopback listener. SessionTest opens sessions over a MemoryTokenStore preloaded with a refresh
 * token and reads back every request the relay saw; SignInTest adds a /token handler for code
 * exchanges and plays the browser by calling the loopback callback directly. Two Loopback
 * implementations steer listener start-up to test concurrent and failing starts.
 */
#include "account/session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "account/session_test_support.h"
#include "json/decode.h"
#include "netx/client.h"
#include "netx/errors.h"
#include "testsupport/fake_clock.h"
#include "testsupport/fake_random.h"
#include "testsupport/fake_relay.h"

namespace quorvex::account {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;
using Relay = testsupport::FakeRelay;
using testing::MemoryTokenStore;

// Builds a /token answer body; an empty access or refresh argument gives an empty string member,
// which the session holds as no token.
std::string TokensJSON(std::string_view access, std::string_view refresh, int expiresIn = 3600) {
  return "{\"access_token\":\"" + std::string(access) +
         "\",\"expires_in\":" + std::to_string(expiresIn) + ",\"refresh_token\":\"" +
         std::string(refresh) + "\",\"refresh_expires_in\":2592000}";
}

// A string member of the request's JSON body; empty when the body does not decode.
std::string Member(const Relay::Request& r, std::string_view name) {
  auto body = json::Decode(r.body);
  return body ? body->StringOr(name) : "";
}

class SessionTest : public ::testing::Test {
 protected:
  // The token is put in the store before NewSession so that it loads as the refresh token; the
  // default "" opens a signed-out session. Calling Open again replaces session with a new one over
  // the same relay, store and clock.
  void Open(std::string stored = "") {
    store.Put(std::move(stored));
    auto made = NewSession(relay.Origin(), relay.Origin(), store, Options());
    ASSERT_TRUE(made) << made.error().Text();
    session = std::move(*made);
  }

  // A transport of the test's own, whose pooled connections close with it before the relay
  // stops.
  SessionOptions Options(platform::Loopback& loopback = platform::SystemLoopback()) {
    // The waiting hook counts WaitLogin calls that have taken a sign-in and wakes AwaitWaits.
    return {.clock = &clock,
            .random = &random,
            .loopback = &loopback,
            .http = netx::HttpClient(transport, 50s),
            .waiting = [this] {
              std::lock_guard lock(waitsMu);
              ++waits;
              waitsChanged.notify_all();
            }};
  }

  // waitsMu guards waits; waitsChanged is notified on each increment.
  std::mutex waitsMu;
  std::condition_variable waitsChanged;
  int waits = 0;

  // Each refresh answers access-N and refresh-N, N counting from 1.
  void IssueTokensOnRefresh(int expiresIn = 3600) {
    // Answers every POST /token, so code exchanges also take numbers from refreshes.
    relay.HandleAPI("POST", "/token", [this, expiresIn](const Relay::Request&) {
      const int n = ++refreshes;
      return Relay::Ok(
          TokensJSON("access-" + std::to_string(n), "refresh-" + std::to_string(n), expiresIn));
    });
  }

  void AnswerMe() { relay.HandleAPI("GET", "/me", Relay::Ok(R"({"user_id":7,"email":"a@b.c"})")); }

  std::vector<std::string> SentTokens(const std::string& path) {
    std::vector<std::string> out;
    // The Authorization headers of the GET requests to path, in the order the relay got them.
    for (const auto& r : relay.RequestsTo("GET", path)) out.push_back(r.Header("Authorization"));
    return out;
  }

  Relay relay;
  testsupport::FakeClock clock;
  testsupport::FakeRandom random;
  MemoryTokenStore store;
  netx::StandardTransport transport;
  // Declared after relay, clock, store and transport, so the session is destroyed before the
  // things it uses.
  std::unique_ptr<Session> session;
  std::atomic<int> refreshes = 0;
};

// ---- Tokens ----

TEST_F(SessionTest, WithoutARefreshTokenNothingIsSent) {
  // With an empty store, Me fails before any request reaches the relay.
  Open();
  EXPECT_FALSE(session->LoggedIn());
  auto me = session->Me(core::Context::Background());
  ASSERT_FALSE(me);
  EXPECT_TRUE(me.error().Is(ErrSignInRequired));
  EXPECT_EQ(me.error().Text(), "account: sign in required");
  EXPECT_TRUE(relay.Requests().empty());
}

TEST_F(SessionTest, AStoreThatCannotBeReadStopsTheStart) {
  const core::Error locked("keyring locked");
  store.FailLoad(locked);
  // A load failure passes through NewSession unchanged and no session is made.
  auto made = NewSession(relay.Origin(), relay.Origin(), store, Options());
  ASSERT_FALSE(made);
  EXPECT_TRUE(made.error().Is(locked));
}

TEST_F(SessionTest, TheFirstRequestAfterStartRefreshesAndStoresTheNewToken) {
  IssueTokensOnRefresh();
  AnswerMe();
  Open("stored");
  EXPECT_TRUE(session->LoggedIn());

  // No access token is held at start, so the first Me refreshes with "stored"; the second reuses
  // access-1. The result is one /token request and refresh-1 in the store.
  auto me = session->Me(core::Context::Background());
  ASSERT_TRUE(me) << me.error().Text();
  EXPECT_EQ(me->UserID, 7);
  ASSERT_TRUE(session->Me(core::Context::Background()));

  const auto tokenRequests = relay.RequestsTo("POST", "/token");
  ASSERT_EQ(tokenRequests.size(), 1u);
  EXPECT_EQ(tokenRequests[0].body, R"({"grant_type":"refresh_token","refresh_token":"stored"})");
  EXPECT_THAT(SentTokens("/me"), ElementsAre("Bearer access-1", "Bearer access-1"));
  EXPECT_EQ(store.Token(), "refresh-1");
}

TEST_F(SessionTest, AnAccessTokenIsRenewedWhenLessThanThirtySecondsAreLeft) {
  struct Case {
    core::Duration left;
    int refreshes;
  };
  // Each case opens a new session at the clock's current time, gets a 3600 s token, and advances
  // to c.left before expiry. With 29 s left the second Me refreshes (2 refreshes); with 31 s left
  // it reuses the token (1).
  for (const Case& c : {Case{29s, 2}, Case{31s, 1}}) {
    SCOPED_TRACE(c.left.count());
    refreshes = 0;
    IssueTokensOnRefresh(3600);
    AnswerMe();
    Open("stored");
    ASSERT_TRUE(session->Me(core::Context::Background()));
    clock.Advance(3600s - c.left);
    ASSERT_TRUE(session->Me(core::Context::Background()));
    EXPECT_EQ(refreshes, c.refreshes);
  }
}

TEST_F(SessionTest, ARejectedAccessTokenIsRenewedOnceAndThenSignsOut) {
  struct Case {
    const char* name;
    int rejections;
    bool ok;
  };
  for (const Case& c : {Case{"rejected once", 1, true}, Case{"rejected twice", 2, false}}) {
    SCOPED_TRACE(c.name);
    // Rejected once: access-1 is refused, a refresh with refresh-1 gives access-2, and the retry
    // goes through. Rejected twice: access-2 is refused too, so the session signs out and clears
    // the store.
    Relay relay;                        // fresh request logs per case
    netx::StandardTransport transport;  // closes its connections before the relay stops
    std::atomic<int> seen = 0;
    relay.HandleAPI("POST", "/token", [&](const Relay::Request&) {
      const int n = ++seen;
      return Relay::Ok(TokensJSON("access-" + std::to_string(n), "refresh-" + std::to_string(n)));
    });
    std::atomic<int> calls = 0;
    relay.HandleAPI("GET", "/keys", [&](const Relay::Request&) {
      if (calls++ < c.rejections) return Relay::Fail(401, "invalid_token");
      return Relay::Ok(R"({"items":[{"id":3,"name":"k"}]})");
    });
    store.Put("stored");
    auto made = NewSession(relay.Origin(), relay.Origin(), store,
                           {.clock = &clock, .http = netx::HttpClient(transport, 50s)});
    ASSERT_TRUE(made);
    auto keys = (*made)->Keys(core::Context::Background());

    // In both cases the first /token is the start-up refresh and the second is the forced one.
    EXPECT_EQ(relay.RequestsTo("POST", "/token").size(), 2u);
    EXPECT_EQ(relay.RequestsTo("GET", "/keys").size(), 2u);
    EXPECT_EQ(bool(keys), c.ok);
    EXPECT_EQ((*made)->LoggedIn(), c.ok);
    EXPECT_EQ(store.Token(), c.ok ? "refresh-2" : "");
    if (!c.ok) {
      EXPECT_TRUE(keys.error().Is(ErrSignInRequired));
    }
  }
}

TEST_F(SessionTest, ARefusedRefreshSignsOutButAFailedOneKeepsTheTokens) {
  struct Case {
    const char* name;
    Relay::Reply reply;
    bool signedOut;
  };
  const Case cases[] = {
      {"invalid_grant", Relay::Fail(400, "invalid_grant"), true},
      {"network failure", Relay::Reply{.drop = true}, false},
      {"server error", Relay::Fail(502, "upstream"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    relay.HandleAPI("POST", "/token", c.reply);
    Open("stored");
    auto me = session->Me(core::Context::Background());
    ASSERT_FALSE(me);
    EXPECT_EQ(me.error().Is(ErrSignInRequired), c.signedOut);
    EXPECT_EQ(session->LoggedIn(), !c.signedOut);
    EXPECT_EQ(store.Token(), c.signedOut ? "" : "stored");
  }
  relay.HandleAPI("POST", "/token", Relay::Reply{.drop = true});
  Open("stored");
  // A dropped refresh reaches the caller as a network error, not as a request to sign in.
  EXPECT_TRUE(netx::IsNetwork(session->Me(core::Context::Background())));
}

// A rotating relay retires the refresh token it was sent with every answer: one that holds no
// new refresh token leaves the session with none, and the next call asks for a sign-in.
TEST_F(SessionTest, ARefreshAnswerWithoutARefreshTokenLeavesNoneHeld) {
  relay.HandleAPI("POST", "/token", Relay::Ok(TokensJSON("access-1", "")));
  AnswerMe();
  Open("stored");
  // This call still goes through with access-1, but the empty refresh token replaced "stored", so
  // the session is signed out afterwards.
  ASSERT_TRUE(session->Me(core::Context::Background()));
  EXPECT_THAT(SentTokens("/me"), ElementsAre("Bearer access-1"));
  EXPECT_EQ(store.Token(), "");
  EXPECT_FALSE(session->LoggedIn());

  auto me = session->Me(core::Context::Background());
  ASSERT_FALSE(me);
  EXPECT_TRUE(me.error().Is(ErrSignInRequired));
  // The second Me finds no refresh token and sends no /token request.
  EXPECT_EQ(relay.RequestsTo("POST", "/token").size(), 1u);
}

// The relay retires the tokens a refresh replaces, also when its answer holds no access token:
// the session keeps what the answer holds and sends no retired token again, so the call after
// such an answer refreshes with the new refresh token and goes through.
TEST_F(SessionTest, ARefreshAnswerWithoutAnAccessTokenStillReplacesTheRetiredTokens) {
  std::mutex mu;
  std::set<std::string> retired;
  std::string validAccess;
  int issued = 0;
  relay.HandleAPI("POST", "/token", [&](const Relay::Request& r) {
    std::lock_guard lock(mu);
    // A refresh token seen before gets invalid_grant, so any retired token sent again would fail
    // this test.
    if (!retired.insert(Member(r, "refresh_token")).second) {
      return Relay::Fail(400, "invalid_grant");
    }
    const std::string n = std::to_string(++issued);
    // Only the second issue carries no access token.
    validAccess = issued == 2 ? "" : "access-" + n;
    return Relay::Ok(TokensJSON(validAccess, "refresh-" + n));
  });
  relay.HandleAPI("GET", "/me", [&](const Relay::Request& r) {
    std::lock_guard lock(mu);
    if (validAccess.empty() || r.Header("Authorization") != "Bearer " + validAccess) {
      return Relay::Fail(401, "invalid_token");
    }
    return Relay::Ok(R"({"user_id":7,"email":"a@b.c"})");
  });
  Open("stored");
  ASSERT_TRUE(session->Me(core::Context::Background()));
  {
    std::lock_guard lock(mu);
    validAccess.clear();  // the relay ends the access token before its time
  }

  // access-1 is still within its time, so it is sent and refused; the forced refresh with
  // refresh-1 returns no access token, and the call fails without signing out.
  auto me = session->Me(core::Context::Background());
  ASSERT_FALSE(me);
  EXPECT_FALSE(me.error().Is(ErrSignInRequired));
  EXPECT_EQ(store.Token(), "refresh-2");
  EXPECT_TRUE(session->LoggedIn());

  // No access token is held, so this call refreshes with refresh-2 and sends access-3.
  auto again = session->Me(core::Context::Background());
  ASSERT_TRUE(again) << again.error().Text();
  EXPECT_THAT(SentTokens("/me"),
              ElementsAre("Bearer access-1", "Bearer access-1", "Bearer access-3"));
  std::vector<std::string> refreshedWith;
  for (const auto& r : relay.RequestsTo("POST", "/token")) {
    refreshedWith.push_back(Member(r, "refresh_token"));
  }
  EXPECT_THAT(refreshedWith, ElementsAre("stored", "refresh-1", "refresh-2"));
  EXPECT_EQ(store.Token(), "refresh-3");
}

TEST_F(SessionTest, ATokenThatCannotBeStoredLeavesTheSessionAsItWas) {
  IssueTokensOnRefresh();
  Open("stored");
  const core::Error full("store full");
  // Set after Open, so the start-up load still works and only the refresh's save fails.
  store.FailSave(full);
  auto me = session->Me(core::Context::Background());
  ASSERT_FALSE(me);
  EXPECT_TRUE(me.error().Is(full));
  EXPECT_TRUE(session->LoggedIn());
  // The save fails inside the refresh, before any /me request is made.
  EXPECT_TRUE(relay.RequestsTo("GET", "/me").empty());
}

TEST_F(SessionTest, KeySpendingAsksAtMostOneHundredKeysARequest) {
  IssueTokensOnRefresh();
  // Answers spending only for each batch's first id, so 250 ids give entries for 1, 101 and 201.
  relay.HandleAPI("POST", "/usage/keys", [](const Relay::Request& r) {
    auto body = json::Decode(r.body);
    const auto& ids = *body->Find("api_key_ids")->AsArray();
    const std::string first = std::to_string(*ids.front().Integer());
    return Relay::Ok(R"({"stats":{")" + first + R"(":{"today_actual_cost":1.5}}})");
  });
  Open("stored");
  std::vector<std::int64_t> ids(250);
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<std::int64_t>(i + 1);

  auto spend = session->KeySpending(core::Context::Background(), ids);
  ASSERT_TRUE(spend) << spend.error().Text();
  std::vector<std::size_t> sizes;
  for (const auto& r : relay.RequestsTo("POST", "/usage/keys")) {
    sizes.push_back(json::Decode(r.body)->Find("api_key_ids")->AsArray()->size());
  }
  EXPECT_THAT(sizes, ElementsAre(100, 100, 50));
  EXPECT_EQ(spend->size(), 3u);
  EXPECT_EQ(spend->at(201).Today, 1.5);

  // One failing request in the fourth call ends it, so four spending requests in all.
  relay.HandleAPI("POST", "/usage/keys", Relay::Fail(500, "boom"));
  EXPECT_FALSE(session->KeySpending(core::Context::Background(), ids));
  EXPECT_EQ(relay.RequestsTo("POST", "/usage/keys").size(), 4u) << "the first failure ends it";
  EXPECT_TRUE(session->KeySpending(core::Context::Background(), {})->empty());
}

TEST_F(SessionTest, LogoutForgetsTheTokensAndRevokesTheRefreshToken) {
  // The revoke fails with a 500, yet the logout still completes.
  relay.HandleAPI("POST", "/revoke", Relay::Fail(500, "ignored"));
  Open("stored");
  session->Logout(core::Context::Background());
  EXPECT_FALSE(session->LoggedIn());
  EXPECT_EQ(store.Token(), "");
  const auto revoked = relay.RequestsTo("POST", "/revoke");
  ASSERT_EQ(revoked.size(), 1u);
  EXPECT_EQ(revoked[0].body, R"({"refresh_token":"stored"})");

  session->Logout(core::Context::Background());
  EXPECT_EQ(relay.RequestsTo("POST", "/revoke").size(), 1u) << "nothing to revoke when signed out";
}

TEST(SessionConsole, ConsoleAddressesStayOnTheRelaysWebOrigin) {
  MemoryTokenStore store;
  // Sessions here send nothing, so their default clock and transport are never used.
  auto session = NewSession("https://api.test", "https://web.test", store);
  ASSERT_TRUE(session);
  EXPECT_EQ((*session)->ConsoleURL("/purchase").value_or(""), "https://web.test/purchase");
  EXPECT_EQ((*session)->WebHost(), "web.test");
  auto local = NewSession("http://127.0.0.1:4100", "http://127.0.0.1:4101", store);
  ASSERT_TRUE(local);
  EXPECT_EQ((*local)->WebHost(), "127.0.0.1:4101") << "a relay on another port is named with it";
  for (const char* bad : {"//evil.test/x", "purchase", "", "/a\\b", "/a\rb", "/a\nb"}) {
    auto url = (*session)->ConsoleURL(bad);
    ASSERT_FALSE(url) << bad;
    EXPECT_EQ(url.error().Text(), "account: invalid console path");
  }
}

// ---- Sign-in ----

class SignInTest : public SessionTest {
 protected:
  void SetUp() override {
    // Only authorization_code grants are answered; a refresh through this handler gets a 400.
    // exchangeReply can be swapped before the sign-in.
    relay.HandleAPI("POST", "/token", [this](const Relay::Request& r) {
      if (Member(r, "grant_type") != "authorization_code") return Relay::Fail(400, "unexpected");
      return exchangeReply(r);
    });
  }

  std::future<core::Status> WaitAsync(core::Context ctx = core::Context::Background()) {
    // ctx is copied into the thread, and the future's destructor waits for WaitLogin to return.
    return std::async(std::launch::async, [this, ctx] { return session->WaitLogin(ctx); });
  }

  static testing::Answer Callback(const LoginPrompt& prompt, const std::string& query) {
    const std::string redirect = testing::QueryValue(prompt.URL, "redirect_uri");
    // Plays the browser: sends GET /callback with the query to the port in the prompt's
    // redirect_uri and returns the answer.
    return testing::Request(testing::PortOf(redirect), "GET", "/callback?" + query);
  }

  // A sign-in that the browser completes: the wait's result and the browser's answer.
  std::pair<core::Status, testing::Answer> SignInThroughTheBrowser() {
    auto prompt = session->StartLogin("pc");
    // If StartLogin fails, its error comes back with an empty answer.
    if (!prompt) return {std::unexpected(prompt.error()), {}};
    auto done = WaitAsync();
    auto answer = Callback(*prompt, "code=the-code&state=" + StateOf(*prompt));
    return {done.get(), std::move(answer)};
  }

  // Returns once `n` WaitLogin calls in all have taken the pending sign-in: a wait started on
  // another thread may run late, and would then find the sign-in that replaced its own.
  void AwaitWaits(int n) {
    std::unique_lock lock(waitsMu);
    waitsChanged.wait(lock, [&] { return waits >= n; });
  }

  static std::string StateOf(const LoginPrompt& prompt) {
    return testing::QueryValue(prompt.URL, "state");
  }

  static int PortOf(const LoginPrompt& prompt) {
    return testing::PortOf(testing::QueryValue(prompt.URL, "redirect_uri"));
  }

  // By default the exchange issues access-new and refresh-new.
  std::function<Relay::Reply(const Relay::Request&)> exchangeReply = [](const Relay::Request&) {
    return Relay::Ok(TokensJSON("access-new", "refresh-new"));
  };
};

TEST_F(SignInTest, TheBrowsersCodeIsExchangedAndTheBrowserSentToTheLandingPage) {
  Open();
  auto prompt = session->StartLogin("Jo's PC");
  ASSERT_TRUE(prompt) << prompt.error().Text();
  EXPECT_TRUE(prompt->URL.starts_with(relay.Origin() + "/toolkit/authorize?code_challenge="));
  EXPECT_EQ(testing::QueryValue(prompt->URL, "code_challenge_method"), "S256");
  EXPECT_EQ(testing::QueryValue(prompt->URL, "device"), "Jo's PC");
  EXPECT_EQ(testing::QueryValue(prompt->URL, "pair"), prompt->Pair);
  const std::string redirect = testing::QueryValue(prompt->URL, "redirect_uri");
  EXPECT_EQ(redirect, "http://127.0.0.1:" + std::to_string(PortOf(*prompt)) + "/callback");

  auto done = WaitAsync();
  const auto answer = Callback(*prompt, "code=the-code&state=" + StateOf(*prompt));
  ASSERT_TRUE(done.get());

  EXPECT_EQ(answer.status, 302);
  EXPECT_EQ(answer.Header("Location"), relay.Origin() + "/toolkit?result=authorized");
  EXPECT_TRUE(session->LoggedIn());
  EXPECT_EQ(store.Token(), "refresh-new");
  const auto exchange = relay.RequestsTo("POST", "/token");
  ASSERT_EQ(exchange.size(), 1u);
  EXPECT_EQ(Member(exchange[0], "code"), "the-code");
  EXPECT_EQ(Member(exchange[0], "redirect_uri"), redirect);
  // The verifier sent in the exchange must hash to the challenge given in the authorize address.
  EXPECT_EQ(PKCEChallenge(Member(exchange[0], "code_verifier")),
            testing::QueryValue(prompt->URL, "code_challenge"));
  EXPECT_FALSE(testing::Accepts(PortOf(*prompt))) << "the listener closes with the sign-in";
  // The sign-in is used up, so a second wait finds nothing pending.
  EXPECT_TRUE(session->WaitLogin(core::Context::Background()).error().Is(ErrNoSignIn));

  AnswerMe();
  ASSERT_TRUE(session->Me(core::Context::Background()));
  // The exchange's access token is held in memory, so Me sends it without a refresh.
  EXPECT_THAT(SentTokens("/me"), ElementsAre("Bearer access-new")) << "no refresh needed";
}

// The access token comes with the first signed-in call, through a refresh.
TEST_F(SignInTest, AnExchangeWithoutAnAccessTokenSignsInAndRefreshesNext) {
  // Without an access token the sign-in still completes, and the first signed-in call refreshes
  // with refresh-new.
  exchangeReply = [](const Relay::Request&) { return Relay::Ok(TokensJSON("", "refresh-new")); };
  Open("refresh-old");
  const auto [done, answer] = SignInThroughTheBrowser();
  ASSERT_TRUE(done) << done.error().Text();
  EXPECT_EQ(answer.status, 302);
  EXPECT_TRUE(session->LoggedIn());
  EXPECT_EQ(store.Token(), "refresh-new");
  const auto revoked = relay.RequestsTo("POST", "/revoke");
  ASSERT_EQ(revoked.size(), 1u);
  EXPECT_EQ(Member(revoked[0], "refresh_token"), "refresh-old");

  // From here /token answers only refresh grants, so Me must refresh rather than exchange again.
  relay.HandleAPI("POST", "/token", [](const Relay::Request& r) {
    if (Member(r, "grant_type") != "refresh_token") return Relay::Fail(400, "unexpected");
    return Relay::Ok(TokensJSON("access-1", "refresh-1"));
  });
  AnswerMe();
  ASSERT_TRUE(session->Me(core::Context::Background()));
  EXPECT_THAT(SentTokens("/me"), ElementsAre("Bearer access-1"));
  EXPECT_EQ(Member(relay.RequestsTo("POST", "/token").back(), "refresh_token"), "refresh-new");
}

// The exchange's answer is stored as it came: without a refresh token the sign-in is complete
// but lasts no longer than this answer, and the refresh token held before is revoked.
TEST_F(SignInTest, AnExchangeWithoutARefreshTokenIsStoredAsItCame) {
  // The empty refresh token is stored as it came, so the browser sees success while the session
  // ends signed out; refresh-old is still revoked.
  exchangeReply = [](const Relay::Request&) { return Relay::Ok(TokensJSON("access-new", "")); };
  Open("refresh-old");
  const auto [done, answer] = SignInThroughTheBrowser();
  ASSERT_TRUE(done) << done.error().Text();
  EXPECT_EQ(answer.status, 302);
  EXPECT_EQ(store.Token(), "");
  EXPECT_FALSE(session->LoggedIn());
  const auto revoked = relay.RequestsTo("POST", "/revoke");
  ASSERT_EQ(revoked.size(), 1u);
  EXPECT_EQ(Member(revoked[0], "refresh_token"), "refresh-old");
}

TEST_F(SignInTest, WaitingWithNothingPendingIsAnError) {
  Open();
  auto status = session->WaitLogin(core::Context::Background());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Text(), "account: no sign-in in progress");
}

TEST_F(SignInTest, ARefusalInTheBrowserEndsTheWaitWithDenied) {
  Open();
  auto prompt = session->StartLogin("pc");
  auto done = WaitAsync();
  // A callback with error=access_denied sends the browser to result=denied, and no exchange is
  // made.
  const auto answer = Callback(*prompt, "error=access_denied&state=" + StateOf(*prompt));
  EXPECT_EQ(answer.Header("Location"), relay.Origin() + "/toolkit?result=denied");
  EXPECT_TRUE(done.get().error().Is(ErrAuthorizationDenied));
  EXPECT_TRUE(relay.RequestsTo("POST", "/token").empty());
  EXPECT_FALSE(session->LoggedIn());
}

TEST_F(SignInTest, AFailedExchangeShowsTheFailurePageAndStoresNothing) {
  struct Case {
    const char* name;
    Relay::Reply reply;
  };
  const Case cases[] = {
      {"refused", Relay::Fail(400, "invalid_grant", "code expired")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exchangeReply = [reply = c.reply](const Relay::Request&) { return reply; };
    Open();
    auto prompt = session->StartLogin("pc");
    auto done = WaitAsync();
    // The code and verifier must stay out of the error text even when the relay refuses the
    // exchange.
    const auto answer = Callback(*prompt, "code=secret-code&state=" + StateOf(*prompt));
    const core::Status status = done.get();

    ASSERT_FALSE(status);
    EXPECT_EQ(answer.status, 200);
    // The browser gets a 200 with the failure page's text instead of a redirect.
    EXPECT_THAT(answer.body, HasSubstr("登录没有完成"));
    EXPECT_FALSE(session->LoggedIn());
    EXPECT_EQ(store.Token(), "");
    const auto exchange = relay.RequestsTo("POST", "/token");
    EXPECT_THAT(status.error().Text(), Not(HasSubstr("secret-code")));
    EXPECT_THAT(status.error().Text(), Not(HasSubstr(Member(exchange.back(), "code_verifier"))));
  }
}

TEST_F(SignInTest, ACallbackBeforeWaitLoginIsHeldForIt) {
  Open();
  auto prompt = session->StartLogin("pc");
  auto browser = std::async(std::launch::async, [&] {
    return Callback(*prompt, "code=early&state=" + StateOf(*prompt));
  });
  // Once both timers exist, the callback has reached the listener, so WaitLogin takes a code that
  // was already held.
  clock.WaitForTimers(2);  // the sign-in's limit and the browser's hand-back
  ASSERT_TRUE(session->WaitLogin(core::Context::Background()));
  EXPECT_EQ(browser.get().Header("Location"), relay.Origin() + "/toolkit?result=authorized");
}

TEST_F(SignInTest, AfterTwentySecondsTheBrowserGivesUpWhileALaterWaitStillCompletes) {
  Open();
  auto prompt = session->StartLogin("pc");
  auto browser = std::async(std::launch::async, [&] {
    return Callback(*prompt, "code=early&state=" + StateOf(*prompt));
  });
  clock.WaitForTimers(2);
  // Twenty seconds on the fake clock make the held browser give up with the failure page, yet the
  // code stays for the next WaitLogin.
  clock.Advance(20s);
  EXPECT_THAT(browser.get().body, HasSubstr("登录没有完成"));
  ASSERT_TRUE(session->WaitLogin(core::Context::Background()));
  EXPECT_TRUE(session->LoggedIn());
}

TEST_F(SignInTest, TheSignInEndsAfterItsTimeLimit) {
  Open();
  auto prompt = session->StartLogin("pc");
  auto done = WaitAsync();
  // Advancing only after the limit's timer exists makes 600 s, the default signInLimit, end the
  // wait with a deadline and close the port.
  clock.WaitForTimers(1);
  clock.Advance(600s);
  EXPECT_TRUE(done.get().error().Is(core::ErrDeadlineExceeded));
  EXPECT_FALSE(testing::Accepts(PortOf(*prompt)));
}

TEST_F(SignInTest, TheCallersContextEndsTheWait) {
  Open();
  auto prompt = session->StartLogin("pc");
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  auto done = WaitAsync(ctx);
  // Cancelling the caller's context ends the wait, which uses up the sign-in and closes its port.
  cancel();
  EXPECT_TRUE(done.get().error().Is(core::ErrCanceled));
  EXPECT_FALSE(testing::Accepts(PortOf(*prompt)));
}

TEST_F(SignInTest, ANewSignInEndsTheOneBefore) {
  Open();
  auto first = session->StartLogin("pc");
  auto firstWait = WaitAsync();
  // The first wait must have taken the first sign-in; otherwise it could take the second one and
  // never see the cancellation.
  AwaitWaits(1);
  auto second = session->StartLogin("pc");
  EXPECT_TRUE(firstWait.get().error().Is(core::ErrCanceled));
  EXPECT_FALSE(testing::Accepts(PortOf(*first)));
  EXPECT_TRUE(testing::Accepts(PortOf(*second)));
  EXPECT_NE(StateOf(*first), StateOf(*second));

  auto done = WaitAsync();
  Callback(*second, "code=c&state=" + StateOf(*second));
  const auto status = done.get();
  EXPECT_TRUE(status) << status.error().Text();
}

TEST_F(SignInTest, ANewSignInShowsTheOldOnesWaitingBrowserTheFailurePage) {
  Open();
  auto first = session->StartLogin("pc");
  auto browser = std::async(std::launch::async,
                            [&] { return Callback(*first, "code=c&state=" + StateOf(*first)); });
  clock.WaitForTimers(2);
  // Replacing the sign-in ends the first one, whose browser is still held, so that browser gets
  // the failure page.
  ASSERT_TRUE(session->StartLogin("pc"));
  EXPECT_THAT(browser.get().body, HasSubstr("登录没有完成"));
  EXPECT_FALSE(testing::Accepts(PortOf(*first)));
}

// Holds every listen until two are under way, so two sign-ins start side by side: each has
// ended what was pending before either records its own.
class SideBySideLoopback final : public platform::Loopback {
 public:
  core::Result<std::unique_ptr<platform::LoopbackServer>> Listen(
      platform::LoopbackOptions options, platform::LoopbackHandler handler) override {
    {
      std::unique_lock lock(mu_);
      ++arrived_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return arrived_ >= 2; });
    }
    return platform::SystemLoopback().Listen(options, std::move(handler));
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  int arrived_ = 0;
};

TEST_F(SignInTest, TwoSignInsStartedTogetherLeaveOnlyTheLastOneOpen) {
  SideBySideLoopback loopback;
  auto made = NewSession(relay.Origin(), relay.Origin(), store, Options(loopback));
  auto start = [&] { return (*made)->StartLogin("pc"); };
  auto a = std::async(std::launch::async, start);
  auto b = std::async(std::launch::async, start);
  const auto first = a.get(), second = b.get();
  ASSERT_TRUE(first && second);

  // Exactly one of the two ports still accepts: the one whose sign-in was recorded last.
  EXPECT_EQ(testing::Accepts(PortOf(*first)) + testing::Accepts(PortOf(*second)), 1);
  EXPECT_EQ(clock.PendingTimers(), 1u) << "the replaced sign-in's time limit still runs";
  (*made)->CancelLogin();
  EXPECT_FALSE(testing::Accepts(PortOf(*first)) || testing::Accepts(PortOf(*second)));
  EXPECT_TRUE((*made)->WaitLogin(core::Context::Background()).error().Is(ErrNoSignIn));
}

TEST_F(SignInTest, OfTwoWaitsOnOneSignInOneCompletesAndTheOtherIsCanceled) {
  std::promise<void> exchanging;
  std::promise<void> release;
  auto released = release.get_future().share();
  // The exchange blocks until release, so the first wait is still inside WaitLogin while the
  // second wait takes the same sign-in.
  exchangeReply = [&](const Relay::Request&) {
    exchanging.set_value();
    released.wait();
    return Relay::Ok(TokensJSON("access-new", "refresh-new"));
  };
  Open();
  auto prompt = session->StartLogin("pc");
  auto first = WaitAsync();
  auto browser = std::async(std::launch::async,
                            [&] { return Callback(*prompt, "code=c&state=" + StateOf(*prompt)); });
  exchanging.get_future().wait();
  auto second = WaitAsync();
  // Both waits have taken the sign-in. When the first returns, it ends the sign-in and the second
  // is cancelled.
  AwaitWaits(2);
  release.set_value();
  const auto firstStatus = first.get();
  EXPECT_TRUE(firstStatus) << core::ErrorText(firstStatus);
  const auto secondStatus = second.get();
  EXPECT_TRUE(secondStatus.error().Is(core::ErrCanceled)) << core::ErrorText(secondStatus);
}

TEST_F(SignInTest, SigningInAgainRevokesAReplacedRefreshToken) {
  struct Case {
    const char* stored;
    std::size_t revocations;
  };
  // Stored refresh-old is replaced and revoked; stored refresh-new equals the new token, so
  // nothing is revoked.
  for (const Case& c : {Case{"refresh-old", 1}, Case{"refresh-new", 0}}) {
    SCOPED_TRACE(c.stored);
    Relay relay;
    netx::StandardTransport transport;
    relay.HandleAPI("POST", "/token", Relay::Ok(TokensJSON("access-new", "refresh-new")));
    relay.HandleAPI("POST", "/revoke", Relay::Ok());
    store.Put(c.stored);
    auto made = NewSession(relay.Origin(), relay.Origin(), store,
                           {.clock = &clock, .http = netx::HttpClient(transport, 50s)});
    auto prompt = (*made)->StartLogin("pc");
    auto done = std::async(std::launch::async,
                           [&] { return (*made)->WaitLogin(core::Context::Background()); });
    Callback(*prompt, "code=c&state=" + StateOf(*prompt));
    ASSERT_TRUE(done.get());
    const auto revoked = relay.RequestsTo("POST", "/revoke");
    ASSERT_EQ(revoked.size(), c.revocations);
    if (c.revocations) {
      EXPECT_EQ(Member(revoked[0], "refresh_token"), "refresh-old");
    }
    EXPECT_EQ(store.Token(), "refresh-new");
  }
}

// Listens once; every later listen fails.
class ListensOnce final : public platform::Loopback {
 public:
  core::Result<std::unique_ptr<platform::LoopbackServer>> Listen(
      platform::LoopbackOptions options, platform::LoopbackHandler handler) override {
    // The first Listen goes to the system loopback; every later one fails with a fixed error.
    if (calls_++ == 0) return platform::SystemLoopback().Listen(options, std::move(handler));
    return std::unexpected(core::Error("listen tcp 127.0.0.1:0: too many open files"));
  }

 private:
  int calls_ = 0;
};

TEST_F(SignInTest, AListenerThatCannotStartLeavesNoSignInPending) {
  ListensOnce loopback;
  auto made = NewSession(relay.Origin(), relay.Origin(), store, Options(loopback));
  auto first = (*made)->StartLogin("pc");
  ASSERT_TRUE(first);
  // This StartLogin first ends the pending sign-in, then fails to listen, so the first port is
  // closed and nothing is left pending.
  auto second = (*made)->StartLogin("pc");
  ASSERT_FALSE(second);
  EXPECT_THAT(second.error().Text(), HasSubstr("too many open files"));
  EXPECT_FALSE(testing::Accepts(PortOf(*first)));
  EXPECT_TRUE((*made)->WaitLogin(core::Context::Background()).error().Is(ErrNoSignIn));
}

}  // namespace
}  // namespace quorvex::account
