/*
 * Tests the gateway client against a fake relay. It covers how Check tells key refusals from other
 * failures and which headers it sends, and how ErrorMessage and MediaModel behave. It checks how
 * Fetch merges the plain and Codex lists or falls back, that a failed plain list does not wait for
 * the Codex answer, and how the Claude desktop list is read. Each fixture owns one relay and one
 * transport, and every client from MakeClient sends through that transport.
 */
#include "catalog/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "testsupport/fake_relay.h"

namespace quorvex::catalog {
namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;
using Relay = testsupport::FakeRelay;

Relay::Reply Json(std::string body, int status = 200) {
  return Relay::Reply{.status = status, .body = std::move(body)};
}

// Builds an expected Model whose defaults match what the plain list yields: no name, window 0 and
// no image.
Model M(std::string id, std::string name = "", std::int64_t window = 0, bool image = false) {
  return Model{std::move(id), std::move(name), window, image};
}

class CatalogTest : public ::testing::Test {
 protected:
  Client MakeClient(std::string ua = "Quorvex-Toolkit/0.1.10") {
    // The trailing "//" checks that Get strips slashes from the origin; the default user agent is
    // asserted in the Check test.
    return Client{.api = relay.Origin() + "//", .http = netx::HttpClient(transport), .ua = ua};
  }

  // The plain list at "/v1/models" and the Codex list at the same path with a client version.
  void Serve(Relay::Reply plain, Relay::Reply codex) {
    relay.Handle("GET", "/v1/models", [plain, codex](const Relay::Request& r) {
      // The Codex request is the one whose query carries client_version.
      return r.query.starts_with("client_version=") ? codex : plain;
    });
  }

  Relay relay;
  netx::StandardTransport transport;  // its pooled connections close before the relay stops
};

TEST_F(CatalogTest, CheckSendsTheKeyAndTellsTheGatewaysRefusalsApart) {
  struct Case {
    const char* name;
    Relay::Reply reply;
    int rejected;  // the status of ErrKeyRejected, or 0 for another error
    std::string text;
  };
  // The two leading spaces are trimmed, so the expected text starts at offset 2 and keeps 200
  // bytes.
  const std::string page = "  <html>" + std::string(300, 'x') + "</html>\n";
  // "other shape" has a string "error", so the raw body is the message. 204 is neither 200 nor
  // 4xx, so it yields a generic gateway error with an empty message.
  const Case cases[] = {
      {"error object", Json(R"({"error":{"message":"bad key"},"message":"outer"})", 401), 401,
       "key rejected (401): bad key"},
      {"message only", Json(R"({"message":"over quota"})", 429), 429,
       "key rejected (429): over quota"},
      {"other shape", Json(R"({"error":"nope"})", 403), 403,
       R"(key rejected (403): {"error":"nope"})"},
      {"long page", Json(page, 500), 0, "gateway 500: " + page.substr(2, 200)},
      {"no content", Json("", 204), 0, "gateway 204: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    relay.Handle("GET", "/v1/models", [&](const Relay::Request&) { return c.reply; });
    auto status = MakeClient().Check(core::Context::Background(), "sk-test");
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().Text(), c.text);
    const ErrKeyRejected* rejected = status.error().As<ErrKeyRejected>();
    // Only 4xx answers carry ErrKeyRejected; the other cases expect status 0.
    EXPECT_EQ(rejected ? rejected->status : 0, c.rejected);
  }

  relay.Handle("GET", "/v1/models", [](const Relay::Request&) { return Json(R"({"data":[]})"); });
  EXPECT_TRUE(MakeClient().Check(core::Context::Background(), "sk-test"));
  // The last request recorded is the successful Check just made.
  const auto sent = relay.Requests().back();
  EXPECT_EQ(sent.target, "/v1/models");
  EXPECT_EQ(sent.Header("Authorization"), "Bearer sk-test");
  EXPECT_EQ(sent.Header("Accept"), "application/json");
  EXPECT_EQ(sent.Header("User-Agent"), "Quorvex-Toolkit/0.1.10");

  relay.Handle("GET", "/v1/models", [](const Relay::Request&) { return Json("<html>"); });
  // A 200 body that is not JSON fails in Get before any list is read.
  EXPECT_FALSE(MakeClient().Check(core::Context::Background(), "sk-test")) << "undecodable list";
}

TEST(CatalogErrorMessage, CutsATextBodyAtTwoHundredBytes) {
  std::string body = " \n";
  // Each character is three bytes, so the 300 bytes are cut to 66 whole characters plus two bytes
  // of the next one.
  for (int i = 0; i < 100; ++i) body += "模";  // three bytes each
  EXPECT_EQ(ErrorMessage(body), body.substr(2, 200));
  const std::string longMessage(300, 'm');
  EXPECT_EQ(ErrorMessage(R"({"message":")" + longMessage + "\"}"), longMessage)
      << "a message from JSON is not cut";
}

