#include "envvars/envvars.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backup/memory_keys.h"
#include "core/path.h"
#include "json/encode.h"
#include "platform/fake/environment.h"
#include "platform/fake/registry.h"
#include "platform/host.h"
#include "testsupport/temp_dir.h"

namespace quorvex::envvars {
namespace {

using platform::RegistryRoot;
using platform::RegistryValue;
using platform::RegistryView;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr const char* kEnv = "Environment";

TEST(MaskTest, ShowsSecretsByTheirLastFourCharacters) {
  struct Case {
    const char* name;
    std::string var;
    std::string value;
    std::string shown;
  };
  const std::string key40 = "abcdefghijklmnopqrstuvwxyz0123456789WXYZ";
  const std::vector<Case> cases = {
      {"long key", "ANTHROPIC_API_KEY", key40, "****WXYZ"},
      {"four-byte key", "ANTHROPIC_API_KEY", "abcd", "****"},
      {"sk- value under any name", "OPENAI_ORG", "sk-abcdefgh", "****efgh"},
      {"folder in clear", "CODEX_HOME", "/home/u/.codex", "/home/u/.codex"},
      {"base address in clear", "OPENAI_BASE_URL", "https://api.example/v1",
       "https://api.example/v1"},
      {"auth token", "ANTHROPIC_AUTH_TOKEN", "abcdefgh", "****efgh"},
      {"password", "CODEX_PASSWORD", "hunter22", "****er22"},
      {"credential", "CODEX_CREDENTIALS", "c-123456", "****3456"},
      {"custom headers", "ANTHROPIC_CUSTOM_HEADERS", "x-a: 1234567", "****4567"},
      {"bearer value", "OPENAI_EXTRA", "Authorization: Bearer abcdef", "****cdef"},
      {"user info in an address", "OPENAI_BASE_URL", "https://me:pw@proxy.example/v1", "****e/v1"},
      {"an @ in the path only", "OPENAI_BASE_URL", "https://proxy.example/@v1",
       "https://proxy.example/@v1"},
      {"multi-byte tail", "CODEX_TOKEN", "abc密钥值很长", "****钥值很长"},
      {"four multi-byte characters", "CODEX_TOKEN", "密钥值长", "****"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detail::Mask(c.var, c.value), c.shown);
  }
}

class VariablesTest : public ::testing::Test {
 protected:
  void Set(const std::string& name, RegistryValue value) {
    registry_.SetValue(RegistryRoot::CurrentUser, RegistryView::Bits64, kEnv, name,
                       std::move(value));
  }
  bool Has(const std::string& name) const {
    return registry_.HasValue(RegistryRoot::CurrentUser, RegistryView::Bits64, kEnv, name);
  }
  std::vector<std::string> Names(const std::vector<Var>& vars) {
    std::vector<std::string> names;
    for (const Var& v : vars) names.push_back(v.Name);
    return names;
  }

  platform::fake::FakeRegistry registry_;
  int announced_ = 0;
  std::unique_ptr<UserEnvironment> store_ =
      RegistryEnvironment(registry_, [this] { ++announced_; });
  testsupport::TempDir dir_;
  backup::MemoryKeys keys_;
  backup::Store backups_{dir_.path(), keys_};
  Variables vars_{*store_, backups_};
};

TEST_F(VariablesTest, ListsTheClientsStringVariablesInRegistryOrder) {
  Set("PATH", RegistryValue::ExpandString("%USERPROFILE%\\bin"));
  Set("OPENAI_BASE_URL", RegistryValue::String("https://api.example/v1"));
  Set("anthropic_base_url", RegistryValue::String("https://lower.example"));
  Set("ANTHROPIC_API_KEY", RegistryValue::String("sk-ant-0123456789"));
  Set("CLAUDE_CONFIG_DIR_EXTRA", RegistryValue::ExpandString("%APPDATA%\\claude"));
  Set("CLAUDE_CODE_MAX", RegistryValue::DWord(3));
  Set("CODEX_HOME", RegistryValue::String("C:\\codex"));

  const std::vector<Var> claude = vars_.Conflicts("claude-code");
  EXPECT_THAT(Names(claude), ElementsAre("ANTHROPIC_API_KEY", "CLAUDE_CONFIG_DIR_EXTRA"));
  EXPECT_EQ(claude[0].Masked, "****6789");
  EXPECT_EQ(claude[1].Value, "%APPDATA%\\claude");
  EXPECT_EQ(claude[1].Where, "HKCU\\Environment");
  EXPECT_EQ(claude[1].Line, 0);

  const std::vector<Var> codex = vars_.Conflicts("codex");
  EXPECT_THAT(Names(codex), ElementsAre("OPENAI_BASE_URL", "CODEX_HOME"));
  EXPECT_EQ(codex[0].Masked, "https://api.example/v1");
  EXPECT_TRUE(vars_.Conflicts("opencode").empty());

  auto encoded = json::Encode(ToJSON(claude[0]));
  ASSERT_TRUE(encoded);
  EXPECT_EQ(
      *encoded,
      R"({"line":0,"name":"ANTHROPIC_API_KEY","value":"****6789","where":"HKCU\\Environment"})");
}

TEST_F(VariablesTest, UnreadableKeyListsNothing) {
  Set("OPENAI_API_KEY", RegistryValue::String("sk-1"));
  registry_.FailOpen(RegistryRoot::CurrentUser, kEnv, platform::RegistryAccess::QueryValues,
                     core::Error("access denied"));
  EXPECT_TRUE(vars_.Conflicts("codex").empty());
}

TEST_F(VariablesTest, RemoveBacksUpFirstAndTheBackupPutsThemBack) {
  Set("OPENAI_API_KEY", RegistryValue::String("sk-live-123456"));
  Set("CODEX_HOME", RegistryValue::String("C:\\codex"));
  const std::vector<Var> found = vars_.Conflicts("codex");
  ASSERT_EQ(found.size(), 2u);

  ASSERT_TRUE(vars_.Remove("codex", found));
  EXPECT_FALSE(Has("OPENAI_API_KEY"));
  EXPECT_FALSE(Has("CODEX_HOME"));
  EXPECT_EQ(announced_, 1);

  auto entries = backups_.List("codex");
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].Reason, "env");
  ASSERT_TRUE(vars_.Restore("codex", (*entries)[0].ID));
  const std::vector<Var> back = vars_.Conflicts("codex");
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].Value, "sk-live-123456");
  EXPECT_EQ(back[1].Value, "C:\\codex");
}

