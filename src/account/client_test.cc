/*
 * Exercises the account client against a fake relay over a real curl transport: each test sets
 * canned replies for API paths, calls client methods, then checks both the decoded result and the
 * requests the relay recorded (body, headers, query). Google Test builds a fresh fixture for every
 * test, so each one starts with its own relay and an empty request log. The free-standing tests
 * cover IsReason's search through wrapped errors, endpoint defaults read from a fake environment,
 * RFC 3339 parsing and writing, and the JSON form of records handed to the user interface.
 */
#include "account/client.h"

#include <gtest/gtest.h>

#include "core/format.h"
#include "netx/errors.h"
#include "platform/fake/environment.h"
#include "testsupport/fake_relay.h"

namespace quorvex::account {
namespace {

using testsupport::FakeRelay;

class AccountClientTest : public ::testing::Test {
 protected:
  FakeRelay relay;
  netx::CurlTransport transport{netx::CurlOptions{}};
  // Members are initialized in declaration order, so relay and transport exist before the client
  // that uses them, and every call below goes over HTTP to the fake relay's origin.
  Client client{relay.Origin(), netx::HttpClient(transport)};
  core::Context ctx = core::Context::Background();

  // Returns the one request recorded for this method and path, failing the test when there are
  // zero or several; on zero it returns an empty Request so callers can still read its headers
  // without indexing an empty vector.
  FakeRelay::Request Only(const std::string& method, const std::string& path) {
    auto seen = relay.RequestsTo(method, path);
    EXPECT_EQ(seen.size(), 1u) << method << " " << path;
    return seen.empty() ? FakeRelay::Request{} : seen[0];
  }
};

// Each case sets the reply for GET /me and checks the classification: status 200 with code 0
// succeeds; a nonzero code, or a non-2xx status even with code 0, becomes an APIError carrying the
// envelope's reason and message; anything that is not an object with a numeric code becomes
// bad_response, with the status's standard text as message (empty for 599, which has none).
TEST_F(AccountClientTest, EnvelopeAndStatusMatrix) {
  struct Case {
    std::string name;
    int status;
    std::string body;
    bool ok;
    int wantStatus = 0;
    std::string reason, message;
  };
  const std::string me = R"({"user_id":7,"email":"a@b.c"})";
  const std::vector<Case> cases = {
      {"success", 200, FakeRelay::Envelope(0, "ok", "", me), true},
      {"code with status 200", 200, FakeRelay::Envelope(3, "no quota", "quota_exceeded", "null"),
       false, 200, "quota_exceeded", "no quota"},
      {"status 401 with code 0", 401, FakeRelay::Envelope(0, "expired", "invalid_token", me), false,
       401, "invalid_token", "expired"},
      {"html page", 502, "<html>bad gateway</html>", false, 502, "bad_response", "Bad Gateway"},
      {"empty body", 200, "", false, 200, "bad_response", "OK"},
      {"not an object", 200, "[1,2]", false, 200, "bad_response", "OK"},
      {"code of the wrong kind", 200, R"({"code":"0","data":{}})", false, 200, "bad_response",
       "OK"},
      {"status without a text", 599, "oops", false, 599, "bad_response", ""},
      {"error envelope without reason", 500, R"({"code":500})", false, 500, "", ""},
  };
  for (const Case& c : cases) {
    relay.HandleAPI("GET", "/me", FakeRelay::Reply{.status = c.status, .body = c.body});
    auto got = client.Me(ctx, "tok");
    EXPECT_EQ(got.has_value(), c.ok) << c.name;
    // Expected successes end here, and an unexpected success was already reported by the check
    // above.
    if (c.ok || got) continue;
    const APIError* api = got.error().As<APIError>();
    ASSERT_NE(api, nullptr) << c.name << ": " << got.error().Text();
    EXPECT_EQ(api->Status, c.wantStatus) << c.name;
    EXPECT_EQ(api->Reason, c.reason) << c.name;
    EXPECT_EQ(api->Message, c.message) << c.name;
    // For example, the 401 case must read "quorvex: 401 invalid_token: expired".
    EXPECT_EQ(got.error().Text(),
              core::Sprintf("quorvex: %d %s: %s", c.wantStatus, c.reason, c.message));
    // Relay refusals must not look like transport failures, so callers can tell the two apart.
    EXPECT_FALSE(netx::IsNetwork(got.error())) << c.name;
  }
}

// An envelope with code 0 whose data is missing, a string, or an object with a string user_id does
// not decode into Me; that failure must not be an APIError, because the relay accepted the
// request.
TEST_F(AccountClientTest, DataThatDoesNotDecodeIsNoRelayError) {
  for (const std::string data : {"", R"(,"data":"text")", R"(,"data":{"user_id":"7"})"}) {
    relay.HandleAPI("GET", "/me", FakeRelay::Reply{.body = R"({"code":0)" + data + "}"});
    auto got = client.Me(ctx, "tok");
    ASSERT_FALSE(got) << data;
    EXPECT_EQ(got.error().As<APIError>(), nullptr) << got.error().Text();
  }
  // By contrast, an explicit null data decodes to a default Me, and Revoke wants no data, so an
  // envelope holding only the code succeeds.
  relay.HandleAPI("GET", "/me", FakeRelay::Ok("null"));
  EXPECT_EQ(client.Me(ctx, "tok").value(), Me{}) << "null data leaves the record empty";
  relay.HandleAPI("POST", "/revoke", FakeRelay::Reply{.body = R"({"code":0})"});
  EXPECT_TRUE(client.Revoke(ctx, "r")) << "no data expected";
}

// Only the first 4 MiB are read: with the envelope first, the cut falls inside trailing spaces and
// the JSON still parses; with 4 MiB of spaces first, the envelope is cut off entirely and the
// answer is bad_response.
TEST_F(AccountClientTest, AnswerIsReadUpToFourMebibytes) {
  const std::string padding(4 * 1024 * 1024, ' ');
  relay.HandleAPI("GET", "/me",
                  FakeRelay::Reply{.body = FakeRelay::Envelope(0, "ok", "", "{}") + padding});
  EXPECT_TRUE(client.Me(ctx, "tok")) << "trailing space within the limit";
  relay.HandleAPI("GET", "/me",
                  FakeRelay::Reply{.body = padding + FakeRelay::Envelope(0, "ok", "", "{}")});
  auto cut = client.Me(ctx, "tok");
  ASSERT_FALSE(cut);
  EXPECT_TRUE(IsReason(cut.error(), "bad_response"));
}

TEST_F(AccountClientTest, TokenRequestsSendTextMapsByteForByte) {
  const std::string tokens =
      R"({"access_token":"a","expires_in":900,"refresh_token":"r2","refresh_expires_in":5,"extra":1})";
  relay.HandleAPI("POST", "/token", FakeRelay::Ok(tokens));
  relay.HandleAPI("POST", "/revoke", FakeRelay::Ok());

  auto got = client.Exchange(ctx, "c<o>&de", "verifier", "http://127.0.0.1:5/callback");
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(*got, (Tokens{"a", 900, "r2", 5}));
  ASSERT_TRUE(client.Refresh(ctx, "r1"));
  ASSERT_TRUE(client.Revoke(ctx, "r2"));

  // Exchange and Refresh both post to /token, told apart only by grant_type, so two requests are
  // expected there.
  const auto posts = relay.RequestsTo("POST", "/token");
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].body,
            R"({"code":"c\u003co\u003e\u0026de","code_verifier":"verifier",)"
            R"("grant_type":"authorization_code","redirect_uri":"http://127.0.0.1:5/callback"})");
  EXPECT_EQ(posts[1].body, R"({"grant_type":"refresh_token","refresh_token":"r1"})");
  EXPECT_EQ(Only("POST", "/revoke").body, R"({"refresh_token":"r2"})");
  // Every request names the program's Version in User-Agent, carries a JSON Content-Type because
  // each has a body, and no Authorization, since token requests are not signed in.
  for (const auto& req : relay.Requests()) {
    EXPECT_EQ(req.Header("Accept"), "application/json");
    EXPECT_EQ(req.Header("User-Agent"), "Quorvex-Toolkit/0.1.10");
    EXPECT_EQ(req.Header("Content-Type"), "application/json");
    EXPECT_FALSE(req.HasHeader("Authorization"));
  }
}

TEST_F(AccountClientTest, SignedInRequestsCarryTheToken) {
  // 9007199254740993 is 2^53 + 1, the first integer a double cannot hold, so this proves ids are
  // decoded as 64-bit integers rather than through a double.
  relay.HandleAPI("GET", "/me", FakeRelay::Ok(R"({"user_id":9007199254740993,"balance":12.5})"));
  auto me = client.Me(ctx, "access-1");
  ASSERT_TRUE(me);
  EXPECT_EQ(me->UserID, 9007199254740993) << "64-bit ids survive";
  EXPECT_EQ(me->Balance, 12.5);
  const auto req = Only("GET", "/me");
  EXPECT_EQ(req.Header("Authorization"), "Bearer access-1");
  // A GET without a body sends no Content-Type and an empty body.
  EXPECT_FALSE(req.HasHeader("Content-Type"));
  EXPECT_EQ(req.body, "");
}

TEST_F(AccountClientTest, KeyRequests) {
  relay.HandleAPI("GET", "/keys", FakeRelay::Ok(R"({"items":[
      {"id":1,"name":"main","key":"sk-1","status":"active","group_id":null,"only":"codex",
       "quota":10,"expires_at":null,"updated_at":"2025-03-01T08:00:00.5+08:00","new":true},
      {"id":2,"group_id":4,"expires_at":"2026-01-01T00:00:00Z","updated_at":"2025-01-01T00:00:00Z"}]})"));
  relay.HandleAPI("GET", "/keys/2", FakeRelay::Ok(R"({"id":2,"name":"second"})"));
  relay.HandleAPI("GET", "/groups/available",
                  FakeRelay::Ok(R"([{"id":4,"name":"g","rate_multiplier":1.5}])"));
  relay.HandleAPI("POST", "/keys", FakeRelay::Ok());
  relay.HandleAPI("PUT", "/keys/2", FakeRelay::Ok());
  relay.HandleAPI("DELETE", "/keys/2", FakeRelay::Ok());

