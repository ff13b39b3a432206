/*
 * Drives HttpClient over a ScriptedTransport, which answers in order and records each request it
 * receives. Tests check both the returned answer and what was actually sent. They cover how each
 * redirect status rewrites the request, which headers are stripped across origins, the refusal of
 * https-to-http redirects, the redirect policies, local header checks, and how failures are worded
 * and classified.
 */
#include "netx/client.h"

#include <gtest/gtest.h>

#include "core/format.h"
#include "netx/errors.h"
#include "netx/scripted_transport_test.h"

namespace quorvex::netx {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Sets Authorization and Content-Type so the redirect tests can see which of them survive each
// hop.
Request Post(const std::string& url, const std::string& body) {
  Request req = NewRequest(core::Context::Background(), "POST", url, body);
  req.headers.Set("Authorization", "Bearer secret");
  req.headers.Set("Content-Type", "application/json");
  return req;
}

TEST(HttpClientRedirects, SeeOtherTurnsIntoAGetWithoutBody) {
  ScriptedTransport t;
  // A 303 after a POST: the second request must be a GET with no body and no Content-Type.
  // Authorization stays because the origin did not change.
  t.ThenAnswer(303, "", Headers{{"Location", "/done"}});
  t.ThenAnswer(200, "ok");
  auto resp = HttpClient(t).Do(Post("https://a.example/start", "{}"));
  ASSERT_TRUE(resp);
  EXPECT_EQ(ReadBody(*resp->body, 100).value(), "ok");
  const auto seen = t.Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].method, "GET");
  EXPECT_EQ(seen[1].url, "https://a.example/done");
  EXPECT_EQ(seen[1].body, "");
  EXPECT_FALSE(seen[1].headers.Has("Content-Type"));
  EXPECT_EQ(seen[1].headers.Get("Authorization"), "Bearer secret") << "same origin";
}

TEST(HttpClientRedirects, TemporaryRedirectKeepsMethodAndBodyOnTheSameOrigin) {
  ScriptedTransport t;
  // A default port written out still counts as the same origin, so the 307 resends the POST with
  // its body.
  t.ThenAnswer(307, "", Headers{{"Location", "https://a.example:443/again"}});
  t.ThenAnswer(200);
  ASSERT_TRUE(HttpClient(t).Do(Post("https://a.example/start", "{\"k\":1}")));
  const auto seen = t.Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].body, "{\"k\":1}");
}

TEST(HttpClientRedirects, CredentialsAndBodiesStayWithTheirOrigin) {
  ScriptedTransport get;
  get.ThenAnswer(302, "", Headers{{"Location", "https://other.example/x"}});
  get.ThenAnswer(200);
  Request req = NewRequest(core::Context::Background(), "GET", "https://a.example/");
  req.headers.Set("Authorization", "Bearer secret");
  req.headers.Set("Cookie", "s=1");
  req.headers.Set("Accept", "application/json");
  ASSERT_TRUE(HttpClient(get).Do(req));
  ASSERT_EQ(get.Requests().size(), 2u);
  EXPECT_FALSE(get.Requests()[1].headers.Has("Authorization"));
  EXPECT_FALSE(get.Requests()[1].headers.Has("Cookie"));
  EXPECT_EQ(get.Requests()[1].headers.Get("Accept"), "application/json");

  ScriptedTransport post;
  // A 307 that would carry a body to another origin is not followed. Only one request goes out,
  // and the 307 answer comes back.
  post.ThenAnswer(307, "moved", Headers{{"Location", "https://other.example/x"}});
  auto resp = HttpClient(post).Do(Post("https://a.example/", "{}"));
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->status, 307) << "the body is not sent to another origin";
  EXPECT_EQ(post.Requests().size(), 1u);
}

TEST(HttpClientRedirects, NeverFromHttpsToHttp) {
  ScriptedTransport t;
  // The downgrade fails before a second request is sent.
  t.ThenAnswer(302, "", Headers{{"Location", "http://a.example/"}});
  auto resp =
      HttpClient(t).Do(NewRequest(core::Context::Background(), "GET", "https://a.example/"));
  ASSERT_FALSE(resp);
  EXPECT_TRUE(resp.error().Is(ErrInsecureRedirect));
  EXPECT_EQ(t.Requests().size(), 1u);
}