// A value comes back as the kind of string it was: a plain one that holds "%" stays plain, an
// expandable one without "%" stays expandable; an older backup's value is judged by its "%".
TEST_F(VariablesTest, TheBackupPutsEachValueBackAsTheKindOfStringItWas) {
  Set("OPENAI_ORG", RegistryValue::String("100%-org"));
  Set("CODEX_HOME", RegistryValue::ExpandString("C:\\codex"));
  ASSERT_TRUE(vars_.Remove("codex", vars_.Conflicts("codex")));
  auto entries = backups_.List("codex");
  ASSERT_TRUE(entries && entries->size() == 1u);
  ASSERT_TRUE(vars_.Restore("codex", (*entries)[0].ID));
  const auto type = [&](const std::string& name) {
    auto key = registry_.Open(RegistryRoot::CurrentUser, kEnv, RegistryView::Bits64,
                              platform::RegistryAccess::QueryValues);
    auto value = key ? (*key)->Value(name) : core::Result<RegistryValue>();
    return value ? value->type : RegistryValue::Type::DWord;
  };
  EXPECT_EQ(type("OPENAI_ORG"), RegistryValue::Type::String);
  EXPECT_EQ(type("CODEX_HOME"), RegistryValue::Type::ExpandString);

  ASSERT_TRUE(vars_.Put({{.Name = "OPENAI_ORG", .Value = "%ORG%", .Where = "HKCU\\Environment"}}));
  EXPECT_EQ(type("OPENAI_ORG"), RegistryValue::Type::ExpandString);
}

TEST_F(VariablesTest, ValueDeletedMeanwhileStillSucceedsAndAnnounces) {
  Set("OPENAI_API_KEY", RegistryValue::String("sk-live-123456"));
  const std::vector<Var> found = vars_.Conflicts("codex");
  ASSERT_TRUE(vars_.Remove("codex", found));
  ASSERT_TRUE(vars_.Remove("codex", found));
  EXPECT_EQ(announced_, 2);
}

TEST_F(VariablesTest, FailureStopsAtOnceWithoutAnnouncing) {
  Set("OPENAI_API_KEY", RegistryValue::String("sk-1"));
  Set("OPENAI_ORG", RegistryValue::String("org"));
  Set("CODEX_HOME", RegistryValue::String("C:\\codex"));
  const std::vector<Var> found = vars_.Conflicts("codex");
  registry_.FailDelete(RegistryRoot::CurrentUser, kEnv, "OPENAI_ORG", core::Error("denied"));

  const core::Status removed = vars_.Remove("codex", found);
  EXPECT_EQ(core::ErrorText(removed), "denied");
  EXPECT_FALSE(Has("OPENAI_API_KEY"));
  EXPECT_TRUE(Has("OPENAI_ORG"));
  EXPECT_TRUE(Has("CODEX_HOME"));
  EXPECT_EQ(announced_, 0);
}

TEST_F(VariablesTest, NothingIsRemovedWhenTheBackupFails) {
  Set("OPENAI_API_KEY", RegistryValue::String("sk-1"));
  const std::vector<Var> found = vars_.Conflicts("codex");
  class FailingKeys final : public backup::KeyStore {
   public:
    core::Result<std::optional<std::string>> Load() override { return std::nullopt; }
    core::Status Save(std::string_view) override {
      return std::unexpected(core::Error("keyring locked"));
    }
  } failing;
  backup::Store store(dir_ / "other", failing);
  Variables vars(*store_, store);

  const core::Status removed = vars.Remove("codex", found);
  EXPECT_THAT(core::ErrorText(removed), HasSubstr("备份环境变量失败"));
  EXPECT_THAT(core::ErrorText(removed), HasSubstr("keyring locked"));
  EXPECT_TRUE(Has("OPENAI_API_KEY"));
}