  auto keys = client.Keys(ctx, "t");
  ASSERT_TRUE(keys) << keys.error().Text();
  ASSERT_EQ(keys->size(), 2u);
  EXPECT_EQ((*keys)[0].Key, "sk-1");
  // JSON null for group_id and expires_at becomes an empty optional, and the unknown member "new"
  // is ignored.
  EXPECT_FALSE((*keys)[0].GroupID);
  EXPECT_FALSE((*keys)[0].ExpiresAt);
  EXPECT_EQ((*keys)[0].Only, "codex");
  // The timestamp is written back as received, keeping the ".5" fraction and the +08:00 offset.
  EXPECT_EQ((*keys)[0].UpdatedAt.Format(), "2025-03-01T08:00:00.5+08:00");
  EXPECT_EQ((*keys)[1].GroupID, 4);
  EXPECT_EQ((*keys)[1].ExpiresAt->Format(), "2026-01-01T00:00:00Z");
  EXPECT_EQ(client.Key(ctx, "t", 2).value().Name, "second");

  auto groups = client.KeyGroups(ctx, "t", "zh-CN");
  ASSERT_TRUE(groups);
  EXPECT_EQ(*groups, (std::vector<KeyGroup>{{4, "g", "", 1.5}}));
  EXPECT_EQ(Only("GET", "/groups/available").Header("Accept-Language"), "zh-CN");

