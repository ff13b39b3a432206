#include "shell/browser_page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "json/decode.h"
#include "services/fake_shell.h"
#include "shell/page_client_testing.h"
#include "shell/toy_service_testing.h"
#include "testsupport/temp_dir.h"

namespace quorvex::shell {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;
using testing::Answer;
using testing::Client;
using testing::Toy;

constexpr Asset kPageTree[] = {
    {"assets/app.js", "console.log(1)"},
    {"index.html", "<!doctype html><html lang=\"zh-CN\"><title>t</title></html>"},
};

class BrowserPageTest : public ::testing::Test {
 protected:
  BrowserPageTest() {
    registry.Bind("Toy", "Echo", toy, &Toy::Echo);
    registry.Bind("Toy", "Block", toy, &Toy::Block);
    page = MakePage();
  }

  std::unique_ptr<BrowserPage> MakePage() {
    auto p =
        std::make_unique<BrowserPage>(registry, shell,
                                      BrowserPageOptions{.tree = kPageTree,
                                                         .settingsFile = dir / "settings.json",
                                                         .connected = [this] { ++connected; }});
    EXPECT_TRUE(p->Start());
    return p;
  }

  int Port() const { return std::stoi(page->Origin().substr(page->Origin().rfind(':') + 1)); }
  std::string Host() const { return page->Origin().substr(7); }

  // A request as the page's own fetch sends it, with `fields` in place of or beside its own.
  std::string Post(std::string_view path, std::string_view body, std::string fields = "") const {
    if (fields.find("Host:") == std::string::npos) fields += "Host: " + Host() + "\r\n";
    if (fields.find("Origin:") == std::string::npos) fields += "Origin: " + page->Origin() + "\r\n";
    return core::Sprintf("POST %s HTTP/1.1\r\n%sContent-Length: %d\r\n\r\n%s", path, fields,
                         body.size(), body);
  }

  Answer Ask(const std::string& request) {
    Client c(Port());
    c.Send(request);
    return c.ReadAll();
  }

  // The secret, exchanged for the code of a fresh address.
  std::string Secret() {
    const std::string address = page->NextAddress();
    const std::string code = address.substr(address.find("#code=") + 6);
    const Answer a = Ask(Post("/bridge/session", core::Sprintf("{\"code\":%q}", code)));
    EXPECT_EQ(a.status, 200) << a.body;
    return json::Decode(a.body).value_or(json::Value()).StringOr("secret");
  }

  static std::string Bearer(std::string_view secret) {
    return core::Sprintf("Authorization: Bearer %s\r\n", secret);
  }

  // Opens the page's stream with `secret`; returns it once the page's key has arrived.
  std::unique_ptr<Client> Connect(std::string_view secret, std::string* key) {
    auto c = std::make_unique<Client>(Port());
    c->Send(Post("/bridge/events", "", Bearer(secret)));
    EXPECT_TRUE(c->ReadUntil("\"type\":\"key\"")) << "no key on the stream";
    EXPECT_TRUE(c->ReadUntil("}\n\n"));
    for (const auto& m : c->Messages()) {
      if (m.StringOr("type") == "key") *key = m.StringOr("key");
    }
    return c;
  }

