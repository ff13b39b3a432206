/*
 * Exercises the behaviour RelayAdapter gives every client through Demo, the smallest subclass,
 * whose key path depends on the home folder and the client variable DEMO_DIR. The tests check that
 * Info, Secret and the ownership file all follow credentialFile. They also check that
 * stageOwnership calls its staging callback once and hands back a record that can be saved and
 * removed, and that the relay's model-naming helpers behave as expected. Each test builds a
 * testing::Machine on a temporary folder and passes its Deps to the adapter.
 */
#include "agents/relay_adapter.h"

#include <gtest/gtest.h>

#include "agents/manager_testing.h"
#include "core/path.h"
#include "testsupport/temp_dir.h"

namespace quorvex::agents {
namespace {

using namespace detail;

// The smallest client on the shared pattern: its key lives in "<home>/.demo/<DEMO_DIR>/key.json".
class Demo final : public RelayAdapter {
 public:
  // The id "demo" and the name "Demo" given here are the values the first test expects back in
  // Info.ID and Info.Name.
  explicit Demo(Deps deps) : RelayAdapter(std::move(deps), "demo", "Demo") {}
  // These overrides return empty or fixed values because the tests only reach the base class's own
  // methods.
  Detection Detect(const core::Context&) const override { return {}; }
  core::Result<ImportOutcome> StageImport(const Redirect&, const Import&) const override {
    return ImportOutcome{};
  }
  core::Status StageOfficial(const Redirect&, const Baselines&) const override {
    return core::Ok();
  }
  agents::Status Status() const override { return {.State = "none"}; }
  using RelayAdapter::clientEnv;
  using RelayAdapter::stageOwnership;

 protected:
  // A failing home() is passed back unchanged. DEMO_DIR becomes one path component as read,
  // untrimmed, so " spaced " keeps its spaces in the expected path.
  core::Result<std::filesystem::path> credentialFile() const override {
    auto home = this->home();
    if (!home) return home;
    return *home / ".demo" / core::PathFromUtf8(clientEnv("DEMO_DIR")) / "key.json";
  }
};

TEST(RelayAdapterTest, InfoSecretAndOwnershipFileFollowTheCredentialFile) {
  testsupport::TempDir tmp;
  testing::Machine m(tmp.path());
  m.env.Set("DEMO_DIR", " spaced ");
  Demo demo(m.Deps());
  EXPECT_EQ(demo.Info(), (agents::Info{.ID = "demo", .Name = "Demo", .RemoveProvider = true}));

  const auto key = m.folders.Home() / ".demo" / " spaced " / "key.json";
  // The test expects a path with a "." segment to match the credential file. The same folder
  // without the DEMO_DIR level must not match.
  EXPECT_TRUE(demo.Secret(key.parent_path() / "." / "key.json"));
  EXPECT_FALSE(demo.Secret(m.folders.Home() / ".demo" / "key.json"));
  auto owned = demo.managedSettingsPath();
  ASSERT_TRUE(owned.has_value());
  // The ownership file is expected to be the one providerOwnershipPath derives from the id "demo"
  // and the credential file.
  EXPECT_EQ(*owned, *providerOwnershipPath(m.Deps(), "demo", key));

  // A test root replaces the home folder and silences the client's variables.
  demo.Home = (tmp.path() / "root").string();
  // With a test root set, DEMO_DIR reads as "". The empty component then drops out, so the key
  // sits at root/.demo/key.json and the old key path no longer counts as secret.
  EXPECT_EQ(demo.clientEnv("DEMO_DIR"), "");
  EXPECT_TRUE(demo.Secret(tmp.path() / "root" / ".demo" / "key.json"));
  EXPECT_FALSE(demo.Secret(key));
}

// stageOwnership should call the callback once and start with an empty record. save writes the
// record to the path the callback returned, where loadJSONOwnership reads it back, and remove
// deletes that file.
TEST(RelayAdapterTest, StagesTheOwnershipFileOnceAndSavesOrRemovesTheCopy) {
  testsupport::TempDir tmp;
  testing::Machine m(tmp.path());
  Demo demo(m.Deps());
  int staged = 0;
  const auto copy = tmp.path() / "scratch.json";
  // The callback's return value is where the staged copy lives; the test ignores the path it is
  // given.
  auto owned = demo.stageOwnership([&](const std::filesystem::path&) {
    ++staged;
    return copy;
  });
  ASSERT_TRUE(owned.has_value()) << owned.error().Text();
  EXPECT_EQ(staged, 1);
  EXPECT_TRUE(owned->record.empty());
  owned->record["x"] = "h";
  ASSERT_TRUE(owned->save().has_value());
  auto loaded = loadJSONOwnership(copy);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->at("x"), "h");
  ASSERT_TRUE(owned->remove().has_value());
  EXPECT_FALSE(std::filesystem::exists(copy));
}

// By these cases, only ids beginning "gpt-5" in any case use Responses and only ids beginning
// "claude" use Messages. "gpt5" and "my-claude-x" fall through to Chat Completions.
TEST(RelayAdapterTest, NamesModelsTheRelayWay) {
  struct Case {
    std::string id;
    RelayAPI want;
  };
  for (const Case& c : std::vector<Case>{{"gpt-5", RelayAPI::kResponses},
                                         {"GPT-5", RelayAPI::kResponses},
                                         {"Claude-Sonnet-4", RelayAPI::kMessages},
                                         {"deepseek-chat", RelayAPI::kChatCompletions},
                                         {"gpt5", RelayAPI::kChatCompletions},
                                         {"my-claude-x", RelayAPI::kChatCompletions}}) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(relayAPIOf(c.id), c.want);
  }
  // Model references gain a "quorvex/" prefix and the relay base gains "/v1". A model's display
  // name falls back to its id, and its inputs add "image" only when the image flag is set.
  EXPECT_EQ(relayModelRef("a/b"), "quorvex/a/b");
  EXPECT_EQ(relayV1("http://127.0.0.1:9"), "http://127.0.0.1:9/v1");
  EXPECT_EQ(modelDisplayName({.id = "m"}), "m");
  EXPECT_EQ(modelDisplayName({.id = "m", .name = "M"}), "M");
  EXPECT_EQ(modelInputs({.id = "m", .image = true}), (json::Array{"text", "image"}));
  EXPECT_EQ(modelInputs({.id = "m"}), (json::Array{"text"}));
}

}  // namespace
}  // namespace quorvex::agents