  // With only name and group set, the zero Quota is left out of the body and the idempotency key
  // travels as the Idempotency-Key header; the second call fills every field of the create
  // request.
  ASSERT_TRUE(client.CreateKey(ctx, "t", {.Name = "n", .GroupID = 3, .Quota = 0}, "idem-1"));
  ASSERT_TRUE(client.CreateKey(ctx, "t", {"n", 3, "sk-custom", 1.5, 2, 3, 4, 30}, ""));
  const auto creates = relay.RequestsTo("POST", "/keys");
  ASSERT_EQ(creates.size(), 2u);
  EXPECT_EQ(creates[0].body, R"({"name":"n","group_id":3})");
  EXPECT_EQ(creates[0].Header("Idempotency-Key"), "idem-1");
  EXPECT_EQ(creates[1].body,
            R"({"name":"n","group_id":3,"custom_key":"sk-custom","quota":1.5,"rate_limit_5h":2,)"
            R"("rate_limit_1d":3,"rate_limit_7d":4,"expires_in_days":30})");

  // Update fields are optional: a set field is sent even when zero or empty (quota 0, group_id 0,
  // expires_at ""), an unset one is left out, so an all-unset request sends "{}".
  ASSERT_TRUE(client.UpdateKey(ctx, "t", 2, {.Quota = 0.0}));
  ASSERT_TRUE(client.UpdateKey(ctx, "t", 2, {}));
  ASSERT_TRUE(client.UpdateKey(ctx, "t", 2, {"new", 0, "disabled", 1e-7, 0.1, 2, 3, ""}));
  const auto updates = relay.RequestsTo("PUT", "/keys/2");
  ASSERT_EQ(updates.size(), 3u);
  EXPECT_EQ(updates[0].body, R"({"quota":0})");
  EXPECT_EQ(updates[1].body, "{}");
  EXPECT_EQ(updates[2].body,
            R"({"name":"new","group_id":0,"status":"disabled","quota":1e-7,"rate_limit_5h":0.1,)"
            R"("rate_limit_1d":2,"rate_limit_7d":3,"expires_at":""})");