  testsupport::TempDir dir;
  services::Registry registry;
  services::FakeShell shell;
  Toy toy;
  std::atomic<int> connected = 0;
  std::unique_ptr<BrowserPage> page;
};

TEST_F(BrowserPageTest, ServesTheTreeUnderItsPolicyToItsOwnHostOnly) {
  const Answer a = Ask("GET /assets/app.js HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "console.log(1)");
  EXPECT_THAT(a.head, HasSubstr("Content-Type: text/javascript; charset=utf-8"));
  EXPECT_THAT(a.head, HasSubstr("Content-Security-Policy: default-src 'self'"));
  EXPECT_THAT(a.head, HasSubstr("X-Frame-Options: DENY"));
  EXPECT_EQ(
      Ask("GET / HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n").body,
      R"(<!doctype html><html data-kept-theme="system" lang="zh-CN"><title>t</title></html>)");
  // A site whose name points at 127.0.0.1 (DNS rebinding) sends its own name.
  EXPECT_EQ(
      Ask("GET / HTTP/1.1\r\nHost: evil.example:" + std::to_string(Port()) + "\r\n\r\n").status,
      403);
  EXPECT_TRUE(page->NextAddress().starts_with(page->Origin() + "/#code="));
}

TEST_F(BrowserPageTest, RefusesEveryBridgeRequestThatIsNotThePagesOwn) {
  const std::string secret = Secret();
  const std::string foreign = "Origin: http://evil.example\r\n";
  struct Case {
    std::string name;
    std::string request;
    int status;
  };
  const std::vector<Case> cases = {
      {"no secret", Post("/bridge/events", ""), 401},
      {"a wrong secret", Post("/bridge/events", "", Bearer(secret + "0")), 401},
      {"the secret without its scheme",
       Post("/bridge/events", "", "Authorization: " + secret + "\r\n"), 401},
      {"a message without the secret", Post("/bridge/message", R"({"type":"hello"})"), 401},
      {"a setting without the secret",
       Post("/bridge/setting", R"({"key":"quorvex-toolkit.theme","value":"dark"})"), 401},
      {"another origin", Post("/bridge/events", "", Bearer(secret) + foreign), 403},
      {"another origin's exchange", Post("/bridge/session", R"({"code":"x"})", foreign), 403},
      {"no origin",
       core::Sprintf("POST /bridge/events HTTP/1.1\r\nHost: %s\r\n%s\r\n", Host(), Bearer(secret)),
       403},
      {"two origins",
       Post("/bridge/events", "", Bearer(secret) + "Origin: " + page->Origin() + "\r\n" + foreign),
       403},
      {"another host",
       Post("/bridge/events", "",
            Bearer(secret) + "Host: localhost:" + std::to_string(Port()) + "\r\n"),
       403},
      {"a read of the stream",
       core::Sprintf("GET /bridge/events HTTP/1.1\r\nHost: %s\r\n%s\r\n", Host(), Bearer(secret)),
       405},
      {"a CORS preflight",
       core::Sprintf(
           "OPTIONS /bridge/message HTTP/1.1\r\nHost: %s\r\nOrigin: http://evil.example\r\n\r\n",
           Host()),
       405},
      {"a code never given", Post("/bridge/session", R"({"code":"00"})"), 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer a = Ask(c.request);
    EXPECT_EQ(a.status, c.status) << a.body;
    EXPECT_THAT(a.head, Not(HasSubstr("Access-Control-")));
  }
}

TEST_F(BrowserPageTest, ACodeIsExchangedOnceAndARacedExchangeEndsTheSecret) {
  const std::string address = page->NextAddress();
  const std::string code = address.substr(address.find("#code=") + 6);
  const std::string exchange = Post("/bridge/session", core::Sprintf("{\"code\":%q}", code));
  const Answer first = Ask(exchange);
  ASSERT_EQ(first.status, 200);
  EXPECT_THAT(first.head, HasSubstr("Cache-Control: no-store"));
  const std::string secret = json::Decode(first.body).value_or(json::Value()).StringOr("secret");
  ASSERT_EQ(secret.size(), 64u);
  std::string key;
  auto stream = Connect(secret, &key);

  // Whoever exchanged the code first, the page that comes second learns of it, and the secret
  // of the first is worth nothing from then on: its stream ends.
  EXPECT_EQ(Ask(exchange).body, R"({"error":"used"})");
  EXPECT_TRUE(stream->ReadUntil(R"(data: {"type":"replaced"})")) << "the page is told why";
  EXPECT_FALSE(stream->ReadUntil("never sent"));
  EXPECT_EQ(Ask(Post("/bridge/events", "", Bearer(secret))).status, 401);

  // A new address's code gives the new secret; the code of an address that was never opened is
  // void once a newer one is given.
  const std::string stale = page->NextAddress();
  EXPECT_EQ(Secret().size(), 64u);
  EXPECT_EQ(Ask(Post("/bridge/session",
                     core::Sprintf("{\"code\":%q}", stale.substr(stale.find("#code=") + 6))))
                .status,
            403);
}

// What an update waits for: the page that took its secret connects, and only its stream says
// that it runs.
TEST_F(BrowserPageTest, TellsOnceThatAPageConnected) {
  const std::string secret = Secret();
  EXPECT_EQ(connected, 0) << "a code exchanged is no page yet";
  EXPECT_EQ(Ask(Post("/bridge/events", "", Bearer(secret + "0"))).status, 401);
  EXPECT_EQ(connected, 0);
  std::string key;
  auto stream = Connect(secret, &key);
  EXPECT_EQ(connected, 1);
  stream->Close();
  auto again = Connect(secret, &key);
  EXPECT_EQ(connected, 1) << "a reload is the same page";
}

// More clients than the page has places, each sending its request a byte now and then (within
// the time a request may take), shut out neither a call nor a new stream of the page.
TEST_F(BrowserPageTest, SlowClientsDoNotShutThePageOut) {
  const std::string secret = Secret();
  std::vector<std::unique_ptr<Client>> slow;
  for (int i = 0; i < 70; ++i) {
    slow.push_back(std::make_unique<Client>(Port()));
    slow.back()->Send("POST /bridge/message HTTP/1.1\r\nHost: ");
  }
  std::string key;
  auto stream = Connect(secret, &key);
  const std::string call =
      core::Sprintf(R"({"type":"call","id":1,"key":%q,"name":%q,"args":["x"]})", key,
                    services::CallName("Toy", "Echo"));
  EXPECT_EQ(Ask(Post("/bridge/message", call, Bearer(secret))).status, 204);
  EXPECT_TRUE(stream->ReadUntil(R"("id":1)"));
}

TEST_F(BrowserPageTest, CallsAnswerAndEventsReachThePageOverItsStream) {
  const std::string secret = Secret();
  std::string key;
  auto stream = Connect(secret, &key);
  ASSERT_FALSE(key.empty());
  const std::string call =
      core::Sprintf(R"({"type":"call","id":7,"key":%q,"name":%q,"args":["你好"]})", key,
                    services::CallName("Toy", "Echo"));
  EXPECT_EQ(Ask(Post("/bridge/message", call, Bearer(secret))).status, 204);
  ASSERT_TRUE(stream->ReadUntil(R"("id":7)"));
  page->Emit("install", R"({"step":1})");
  ASSERT_TRUE(stream->ReadUntil(R"("name":"install")"));
  const auto messages = stream->Messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[1].StringOr("result"), "你好");
  EXPECT_EQ(messages[2].Find("data")->IntOr("step"), 1);

  // A message without the page's key is not the page's.
  const Answer keyless = Ask(
      Post("/bridge/message", R"({"type":"call","id":8,"name":"x","args":[]})", Bearer(secret)));
  EXPECT_EQ(keyless.status, 400);
}

TEST_F(BrowserPageTest, ASecondPageIsToldTheProgramIsOpenElsewhereUntilTheFirstGoes) {
  const std::string secret = Secret();
  std::string key;
  auto first = Connect(secret, &key);
  const std::string block = core::Sprintf(R"({"type":"call","id":1,"key":%q,"name":%q,"args":[]})",
                                          key, services::CallName("Toy", "Block"));
  ASSERT_EQ(Ask(Post("/bridge/message", block, Bearer(secret))).status, 204);
  ASSERT_TRUE(toy.SeesBlocked(1));

  // A second tab with the same secret (a duplicated tab keeps it) gets no stream and no key.
  const Answer second = Ask(Post("/bridge/events", "", Bearer(Secret())));
  EXPECT_EQ(second.status, 409);
  EXPECT_EQ(second.body, R"({"error":"elsewhere"})");

  // Once the first page goes, its running call ends, and the next page takes the stream with a
  // key of its own, under which the first page's key is refused.
  first->Close();
  std::string next;
  auto again = Connect(secret, &next);
  EXPECT_NE(next, key);
  EXPECT_EQ(Ask(Post("/bridge/message", block, Bearer(secret))).status, 400);
}

TEST_F(BrowserPageTest, KeepsThePagesThreeSettingsAcrossStarts) {
  const std::string secret = Secret();
  struct Case {
    std::string name, body;
    int status;
  };
  for (const Case& c : std::vector<Case>{
           {"theme", R"({"key":"quorvex-toolkit.theme","value":"dark"})", 204},
           {"locale", R"({"key":"quorvex-toolkit.locale","value":"en-US"})", 204},
           {"another key", R"({"key":"quorvex-toolkit.session","value":"x"})", 400},
           {"not text", R"({"key":"quorvex-toolkit.theme","value":1})", 400},
           {"too long",
            R"({"key":"quorvex-toolkit.locale","value":")" + std::string(300, 'a') + "\"}", 400},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Ask(Post("/bridge/setting", c.body, Bearer(secret))).status, c.status);
  }
  page.reset();
  page = MakePage();
  const Answer a = Ask(Post("/bridge/settings", "", Bearer(Secret())));
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.body,
            R"({"settings":{"quorvex-toolkit.locale":"en-US","quorvex-toolkit.theme":"dark"}})");
}

