// The test host's HTTP side over a real loopback connection: the tree with the shell's headers,
// calls behind the token, cancellation, events and what the page asked of the shell.
#include "testhost/host.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <future>
#include <string>

#include "core/context.h"
#include "json/decode.h"
#include "services/registry.h"

namespace quorvex::testhost {
namespace {

using namespace std::chrono_literals;

// Sixteen characters; the wrong-token case below changes only the last one, so the host must
// compare the whole token, not just a prefix.
constexpr std::string_view kToken = "0123456789abcdef";

// The one asset the tests serve, at "/" and at "/index.html"; its exact body is what they compare
// against.
const shell::Asset kTree[] = {{"index.html", "<!doctype html><title>t</title>"}};

// Each test gets its own registry, a host serving it on a free port, a thread blocked in Wait, and
// a client. The registry is declared before the host, so it is destroyed after it, as Start
// requires.
struct Running {
  services::Registry registry;
  Host host{kTree, std::string(kToken)};
  std::future<void> serving;
  int port = 0;
  std::unique_ptr<httplib::Client> client;

  Running() {
    registry.Add("echo",
                 [](const core::Context&, const json::Array& args) -> core::Result<std::string> {
                   // With no arguments echo fails, and the host passes the error's text through as
                   // {"error":"x: network"}.
                   if (args.empty()) return std::unexpected(core::Error("x: network"));
                   // The returned string is put in as the result's JSON text, unquoted: args
                   // ["hi"] answers {"result":hi}, while ["\"hi\""] answers {"result":"hi"}.
                   return *args[0].String();
                 });
    // Holds its thread until the caller cancels it.
    registry.Add("wait",
                 [](const core::Context& ctx, const json::Array&) -> core::Result<std::string> {
                   ctx.WaitFor(30s);
                   // After a cancel the context's own error comes back, which the cancel test
                   // expects as "context canceled"; "not canceled" shows only if the 30 s run out.
                   return std::unexpected(ctx.Err().value_or(core::Error("not canceled")));
                 });
    // A failed start leaves port 0, so the tests fail on their requests instead of dereferencing
    // an empty result.
    auto port = host.Start(registry);
    EXPECT_TRUE(port) << port.error().Text();
    // Wait blocks until Stop, so it runs on its own thread. The destructor's Stop releases it, and
    // the async future's destructor then joins that thread.
    serving = std::async(std::launch::async, [this] { host.Wait(); });
    this->port = port.value_or(0);
    client = std::make_unique<httplib::Client>("127.0.0.1", this->port);
  }
  ~Running() { host.Stop(); }

  httplib::Result Post(const std::string& path, const std::string& body,
                       std::string_view token = kToken) {
    return client->Post(path, {{"X-Quorvex-Token", std::string(token)}}, body, "application/json");
  }
  std::string Get(const std::string& path) {
    auto r = client->Get(path, {{"X-Quorvex-Token", std::string(kToken)}});
    return r ? r->body : "";
  }
};

TEST(TestHost, ServesTheTreeWithTheShellsPolicy) {
  Running r;
  // The tree needs no token, so this plain Get is answered.
  auto page = r.client->Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, "<!doctype html><title>t</title>");
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("script-src 'self'"),
            std::string::npos);
  // A path that climbs out of the tree is answered 404, not with a file.
  EXPECT_EQ(r.client->Get("/../etc/passwd")->status, 404);
}

// A browser accepts brotli and gzip; compressing the page's script for it on every load is what
// made the sign-in screen late, so the host sends every body as it is.
TEST(TestHost, SendsBodiesUncompressedWhateverTheBrowserAccepts) {
  Running r;
  // Without this the client would decode a compressed body, hiding that it had been compressed.
  r.client->set_decompress(false);
  const httplib::Headers accepts = {{"Accept-Encoding", "gzip, deflate, br"},
                                    {"X-Quorvex-Token", std::string(kToken)}};
  auto page = r.client->Get("/index.html", accepts);
  auto missing = r.client->Get("/missing.js", accepts);
  auto call = r.client->Post("/host/call", accepts, R"({"id":1,"name":"echo","args":["\"hi\""]})",
                             "application/json");
  // Three kinds of route are checked: a file of the tree, a missing file and a call.
  for (auto* answer : {&page, &missing, &call}) {
    ASSERT_TRUE(*answer);
    EXPECT_FALSE((*answer)->has_header("Content-Encoding"));
    // Content-Length must equal the raw body's size.
    EXPECT_EQ((*answer)->get_header_value("Content-Length"),
              std::to_string((*answer)->body.size()));
  }
  EXPECT_EQ(page->body, "<!doctype html><title>t</title>");
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(call->body, R"({"result":"hi"})");
}