  ASSERT_TRUE(client.DeleteKey(ctx, "t", 2));
  EXPECT_EQ(Only("DELETE", "/keys/2").body, "");
}

// Missing items, null items and null data all give an empty list, while items that is an object,
// or a key with an unparsable updated_at, fails the whole call.
TEST_F(AccountClientTest, ListsThatAreNullOrMissingAreEmpty) {
  for (const std::string data : {"{}", R"({"items":null})", "null"}) {
    relay.HandleAPI("GET", "/keys", FakeRelay::Ok(data));
    auto keys = client.Keys(ctx, "t");
    ASSERT_TRUE(keys) << data;
    EXPECT_TRUE(keys->empty());
  }
  relay.HandleAPI("GET", "/keys", FakeRelay::Ok(R"({"items":{"id":1}})"));
  EXPECT_FALSE(client.Keys(ctx, "t"));
  relay.HandleAPI("GET", "/keys", FakeRelay::Ok(R"({"items":[{"updated_at":"yesterday"}]})"));
  EXPECT_FALSE(client.Keys(ctx, "t"));
}

// Spending stats are keyed by the decimal id as a string; a missing today_actual_cost reads as 0,
// and a key that is not a number, such as "x", fails the call.
TEST_F(AccountClientTest, SpendingAndUsage) {
  relay.HandleAPI("POST", "/usage/keys", FakeRelay::Ok(R"({"stats":{
      "1":{"today_actual_cost":0.5,"total_actual_cost":12},"22":{"total_actual_cost":3}}})"));
  auto spend = client.KeySpending(ctx, "t", {1, 22});
  ASSERT_TRUE(spend) << spend.error().Text();
  EXPECT_EQ(spend->at(1), (KeySpend{0.5, 12}));
  EXPECT_EQ(spend->at(22), (KeySpend{0, 3}));
  EXPECT_EQ(Only("POST", "/usage/keys").body, R"({"api_key_ids":[1,22]})");
  relay.HandleAPI("POST", "/usage/keys", FakeRelay::Ok(R"({"stats":{"x":{}}})"));
  EXPECT_FALSE(client.KeySpending(ctx, "t", {1}));

  relay.HandleAPI(
      "GET", "/usage/trend",
      FakeRelay::Ok(
          R"({"timezone":"Asia/Shanghai","granularity":"day","points":[{"date":"2025-01-01","actual_cost":1.25}]})"));
  relay.HandleAPI(
      "GET", "/usage/requests",
      FakeRelay::Ok(
          R"({"items":[{"id":5,"api_key_id":1,"model":"m","duration_ms":null,"created_at":"2025-01-01T00:00:00Z"}],)"
          R"("page":2,"total":null,"has_more":true})"));
  auto trend = client.UsageTrend(ctx, "t", "7d", 0);
  ASSERT_TRUE(trend);
  EXPECT_EQ(trend->Points, (std::vector<UsagePoint>{{"2025-01-01", 1.25}}));
  ASSERT_TRUE(client.UsageTrend(ctx, "t", "last 7d", 3));
  auto page = client.UsageRequests(ctx, "t", "7d", 5, 2);
  ASSERT_TRUE(page) << page.error().Text();
  EXPECT_FALSE(page->Total);
  EXPECT_FALSE(page->Items.at(0).DurationMs);
  EXPECT_TRUE(page->HasMore);

  const auto trends = relay.RequestsTo("GET", "/usage/trend");
  ASSERT_EQ(trends.size(), 2u);
  EXPECT_EQ(trends[0].query, "period=7d");
  // Query members come out in name order with a space encoded as "+", and api_key_id appears only
  // for a nonzero key id, as in the first trend request.
  EXPECT_EQ(trends[1].query, "api_key_id=3&period=last+7d");
  EXPECT_EQ(Only("GET", "/usage/requests").query, "api_key_id=5&page=2&period=7d");
  // An empty period is still sent, as "period=".
  EXPECT_EQ(netx::EncodeQuery(UsageQuery("", 0)), "period=");
}