TEST(HttpClientRedirects, Policies) {
  ScriptedTransport loop;
  // One scripted answer serves all 11 requests here, so the redirect repeats until the policy
  // stops it.
  loop.ThenAnswer(302, "", Headers{{"Location", "/again"}});
  auto tooMany =
      HttpClient(loop).Do(NewRequest(core::Context::Background(), "GET", "https://a.example/"));
  ASSERT_FALSE(tooMany);
  EXPECT_NE(tooMany.error().Text().find("stopped after 10 redirects"), std::string::npos);
  EXPECT_EQ(loop.Requests().size(), 11u);
  // Unlike a local refusal, a stopped redirect chain carries a URLError and counts as a network
  // failure.
  EXPECT_TRUE(IsNetwork(tooMany.error()));

  ScriptedTransport once;
  once.ThenAnswer(302, "", Headers{{"Location", "/elsewhere"}});
  HttpClient noFollow(once);
  noFollow.SetCheckRedirect(NoRedirects());
  auto resp = noFollow.Do(NewRequest(core::Context::Background(), "GET", "https://a.example/"));
  ASSERT_TRUE(resp);
  EXPECT_EQ(resp->status, 302);
  EXPECT_EQ(once.Requests().size(), 1u);

  ScriptedTransport bare;
  // A redirect status without Location is returned as it is, not treated as an error.
  bare.ThenAnswer(301);
  auto noLocation =
      HttpClient(bare).Do(NewRequest(core::Context::Background(), "GET", "https://a.example/"));
  ASSERT_TRUE(noLocation);
  EXPECT_EQ(noLocation->status, 301);
}

TEST(HttpClient, RefusesInjectedHeadersLocally) {
  ScriptedTransport t;
  t.ThenAnswer(200);
  // Each pair breaks a header rule: CR or LF in a value, a NUL byte within the 11 counted
  // characters, a space in the name, or a colon in the name.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"Accept-Language", "zh\r\nX-Injected: 1"},
      {"Idempotency-Key", "a\nb"},
      {"Authorization", std::string("Bearer k\0ey", 11)},
      {"Bad Name", "value-1"},
      {"X-Evil:", "value-2"},
  };
  for (const auto& [name, value] : bad) {
    Request req = NewRequest(core::Context::Background(), "GET", "https://a.example/");
    req.headers.Set(name, value);
    auto resp = HttpClient(t).Do(req);
    ASSERT_FALSE(resp) << name;
    EXPECT_TRUE(resp.error().Is(ErrInvalidRequest)) << name;
    EXPECT_FALSE(IsNetwork(resp.error())) << name;
    // The error text must not echo the rejected value, including the Authorization case.
    EXPECT_EQ(resp.error().Text().find(value), std::string::npos) << "the value stays hidden";
  }
  // The checks run in Do, so no request reaches the transport.
  EXPECT_TRUE(t.Requests().empty());
}

TEST(HttpClient, FailuresNameTheExchange) {
  ScriptedTransport t;
  t.ThenFail(NetFailure("dial", "dial tcp: connection refused"));
  auto resp =
      HttpClient(t).Do(NewRequest(core::Context::Background(), "POST", "https://a.example/token"));
  ASSERT_FALSE(resp);
  // The prefix "Post \"url\": " comes from ExchangeError's "%s %q: %s" with OpName's casing.
  EXPECT_EQ(resp.error().Text(), "Post \"https://a.example/token\": dial tcp: connection refused");
  ASSERT_NE(resp.error().As<URLError>(), nullptr);
  EXPECT_EQ(resp.error().As<URLError>()->url, "https://a.example/token");
}

TEST(IsNetwork, Classification) {
  struct Case {
    std::string name;
    std::optional<core::Error> err;
    bool network;
  };
  const core::Error refused = NetFailure("dial", "dial tcp: refused");
  // A cancellation is never a network failure, even when joined with one; a passed deadline is.
  const std::vector<Case> cases = {
      {"a failed connection", core::Errorf("Get \"x\": %w", refused), true},
      {"a TLS handshake timeout", core::Errorf("%w", ErrTLSHandshakeTimeout), true},
      {"a passed deadline", core::Errorf("Get \"x\": %w", core::ErrDeadlineExceeded), true},
      {"a cancellation", core::Errorf("Get \"x\": %w", core::ErrCanceled), false},
      {"a cancellation beside a network error", core::Error::Join({refused, core::ErrCanceled}),
       false},
      {"a read failure", NetFailure("read", "read: reset"), true},
      {"an own message", core::Error("account: decoding Me: want an object"), false},
      {"a local refusal", core::Errorf("%w: bad header", ErrInvalidRequest), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsNetwork(*c.err), c.network) << c.name;
  // A success value counts as no network failure.
  EXPECT_FALSE(IsNetwork(core::Result<int>(1)));
}

}  // namespace
}  // namespace quorvex::netx