TEST_F(VariablesTest, OtherLocationsAreSkipped) {
  Set("OPENAI_API_KEY", RegistryValue::String("sk-1"));
  Var foreign{.Name = "OPENAI_API_KEY", .Where = "HKLM\\Environment"};
  ASSERT_TRUE(vars_.Remove("codex", {foreign}));
  EXPECT_TRUE(Has("OPENAI_API_KEY"));
}

// The system's own store, really written: HKCU\Environment on Windows (each change announced to
// the running programs), the environment folder of a temporary configuration home on Linux.
TEST(SystemEnvironmentTest, RemovesAndRestoresAVariableWhereTheSystemKeepsIt) {
  testsupport::TempDir home;
  const platform::fake::FakeFolders folders(home.path());
  const bool windows = platform::ThisSystem() == platform::System::kWindows;
  // A name of the test's own, and a value that refers to another variable: the registry keeps it
  // as an expandable string, and it must come back unexpanded.
  const Var var{.Name = "CODEX_QUORVEX_TEST_TOKEN",
                .Value = "%USERPROFILE%\\sk-test-1234",
                .Where = windows ? "HKCU\\Environment"
                                 : core::Utf8(home / ".config/environment.d/50-test.conf"),
                .Line = windows ? 0 : 1};
  const std::unique_ptr<UserEnvironment> store = SystemEnvironment(folders);
  // What an earlier run that stopped half-way left.
  ASSERT_TRUE(store->Delete(var));
  const auto ours = [&](std::vector<Var> vars) {
    std::erase_if(vars, [&](const Var& v) { return v.Name != var.Name; });
    return vars;
  };
  backup::MemoryKeys keys;
  backup::Store backups(home / "backups", keys);
  Variables vars(*store, backups);

  ASSERT_TRUE(vars.Put({var}));
  const std::vector<Var> found = ours(vars.Conflicts("codex"));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Value, var.Value);
  EXPECT_EQ(found[0].Masked, "****1234");
  EXPECT_EQ(found[0].Where, var.Where);
  EXPECT_EQ(found[0].Line, var.Line);
  if (windows) {
    auto key =
        platform::SystemRegistry().Open(RegistryRoot::CurrentUser, kEnv, RegistryView::Bits64,
                                        platform::RegistryAccess::QueryValues);
    ASSERT_TRUE(key) << key.error().Text();
    auto value = (*key)->Value(var.Name);
    ASSERT_TRUE(value) << value.error().Text();
    EXPECT_EQ(value->type, RegistryValue::Type::ExpandString);
  }

  ASSERT_TRUE(vars.Remove("codex", found));
  EXPECT_TRUE(ours(store->List()).empty());
  auto entries = backups.List("codex");
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  ASSERT_TRUE(vars.Restore("codex", (*entries)[0].ID));
  const std::vector<Var> back = ours(vars.Conflicts("codex"));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].Value, var.Value);
  EXPECT_EQ(back[0].Masked, "****1234");

  ASSERT_TRUE(store->Delete(var));
  EXPECT_TRUE(ours(store->List()).empty());
}

// A restore's preview groups the variables by where they live, shows what it replaces going and
// what it writes coming, and splits a continued value into its lines without their line ends.
TEST(PreviewByPlace, ShowsEachPlaceWithWhatGoesAndComes) {
  const Var registry{.Name = "A", .Where = "HKCU\\Environment"};
  const Var profile{.Name = "B", .Where = "/home/u/.profile"};
  const Var profileToo{.Name = "C", .Where = "/home/u/.profile"};
  const std::vector<Variables::Restored> restored = {
      {.saved = &profile, .now = "export B=old", .written = "export B=new\\\r\n  more"},
      {.saved = &registry, .written = "A=***1234"},
      {.saved = &profileToo, .written = "export C=same", .unchanged = true},
  };
  const std::vector<PlacePreview> places = PreviewByPlace(restored);
  ASSERT_EQ(places.size(), 2U);
  EXPECT_EQ(places[0].Where, "/home/u/.profile");
  EXPECT_THAT(places[0].Lines,
              ElementsAre(plan::Line{"-", "export B=old"}, plan::Line{"+", "export B=new\\"},
                          plan::Line{"+", "  more"}, plan::Line{" ", "export C=same"}));
  EXPECT_EQ(places[1].Where, "HKCU\\Environment");
  EXPECT_THAT(places[1].Lines, ElementsAre(plan::Line{"+", "A=***1234"}));
}

}  // namespace
}  // namespace quorvex::envvars