TEST(CatalogMediaModel, FiltersModelsThatDoNotChat) {
  // Mixed case shows that the match ignores case.
  for (const char* id :
       {"gpt-image-1", "Grok-Imagine", "VIDEO-x", "dall-e-3", "sora-2", "veo-3", "imagen-4",
        "gpt-4o-mini-tts", "whisper-1", "text-Embedding-3", "gpt-4o-transcribe"}) {
    EXPECT_TRUE(MediaModel(id)) << id;
  }
  for (const char* id : {"gpt-5", "claude-sonnet-4", "deepseek-v3", ""}) {
    EXPECT_FALSE(MediaModel(id)) << id;
  }
}

// After filtering, plainModels keeps both gpt-5 entries and claude-sonnet-4. The image, embedding
// and whisper ids are media, and the empty id is dropped. The names map ends with "GPT-5" for
// gpt-5, taken from the later entry.
constexpr std::string_view kPlain = R"j({"object":"list","data":[
      {"id":"gpt-5","display_name":"GPT-5 (old)"},
      {"id":"gpt-image-1","display_name":"Image"},
      {"id":"Text-EMBEDDING-3","display_name":"Embed"},
      {"id":"whisper-1"},
      {"id":"","display_name":"nameless"},
      {"id":"gpt-5","display_name":"GPT-5","supports_1m":true},
      {"id":"claude-sonnet-4","display_name":"Sonnet"}]})j";

TEST_F(CatalogTest, TheCodexListMakesTheModelsWhenItHasAny) {
  // gpt-5 has an empty display name, so it takes "GPT-5" from the plain list. "Image" is not the
  // lowercase modality, so gpt-image-1 takes no images. Codex models are not media-filtered, and
  // codex-only has no plain name.
  const std::string codex =
      R"({"models":[{"slug":"gpt-5","display_name":"","context_window":400000,)"
      R"("input_modalities":["text","image"],"extra":{"kept":true}},)"
      R"({"slug":"gpt-image-1","display_name":"Image model","input_modalities":["Image"]},)"
      R"({"slug":"codex-only"}],"etag":"x"})";
  Serve(Json(std::string(kPlain)), Json(codex));

  Fetched got = MakeClient().Fetch(core::Context::Background(), "sk-test", "1.2 beta");
  ASSERT_TRUE(got.status) << got.status.error().Text();
  EXPECT_THAT(got.catalog.plainModels, ElementsAre(M("gpt-5", "GPT-5 (old)"), M("gpt-5", "GPT-5"),
                                                   M("claude-sonnet-4", "Sonnet")));
  EXPECT_THAT(got.catalog.models, ElementsAre(M("gpt-5", "GPT-5", 400000, true),
                                              M("gpt-image-1", "Image model"), M("codex-only")));
  EXPECT_FALSE(got.catalog.codexUnavailable);
  // The raw body, extra members and "etag" included, is kept byte for byte.
  EXPECT_EQ(got.catalog.codex, codex);
  std::vector<std::string> targets;
  for (const auto& r : relay.Requests()) targets.push_back(r.target);
  // Sorted because the two requests run concurrently and may arrive in either order.
  std::sort(targets.begin(), targets.end());
  EXPECT_THAT(targets, ElementsAre("/v1/models", "/v1/models?client_version=1.2+beta"));

  // An empty version makes Fetch ask with the default 0.200.0.
  MakeClient().Fetch(core::Context::Background(), "sk-test", "");
  bool askedDefault = false;
  for (const auto& r : relay.Requests()) askedDefault |= r.query == "client_version=0.200.0";
  EXPECT_TRUE(askedDefault);
}