// The settings file is the program's own: a link at its name is replaced by the file, and
// nothing is made where the link leads.
TEST_F(BrowserPageTest, KeepsTheSettingsAtTheFilesOwnNameNeverThroughALink) {
  std::filesystem::create_symlink(dir / "elsewhere.json", dir / "settings.json");
  const std::string body = R"({"key":"quorvex-toolkit.theme","value":"dark"})";
  EXPECT_EQ(Ask(Post("/bridge/setting", body, Bearer(Secret()))).status, 204);
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere.json"));
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "settings.json"));
  EXPECT_EQ(testsupport::ReadFileOrDie(dir / "settings.json"),
            R"({"quorvex-toolkit.theme":"dark"})");
}

TEST_F(BrowserPageTest, ThePageNamesTheKeptThemeForItsFirstPaint) {
  const auto served = [&](std::string_view path) {
    return Ask(core::Sprintf("GET %s HTTP/1.1\r\nHost: %s\r\n\r\n", path, Host())).body;
  };
  struct Case {
    std::string name, value, named;
  };
  for (const Case& c : std::vector<Case>{
           {"dark", "dark", "dark"},
           {"light", "light", "light"},
           {"the system's", "system", "system"},
           {"a value of no theme", "Dark", "system"},
           // Stored text never reaches the markup.
           {"markup", R"("><script>alert(1)</script>)", "system"},
       }) {
    SCOPED_TRACE(c.name);
    const std::string secret = Secret();
    const std::string body =
        core::Sprintf(R"({"key":"quorvex-toolkit.theme","value":%q})", c.value);
    ASSERT_EQ(Ask(Post("/bridge/setting", body, Bearer(secret))).status, 204);
    const std::string root = core::Sprintf(R"(<html data-kept-theme="%s" lang="zh-CN">)", c.named);
    EXPECT_THAT(served("/"), HasSubstr(root));
    EXPECT_THAT(served("/index.html"), HasSubstr(root));
    EXPECT_THAT(served("/"), Not(HasSubstr("<script>")));
  }
  // A script is served as it is, and the choice outlasts the program.
  EXPECT_EQ(served("/assets/app.js"), kPageTree[0].data);
  ASSERT_EQ(Ask(Post("/bridge/setting", R"({"key":"quorvex-toolkit.theme","value":"dark"})",
                     Bearer(Secret())))
                .status,
            204);
  page.reset();
  page = MakePage();
  EXPECT_THAT(served("/"), HasSubstr(R"(<html data-kept-theme="dark" lang="zh-CN">)"));
}

}  // namespace
}  // namespace quorvex::shell
