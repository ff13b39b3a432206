#include "shell/bridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "json/decode.h"
#include "json/encode.h"
#include "services/fake_shell.h"
#include "shell/toy_service_testing.h"

namespace quorvex::shell {
namespace {

using testing::Toy;

using namespace std::chrono_literals;

class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() {
    registry.Bind("Toy", "Echo", toy, &Toy::Echo);
    registry.Bind("Toy", "Block", toy, &Toy::Block);
    bridge = std::make_unique<Bridge>(registry, shell, [this] {
      std::lock_guard lock(mu);
      ++wakes;
      cv.notify_all();
    });
    Key();
  }

  // A message of the page, carrying the page's key when it is a JSON object.
  core::Status Send(std::string_view message, std::string_view from = "quorvex://app/") {
    std::string keyed(message);
    if (keyed.starts_with("{\"")) keyed.insert(1, "\"key\":" + json::Quote(Key()) + ",");
    return bridge->Receive(from, keyed);
  }
  // The page's key, as the bridge gives it to the top frame.
  std::string Key() {
    if (!key.empty()) return key;
    EXPECT_TRUE(bridge->Receive("quorvex://app/", R"({"type":"hello"})"));
    const auto answer = Take(1);
    auto decoded = json::Decode(answer.at(0));
    EXPECT_TRUE(decoded && decoded->StringOr("type") == "key") << answer.at(0);
    key = decoded ? decoded->StringOr("key") : "";
    return key;
  }
  // A new page, once the old one's `calls` have all been cancelled and returned.
  void NewPageAfter(int calls) {
    bridge->Reset();
    key.clear();
    std::unique_lock lock(toy.mu);
    toy.cv.wait(lock, [&] { return toy.returned == calls; });
  }
  // The next `n` messages for the page, waiting for them as the user interface thread would.
  std::vector<std::string> Take(std::size_t n) {
    std::vector<std::string> got;
    std::unique_lock lock(mu);
    while (got.size() < n) {
      lock.unlock();
      for (auto& m : bridge->Drain()) got.push_back(std::move(m));
      lock.lock();
      if (got.size() < n) cv.wait_for(lock, 100ms);
    }
    return got;
  }