// A token with CR LF, or a language with a newline, is refused before anything is sent: the error
// is netx::ErrInvalidRequest, not a network error, and the relay records no request.
TEST_F(AccountClientTest, TokenFromOutsideCannotAddHeaders) {
  auto got = client.Me(ctx, "tok\r\nX-Injected: 1");
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(netx::ErrInvalidRequest));
  EXPECT_FALSE(netx::IsNetwork(got.error()));
  EXPECT_FALSE(client.KeyGroups(ctx, "t", "zh\nX: 1"));
  EXPECT_TRUE(relay.Requests().empty());
}

// The relay is destroyed at the end of the block, so the client targets an origin whose relay is
// gone; the transport error must pass through as a network error and not as an APIError.
TEST_F(AccountClientTest, NetworkFailuresPassUnchanged) {
  std::string origin;
  {
    FakeRelay gone;
    origin = gone.Origin();
  }
  Client offline(origin, netx::HttpClient(transport));
  auto got = offline.Me(ctx, "t");
  ASSERT_FALSE(got);
  EXPECT_TRUE(netx::IsNetwork(got.error())) << got.error().Text();
  EXPECT_EQ(got.error().As<APIError>(), nullptr);
}

// IsReason finds the reason through %w wrapping and inside joined errors, but matches only an
// APIError's reason, never plain error text.
TEST(IsReason, FindsTheRelaysReasonThroughWraps) {
  const core::Error api = APIError{401, "invalid_token", "expired"}.ToError();
  EXPECT_TRUE(IsReason(core::Errorf("session: %w", api), "invalid_token"));
  EXPECT_TRUE(IsReason(core::Error::Join({core::Error("other"), api}), "invalid_token"));
  EXPECT_FALSE(IsReason(api, "invalid_grant"));
  EXPECT_FALSE(IsReason(core::Error("invalid_token"), "invalid_token"));
}