TEST_F(CatalogTest, AnUnusableCodexListFallsBackToThePlainModels) {
  struct Case {
    const char* name;
    Relay::Reply codex;
    bool unavailable;
  };
  // "no models" has only "data", so "models" is missing, and the strict reader refuses "a null
  // modality". Only "empty models" is available, and it still falls back.
  const Case cases[] = {
      {"failed", Json(R"({"message":"down"})", 503), true},
      {"refused", Json(R"({"message":"no"})", 401), true},
      {"not JSON", Json("<html>"), true},
      {"no models", Json(R"({"data":[]})"), true},
      {"null models", Json(R"({"models":null})"), true},
      {"wrong shape", Json(R"({"models":[{"slug":1}]})"), true},
      {"modalities not a list", Json(R"({"models":[{"slug":"a","input_modalities":"image"}]})"),
       true},
      {"a null modality", Json(R"({"models":[{"slug":"a","input_modalities":[null]}]})"), true},
      {"empty models", Json(R"({"models":[]})"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Serve(Json(std::string(kPlain)), c.codex);
    Fetched got = MakeClient().Fetch(core::Context::Background(), "sk-test", "");
    ASSERT_TRUE(got.status) << got.status.error().Text();
    EXPECT_EQ(got.catalog.codexUnavailable, c.unavailable);
    EXPECT_EQ(got.catalog.models, got.catalog.plainModels);
    // codex stays empty whenever the plain models are used.
    EXPECT_EQ(got.catalog.codex, "");
  }
}

TEST_F(CatalogTest, FetchFailuresAndTheCatalogWithoutChatModels) {
  struct Case {
    const char* name;
    Relay::Reply plain;
    Relay::Reply codex;
    std::string text;
    bool withCatalog;
  };
  // The first three fail on the plain list, and a slug-less Codex entry fails Fetch even though
  // the plain list is fine. Only "nothing to chat with" keeps its catalog: the failed Codex answer
  // sets codexUnavailable, and dall-e-3 is filtered as media.
  const Case cases[] = {
      {"plain refused", Json(R"({"message":"bad key"})", 401), Json(R"({"models":[]})"),
       "key rejected (401): bad key", false},
      {"plain without data", Json(R"({"object":"list"})"), Json(R"({"models":[]})"),
       "模型清单格式无效", false},
      {"plain data null", Json(R"({"data":null})"), Json(R"({"models":[]})"), "模型清单格式无效",
       false},
      {"codex entry without slug", Json(std::string(kPlain)),
       Json(R"({"models":[{"slug":"a"},{"display_name":"b"}]})"), "Codex 模型清单格式无效", false},
      {"nothing to chat with", Json(R"({"data":[{"id":"dall-e-3"}]})"), Json("", 500),
       "no chat model", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Serve(c.plain, c.codex);
    Fetched got = MakeClient().Fetch(core::Context::Background(), "sk-test", "");
    ASSERT_FALSE(got.status);
    EXPECT_EQ(got.status.error().Text(), c.text);
    EXPECT_EQ(got.catalog.codexUnavailable, c.withCatalog);
    // models is empty in every case, whether no catalog came back or it had nothing to chat with.
    EXPECT_TRUE(got.catalog.models.empty());
  }
}

TEST_F(CatalogTest, AFailedPlainListAbandonsTheCodexRequest) {
  // Shared with the relay's handlers, which may still run after the test body returns.
  struct Gate {
    std::promise<void> codexAsked;
    std::shared_future<void> asked = codexAsked.get_future().share();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> codexAnswered = false;
  };
  // Held by shared_ptr so the handler still has its gate if it runs after the test returns.
  auto gate = std::make_shared<Gate>();
  relay.Handle("GET", "/v1/models", [gate](const Relay::Request& r) {
    // Only the Codex request carries a query.
    if (!r.query.empty()) {
      gate->codexAsked.set_value();
      // A bounded wait, so the handler ends even if release is never set.
      gate->released.wait_for(30s);
      gate->codexAnswered = true;
      return Json(R"({"models":[{"slug":"late"}]})");
    }
    gate->asked.wait();  // answered only once the Codex request is under way
    return Json(R"({"message":"bad key"})", 401);
  });
  Fetched got = MakeClient().Fetch(core::Context::Background(), "sk-test", "");
  // Read before the handler is released; Fetch has already returned, so false shows it did not
  // wait for the Codex answer.
  const bool waited = gate->codexAnswered;
  // Lets the still-waiting Codex handler finish.
  gate->release.set_value();
  EXPECT_FALSE(waited) << "Fetch waited for the Codex answer";
  // The plain list's 401 is the error Fetch reports.
  EXPECT_TRUE(got.status.error().As<ErrKeyRejected>());
}

TEST_F(CatalogTest, TheClaudeDesktopListNamesModelsByTheirDisplayName) {
  relay.Handle("GET", "/api/claude-desktop/v1/models", [](const Relay::Request&) {
    return Json(R"({"data":[
      {"id":"a","display_name":"claude-opus-4 · Quorvex","supports_1m":true},
      {"id":"b","display_name":"claude-haiku"},
      {"id":"c","display_name":" · Quorvex"}]})");
  });
  // An empty user agent means no User-Agent header is sent.
  auto got = MakeClient("").FetchClaudeDesktop(core::Context::Background(), "sk-test");
  ASSERT_TRUE(got) << got.error().Text();
  // A name without the suffix is kept as it is, and the suffix-only name yields an empty id.
  EXPECT_THAT(got->models,
              ElementsAre(M("claude-opus-4", "", 1'000'000), M("claude-haiku"), M("")));
  EXPECT_TRUE(got->plainModels.empty());
  EXPECT_FALSE(relay.Requests().back().HasHeader("User-Agent")) << "no user agent when empty";

  struct Case {
    const char* name;
    std::string body;
    bool ok;
  };
  // An empty list succeeds with no models, since this path never returns ErrNoChatModel; a missing
  // "data" or an entry lacking an id or display name fails.
  const Case cases[] = {
      {"empty list", R"({"data":[]})", true},
      {"no data", R"({})", false},
      {"empty display name", R"({"data":[{"id":"a","display_name":""}]})", false},
      {"empty id", R"({"data":[{"id":"","display_name":"x"}]})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    relay.Handle("GET", "/api/claude-desktop/v1/models",
                 [&](const Relay::Request&) { return Json(c.body); });
    auto result = MakeClient().FetchClaudeDesktop(core::Context::Background(), "sk-test");
    EXPECT_EQ(bool(result), c.ok);
    if (!c.ok) {
      EXPECT_EQ(result.error().Text(), "Claude 桌面版模型清单格式无效");
    }
  }
}

}  // namespace
}  // namespace quorvex::catalog