  Toy toy;
  services::Registry registry;
  services::FakeShell shell;
  std::mutex mu;
  std::condition_variable cv;
  int wakes = 0;
  std::unique_ptr<Bridge> bridge;
  std::string key;
};

const std::string kEcho = "quorvex/toolkit/services.Toy.Echo";
const std::string kBlock = "quorvex/toolkit/services.Toy.Block";

TEST_F(BridgeTest, CallsAnswerThroughTheRegistry) {
  ASSERT_TRUE(Send(R"({"type":"call","id":1,"name":")" + kEcho + R"(","args":["<b>&"]})"));
  EXPECT_THAT(Take(1),
              ::testing::ElementsAre(R"({"type":"result","id":1,"result":"\u003cb\u003e\u0026"})"));
  ASSERT_TRUE(Send(R"({"type":"call","id":2,"name":")" + kEcho + R"(","args":[]})"));
  ASSERT_TRUE(
      Send(R"({"type":"call","id":3,"name":"quorvex/toolkit/services.Toy.Nope","args":[]})"));
  auto answers = Take(2);
  std::sort(answers.begin(), answers.end());
  EXPECT_THAT(
      answers,
      ::testing::ElementsAre(
          R"({"type":"error","id":2,"error":"quorvex/toolkit/services.Toy.Echo: takes 1 arguments, got 0"})",
          R"({"type":"error","id":3,"error":"unknown method \"quorvex/toolkit/services.Toy.Nope\""})"));
}

TEST_F(BridgeTest, RefusesMalformedMessagesAndOtherSenders) {
  struct Case {
    std::string name, message, from, error;
    bool answered;
  };
  const std::vector<Case> cases = {
      {"not JSON", "{", "quorvex://app/", "bridge: malformed message", false},
      {"not an object", "[1]", "quorvex://app/", "bridge: malformed message", false},
      {"no id", R"({"type":"call"})", "quorvex://app/", "bridge: message without an id", false},
      {"text id", R"({"type":"call","id":"1"})", "quorvex://app/", "bridge: message without an id",
       false},
      {"call without args", R"({"type":"call","id":7,"name":"x"})", "quorvex://app/",
       "bridge: malformed call", true},
      {"unknown type", R"({"type":"eval","id":8,"text":"1"})", "quorvex://app/",
       "bridge: unknown message \"eval\"", true},
      {"other origin", R"({"type":"title","id":9,"text":"x"})", "https://evil.example/",
       "bridge: message from \"https://evil.example/\" refused", false},
      {"lookalike host", R"({"type":"title","id":9,"text":"x"})", "quorvex://app.evil/",
       "bridge: message from \"quorvex://app.evil/\" refused", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = Send(c.message, c.from);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Text(), c.error);
    const auto out = bridge->Drain();
    EXPECT_EQ(out.size(), c.answered ? 1u : 0u);
  }
  EXPECT_EQ(shell.Title(), "");
}

// A frame inside the page can post to the handler too, but only the top frame gets the page's
// key: a message without it, or with the key of a page before, is refused unanswered.
TEST_F(BridgeTest, OnlyMessagesWithThePagesKeyAreTaken) {
  const std::string title = R"({"type":"title","id":3,"text":"framed"})";
  const std::string oldKey = Key();
  for (const std::string& message :
       {title, std::string(R"({"key":"0123","type":"title","id":3,"text":"framed"})")}) {
    SCOPED_TRACE(message);
    auto got = bridge->Receive("quorvex://app/", message);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Text(), "bridge: message without the page's key refused");
    EXPECT_TRUE(bridge->Drain().empty());
  }
  bridge->Reset();
  auto stale = bridge->Receive("quorvex://app/", R"({"key":)" + json::Quote(oldKey) +
                                                     R"(,"type":"title","id":3,"text":"x"})");
  EXPECT_FALSE(stale) << "the key of the page before";
  EXPECT_EQ(shell.Title(), "");
  key.clear();
  EXPECT_NE(Key(), oldKey);
  ASSERT_TRUE(Send(title));
  EXPECT_EQ(shell.Title(), "framed");
}

TEST_F(BridgeTest, CancelEndsTheCallsContext) {
  ASSERT_TRUE(Send(R"({"type":"call","id":5,"name":")" + kBlock + R"(","args":[]})"));
  toy.WaitBlocked(1);
  ASSERT_TRUE(Send(R"({"type":"cancel","id":5})"));
  EXPECT_THAT(Take(1),
              ::testing::ElementsAre(R"({"type":"error","id":5,"error":"context canceled"})"));
}

TEST_F(BridgeTest, ANewPageCancelsTheOldPagesCallsAndDropsTheirAnswers) {
  ASSERT_TRUE(Send(R"({"type":"call","id":1,"name":")" + kBlock + R"(","args":[]})"));
  ASSERT_TRUE(Send(R"({"type":"call","id":2,"name":")" + kBlock + R"(","args":[]})"));
  toy.WaitBlocked(2);
  bridge->Emit("install", R"({"step":0})");
  bridge->Reset();
  EXPECT_TRUE(bridge->Drain().empty());
  key.clear();  // the new page has a key of its own
  // The new page's ids start again at 1 and are answered.
  ASSERT_TRUE(Send(R"({"type":"call","id":1,"name":")" + kEcho + R"(","args":["new"]})"));
  EXPECT_THAT(Take(1), ::testing::ElementsAre(R"({"type":"result","id":1,"result":"new"})"));
  bridge.reset();  // waits for the cancelled calls to return
}

std::string BlockCall(int id) {
  return core::Sprintf(R"({"type":"call","id":%d,"name":"%s","args":[]})", id, kBlock);
}

// Workers are kept for later calls; a call that waits must still never hold up one made after
// it, whether or not spare workers were waiting when both came.
TEST_F(BridgeTest, EveryRunningCallHasAThreadOfItsOwn) {
  // Four calls at once leave four workers waiting for more once they are cancelled.
  for (int id = 1; id <= 4; ++id) ASSERT_TRUE(Send(BlockCall(id)));
  toy.WaitBlocked(4);
  NewPageAfter(4);
  for (int id = 10; id < 20; ++id) ASSERT_TRUE(Send(BlockCall(id)));
  EXPECT_TRUE(toy.SeesBlocked(14));
  bridge.reset();  // cancels the ten and waits for them
}

