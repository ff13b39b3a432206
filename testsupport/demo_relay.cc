// A local stand-in for the relay that a person can use: the project's fake relay with a demo
// account and keys, whose sign-in page approves at once. It prints its origin and serves until
// it is ended. Never part of the program.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>

#include "testsupport/fake_relay.h"

namespace {

using quorvex::testsupport::FakeRelay;

// Percent-encodes every byte except letters, digits and the four unreserved marks, one byte at a
// time, so a multibyte UTF-8 character becomes one triple per byte; for example, "a b/c" becomes
// "a%20b%2Fc".
std::string Escape(std::string_view v) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The byte is read as unsigned so that bytes above 0x7F give a nibble of 0 to 15 and a
  // non-negative argument to isalnum.
  for (unsigned char c : v) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high nibble comes first: the byte 0x2F gives '2' and then 'F'.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The key list served at /keys; its ids 1 and 2 are the ones that the /keys/1 and /keys/2 routes
// and the usage stats keyed "1" and "2" answer for.
constexpr std::string_view kKeys = R"({"items":[
  {"id":1,"name":"Demo &amp; default","key":"sk-demo-0000000000000001","status":"active",
   "group_id":1,"group_name":"默认","platform":"openai","only":"","quota":0,"quota_used":0,
   "updated_at":"2026-12-01T08:00:00Z"},
  {"id":2,"name":"Codex only","key":"sk-demo-0000000000000002","status":"active",
   "group_id":2,"group_name":"Codex","platform":"openai","only":"codex","quota":50,
   "quota_used":12.5,"expires_at":"2027-06-30T23:59:59.5+08:00","updated_at":"2026-12-01T08:00:00Z"}
]})";

void Serve(FakeRelay& relay) {
  // Sign-in approves without asking: it redirects straight back to the caller's redirect_uri with
  // a fixed code and the state echoed. QueryValue has already decoded the state, so it is escaped
  // again to survive as a single query value.
  relay.Handle("GET", "/toolkit/authorize", [](const FakeRelay::Request& r) {
    const std::string target =
        FakeRelay::QueryValue(r.query, "redirect_uri") +
        "?code=demo-code&state=" + Escape(FakeRelay::QueryValue(r.query, "state"));
    // A 302 with an empty body: the browser follows the Location header alone.
    return FakeRelay::Reply{
        .status = 302, .body = "", .contentType = "text/plain", .headers = {{"Location", target}}};
  });
  // Routes match the path exactly and without its query, so this page answers only GET /toolkit
  // itself.
  relay.Handle("GET", "/toolkit", [](const FakeRelay::Request&) {
    return FakeRelay::Reply{.body =
                                "<!doctype html><meta charset=utf-8><title>Quorvex</title>"
                                "<p>Signed in to the demo relay. You can close this tab.</p>",
                            .contentType = "text/html; charset=utf-8"};
  });
  // HandleAPI puts the API prefix in front of each path; every POST here gets the same token pair,
  // whatever its body.
  relay.HandleAPI("POST", "/token",
                  FakeRelay::Ok(R"({"access_token":"demo-access","expires_in":3600,)"
                                R"("refresh_token":"demo-refresh","refresh_expires_in":2592000})"));
  relay.HandleAPI("POST", "/revoke", FakeRelay::Ok());
  relay.HandleAPI("GET", "/me",
                  FakeRelay::Ok(R"({"user_id":1024,"email":"demo@quorvex.example",)"
                                R"("username":"demo","balance":88.8,"device":""})"));
  relay.HandleAPI("GET", "/keys", FakeRelay::Ok(std::string(kKeys)));
  // Only these two ids have a route; any other /keys/N falls through to the relay's 404 envelope.
  relay.HandleAPI("GET", "/keys/1", FakeRelay::Ok(R"({"id":1,"key":"sk-demo-0000000000000001"})"));
  relay.HandleAPI("GET", "/keys/2", FakeRelay::Ok(R"({"id":2,"key":"sk-demo-0000000000000002"})"));
  relay.HandleAPI("GET", "/groups/available",
                  FakeRelay::Ok(R"([{"id":1,"name":"默认","description":"All models",)"
                                R"("rate_multiplier":1},{"id":2,"name":"Codex",)"
                                R"("description":"Codex models","rate_multiplier":1.2}])"));
  // The stats are keyed by the key ids written as strings, matching the ids in the key list.
  relay.HandleAPI(
      "POST", "/usage/keys",
      FakeRelay::Ok(R"({"stats":{"1":{"today_actual_cost":0.42,"total_actual_cost":3.1},)"
                    R"("2":{"today_actual_cost":0,"total_actual_cost":12.5}}})"));
  relay.HandleAPI("GET", "/usage/trend",
                  FakeRelay::Ok(R"({"timezone":"Asia/Shanghai","granularity":"day",)"
                                R"("start_date":"2026-12-09","end_date":"2026-12-15","points":[)"
                                R"({"date":"2026-12-14","actual_cost":1.2},)"
                                R"({"date":"2026-12-15","actual_cost":0.42}]})"));
  // An empty first page with has_more false, so a client paging through the history stops after
  // one request.
  relay.HandleAPI("GET", "/usage/requests",
                  FakeRelay::Ok(R"({"items":[],"page":1,"total":0,"has_more":false,)"
                                R"("timezone":"Asia/Shanghai"})"));
}

}  // namespace

// Constructing the relay binds its port and starts serving, so the origin printed below is already
// reachable.
int main() {
  FakeRelay relay;
  Serve(relay);
  std::printf("%s\n", relay.Origin().c_str());
  // Flushed so that a process reading this through a pipe sees the origin at once, not when the
  // buffer fills.
  std::fflush(stdout);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // sigwait takes SIGINT or SIGTERM only while they are blocked; once it returns, leaving main
  // destroys the relay, which stops its server and joins its thread.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  int sig = 0;
  sigwait(&set, &sig);
  return 0;
}