// Overrides are trimmed of white space and trailing "/"; a blank value or one that is only "/"
// falls back to the built-in origins.
TEST(DefaultEndpoints, EnvironmentOverrides) {
  struct Case {
    std::optional<std::string> api, web;
    std::string wantAPI, wantWeb;
  };
  for (const Case& c : std::vector<Case>{
           {std::nullopt, std::nullopt, QUORVEX_API_ORIGIN, QUORVEX_WEB_ORIGIN},
           {" https://api.test/ ", "https://web.test//", "https://api.test", "https://web.test"},
           {"   ", "", QUORVEX_API_ORIGIN, QUORVEX_WEB_ORIGIN},
           {"http://127.0.0.1:8080", "/", "http://127.0.0.1:8080", QUORVEX_WEB_ORIGIN},
       }) {
    platform::fake::FakeEnvironment env;
    if (c.api) env.Set("QUORVEX_TOOLKIT_API", *c.api);
    if (c.web) env.Set("QUORVEX_TOOLKIT_WEB", *c.web);
    const Endpoints ep = DefaultEndpoints(env);
    EXPECT_EQ(ep.API, c.wantAPI);
    EXPECT_EQ(ep.Web, c.wantWeb);
  }
}

// Writing drops trailing zeros of the fraction and an all-zero fraction, writes +00:00 as Z and
// keeps nanoseconds; a nonexistent date, a space separator, a missing offset, hour 24, an empty
// fraction and a one-digit offset hour are all refused.
TEST(DateTime, ParsesAndWritesRFC3339) {
  struct Case {
    std::string in, out;
  };
  for (const Case& c : std::vector<Case>{
           {"2025-03-01T08:00:00Z", "2025-03-01T08:00:00Z"},
           {"2025-03-01T08:00:00.000Z", "2025-03-01T08:00:00Z"},
           {"2025-03-01T08:00:00.120+08:00", "2025-03-01T08:00:00.12+08:00"},
           {"2024-02-29T23:59:59.123456789-05:30", "2024-02-29T23:59:59.123456789-05:30"},
           {"2025-03-01T08:00:00+00:00", "2025-03-01T08:00:00Z"},
       }) {
    auto t = DateTime::Parse(c.in);
    ASSERT_TRUE(t) << c.in;
    EXPECT_EQ(t->Format(), c.out);
  }
  for (const char* bad :
       {"2025-02-29T00:00:00Z", "2025-03-01 08:00:00Z", "2025-03-01T08:00:00",
        "2025-03-01T24:00:00Z", "2025-03-01T08:00:00.Z", "2025-03-01T08:00:00+8:00"}) {
    EXPECT_FALSE(DateTime::Parse(bad)) << bad;
  }
  // 01:00 at +01:00 is midnight UTC on the second day, one day after the epoch: 86400 seconds.
  EXPECT_EQ(DateTime::Parse("1970-01-02T01:00:00+01:00")->UnixSeconds(), 86400);
}

// Records for the interface write every member in declaration order, zeros included and unset
// optionals as null; an update read from the interface treats a null name as unset but keeps a
// quota of 0.
TEST(Records, WrittenForTheUserInterfaceInTheirOwnOrder) {
  UsageRequestsPage page;
  page.Items.push_back({.ID = 1,
                        .Model = "m",
                        .ActualCost = 0.25,
                        .CreatedAt = *DateTime::Parse("2025-01-01T00:00:00.5+08:00")});
  page.Page = 1;
  EXPECT_EQ(ToJSONText(page).value(),
            R"({"items":[{"id":1,"api_key_id":0,"api_key_name":"","model":"m","input_tokens":0,)"
            R"("output_tokens":0,"cache_read_tokens":0,"cache_creation_tokens":0,)"
            R"("actual_cost":0.25,"duration_ms":null,"created_at":"2025-01-01T00:00:00.5+08:00"}],)"
            R"("page":1,"total":null,"has_more":false,"timezone":""})");
  UpdateKeyRequest fromUI =
      FromJSON<UpdateKeyRequest>(json::Value(json::Object{{"quota", 0.0}, {"name", nullptr}}))
          .value();
  EXPECT_EQ(fromUI.Quota, 0.0);
  EXPECT_EQ(ToJSONText(fromUI).value(), R"({"quota":0})");
}

}  // namespace
}  // namespace quorvex::account