// The program ends right after its page goes: no thread of the bridge may still be on its way
// out then. The bridge's own state, which its workers hold, goes with the last of them.
TEST_F(BridgeTest, NoWorkerOutlivesTheBridge) {
  auto held = std::make_shared<int>();
  const std::weak_ptr<int> watched = held;
  bridge = std::make_unique<Bridge>(registry, shell, [this, held = std::move(held)] {
    std::lock_guard lock(mu);
    ++wakes;
    cv.notify_all();
  });
  key.clear();
  // Six calls at once: once they are cancelled, four workers wait for more and two retire.
  for (int id = 1; id <= 6; ++id) ASSERT_TRUE(Send(BlockCall(id)));
  toy.WaitBlocked(6);
  NewPageAfter(6);
  ASSERT_TRUE(Send(R"({"type":"call","id":1,"name":")" + kEcho + R"(","args":["last"]})"));
  EXPECT_THAT(Take(1), ::testing::ElementsAre(R"({"type":"result","id":1,"result":"last"})"));
  bridge.reset();
  EXPECT_TRUE(watched.expired()) << "a worker still held the bridge after it went";
}

TEST_F(BridgeTest, EventsAndAnswersShareOneOrderedStream) {
  bridge->Emit("install", R"({"step":1,"kind":"start","text":"a"})");
  ASSERT_TRUE(Send(R"({"type":"title","id":4,"text":"Quorvex 工具箱 0.1.10"})"));
  ASSERT_TRUE(Send(R"({"type":"clipboard","id":6,"text":"UID 12345678"})"));
  shell.FailClipboard(core::Error("no clipboard"));
  ASSERT_TRUE(Send(R"({"type":"clipboard","id":7,"text":"x"})"));
  bridge->Emit("uninstall", "");
  EXPECT_THAT(
      Take(5),
      ::testing::ElementsAre(
          R"({"type":"event","name":"install","data":{"step":1,"kind":"start","text":"a"}})",
          R"({"type":"result","id":4,"result":null})", R"({"type":"result","id":6,"result":null})",
          R"({"type":"error","id":7,"error":"no clipboard"})",
          R"({"type":"event","name":"uninstall","data":null})"));
  EXPECT_EQ(shell.Title(), "Quorvex 工具箱 0.1.10");
  EXPECT_EQ(shell.Clipboard(), "UID 12345678");
}

// A web view that serves the tree under the web origin (WebView2) hears only that origin's
// documents, our own scheme's no more than any other.
TEST(BridgeOrigin, ABridgeForTheWebOriginHearsOnlyIt) {
  services::Registry registry;
  services::FakeShell shell;
  Bridge bridge(
      registry, shell, [] {}, core::SystemRandom(), kWebOrigin);
  const std::string hello = R"({"type":"hello"})";
  for (const std::string& from : {std::string("quorvex://app/"), std::string(kWebOrigin) + ".evil/",
                                  std::string("https://example.com/")}) {
    SCOPED_TRACE(from);
    EXPECT_FALSE(bridge.Receive(from, hello));
    EXPECT_TRUE(bridge.Drain().empty());
  }
  EXPECT_TRUE(bridge.Receive(std::string(kWebOrigin) + "/", hello));
  ASSERT_EQ(bridge.Drain().size(), 1u);
}

TEST(BridgeScript, OffersTheFourFacilitiesAndPostsOnlyThroughItsHandler) {
  const std::string script(kBridgeScript);
  for (const char* part :
       {"call:", "on(name, callback)", "clipboard:", "setTitle:", "messageHandlers.quorvex",
        "Object.freeze", "__quorvexReceive", "\"hello\"", "{ key }"}) {
    EXPECT_NE(script.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(script.find("eval("), std::string::npos);
}

}  // namespace
}  // namespace quorvex::shell