TEST(TestHost, AnswersCallsOnlyWithItsToken) {
  Running r;
  struct Case {
    std::string name;
    std::string body;
    std::string_view token;
    int status;
    std::string answer;
  };
  // A call missing its id and args is refused with 400. A wrong or empty token gets 403, whatever
  // the body.
  const Case cases[] = {
      {"result", R"({"id":1,"name":"echo","args":["hi"]})", kToken, 200, R"({"result":hi})"},
      {"error text", R"({"id":2,"name":"echo","args":[]})", kToken, 200,
       R"({"error":"x: network"})"},
      {"unknown", R"({"id":3,"name":"nope","args":[]})", kToken, 200,
       R"({"error":"unknown method \"nope\""})"},
      {"malformed", R"({"name":"echo"})", kToken, 400, R"({"error":"test host: malformed call"})"},
      {"wrong token", R"({"id":4,"name":"echo","args":["hi"]})", "0123456789abcdeX", 403,
       R"({"error":"test host: bad token"})"},
      {"no token", R"({"id":5,"name":"echo","args":["hi"]})", "", 403,
       R"({"error":"test host: bad token"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = r.Post("/host/call", c.body, c.token);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(answer->body, c.answer);
  }
  // The token guards GET routes too, not only calls.
  EXPECT_EQ(r.client->Get("/host/state")->status, 403);
}

TEST(TestHost, CancelEndsTheCallsContext) {
  Running r;
  auto waiting = std::async(std::launch::async, [&] {
    // The call runs on its own client, so the cancels below can go out while it blocks.
    httplib::Client other("127.0.0.1", r.port);
    return other.Post("/host/call", {{"X-Quorvex-Token", std::string(kToken)}},
                      R"({"id":9,"name":"wait","args":[]})", "application/json");
  });
  // The cancel may come before the call is registered; repeat it until the call ends.
  while (waiting.wait_for(50ms) != std::future_status::ready) {
    // Each cancel must be answered. The loop ends only when the call itself returns.
    ASSERT_TRUE(r.Post("/host/cancel", R"({"id":9})"));
  }
  auto answer = waiting.get();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, R"({"error":"context canceled"})");
}

TEST(TestHost, RecordsShellRequestsAndQueuesEvents) {
  Running r;
  ASSERT_TRUE(r.Post("/host/title", R"({"text":"Quorvex Toolkit"})"));
  ASSERT_TRUE(r.Post("/host/clipboard", R"({"text":"12345678"})"));
  ASSERT_TRUE(r.host.Shell().OpenURL("http://127.0.0.1:1/toolkit/authorize"));
  // The state's keys come out in sorted order. OpenURL, called on the shell directly, lands in
  // "opened" alongside what came over HTTP.
  EXPECT_EQ(r.Get("/host/state"),
            R"({"clipboard":"12345678","folderAsked":[],)"
            R"("opened":["http://127.0.0.1:1/toolkit/authorize"],"title":"Quorvex Toolkit"})");

  // With no events yet, the answer is immediate and next is 0.
  EXPECT_EQ(r.Get("/host/events"), R"({"next":0,"events":[]})");
  // Whether Emit lands before or after this request arrives, the answer is the same single event
  // with next 1.
  auto later = std::async(std::launch::async, [&] {
    httplib::Client other("127.0.0.1", r.port);
    auto got = other.Get("/host/events?after=0", {{"X-Quorvex-Token", std::string(kToken)}});
    return got ? got->body : "";
  });
  r.host.Shell().Emit("install", R"({"step":0,"kind":"output","text":"ok"})");
  // The emitted data string is embedded as raw JSON, not quoted.
  EXPECT_EQ(
      later.get(),
      R"({"next":1,"events":[{"name":"install","data":{"step":0,"kind":"output","text":"ok"}}]})");
}

TEST(TestHost, TheFolderPickerGivesTheScriptedAnswer) {
  Running r;
  // Before any /host/folder the picker fails, yet the ask is still recorded, as the state at the
  // end shows.
  EXPECT_EQ(core::ErrorText(r.host.Shell().ChooseFolder("/home", "打开")),
            "no folder picker in the test host");
  ASSERT_TRUE(r.Post("/host/folder", R"({"folder":"/srv/project"})"));
  auto chosen = r.host.Shell().ChooseFolder("/home/ada", "选择工作目录");
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, "/srv/project");
  EXPECT_EQ(r.Get("/host/state"),
            R"({"clipboard":null,"folderAsked":[{"initial":"/home","title":"打开"},)"
            R"({"initial":"/home/ada","title":"选择工作目录"}],"opened":[],"title":""})");
}

}  // namespace
}  // namespace quorvex::testhost
