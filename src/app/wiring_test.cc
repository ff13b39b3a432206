#include "app/wiring.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "account/session_test_support.h"
#include "agents/manager_apply_journal.h"
#include "appdata/appdata.h"
#include "backup/memory_keys.h"
#include "core/path.h"
#include "install/chatgpt_upgrade.h"
#include "json/decode.h"
#include "services/errors.h"
#include "services/fake_shell.h"
#include "services/shell.h"
#include "testsupport/eventually.h"
#include "testsupport/lock_holder.h"
#include "testsupport/process_env.h"
#include "testsupport/temp_dir.h"

namespace quorvex::app {
namespace {

namespace fs = std::filesystem;

struct listedCall {
  std::string service;
  std::string method;
  std::vector<std::string> args;
};

// contract.json, which the page's build and tests read too; null when it does not decode.
json::Value Contract() {
  std::ifstream in(QUORVEX_SERVICES_CONTRACT);
  std::stringstream text;
  text << in.rdbuf();
  auto contract = json::Decode(text.str());
  EXPECT_TRUE(contract) << QUORVEX_SERVICES_CONTRACT;
  return contract ? std::move(*contract) : json::Value();
}

// The texts of the contract's list `name` ("codes", "events"), sorted.
std::vector<std::string> Listed(std::string_view name) {
  const json::Value contract = Contract();
  std::vector<std::string> texts;
  const json::Value* list = contract.Find(name);
  EXPECT_TRUE(list && list->AsArray()) << name;
  if (!list || !list->AsArray()) return texts;
  for (const json::Value& text : *list->AsArray())
    texts.push_back(text.String() ? *text.String() : "");
  std::sort(texts.begin(), texts.end());
  return texts;
}

template <class Texts>
std::vector<std::string> Sorted(const Texts& texts) {
  std::vector<std::string> sorted(std::begin(texts), std::end(texts));
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

// The "calls" table of contract.json, which the page's call layer is held to as well.
std::vector<listedCall> Table() {
  const json::Value contract = Contract();
  std::vector<listedCall> table;
  const json::Value* calls = contract.Find("calls");
  if (!calls || !calls->AsObject()) return table;
  for (const auto& [service, methods] : *calls->AsObject()) {
    if (!methods.AsArray()) continue;
    for (const json::Value& entry : *methods.AsArray()) {
      listedCall call{.service = service, .method = entry.StringOr("method")};
      if (const json::Value* args = entry.Find("args"); args && args->AsArray()) {
        for (const json::Value& kind : *args->AsArray()) call.args.push_back(*kind.String());
      }
      table.push_back(std::move(call));
    }
  }
  return table;
}

// The services over a data directory of the test's own that holds a journal an apply left
// behind; one that does not decode, since the start only has to remove it to show it ran.
class WiringTest : public ::testing::Test {
 protected:
  WiringTest() {
    fs::create_directories(data);
    testsupport::WriteFileOrDie(journal, "not a journal");
  }

  void Start() {
    services.emplace(*session, data, "http://127.0.0.1:9", keys, update::Startup{}, shell,
                     [this](const std::string& line) { said.push_back(line); });
  }

  // Waits for the start's work, which every call does.
  void Started() {
    ASSERT_TRUE(services->Registry().Call(core::Context::Background(),
                                          services::CallName("Agents", "RecoveredImports"), "[]"));
  }

  // Whether the start's work removes the journal.
  bool JournalGoes() const {
    return testsupport::Eventually([this] { return !fs::exists(journal); });
  }

  testsupport::TempDir dir;
  const fs::path data = dir / "data";
  const fs::path journal = data / core::PathFromUtf8(agents::detail::kApplyJournalFile);
  testsupport::ScopedProcessEnv dataVariable{std::string(appdata::kDataVariable), core::Utf8(data)};
  account::testing::MemoryTokenStore tokens;
  std::unique_ptr<account::Session> session =
      std::move(*account::NewSession("http://127.0.0.1:9", "http://127.0.0.1:9", tokens));
  backup::MemoryKeys keys;
  services::FakeShell shell;
  // What the start said, read once a call has waited for its work.
  std::vector<std::string> said;
  std::optional<Services> services;
};

TEST_F(WiringTest, AStartRepairsTheDataDirectoryOnlyWhereItOwnsIt) {
  {
    // Another process owns the directory, as the running program does when a second start hands
    // over to it: what looks left behind may be its apply under way, and stays.
    testsupport::LockHolder running(data / core::PathFromUtf8(kOwnerLockFile));
    Start();
    ASSERT_TRUE(services->Registry().Call(core::Context::Background(),
                                          services::CallName("Agents", "RecoveredImports"), "[]"));
    EXPECT_TRUE(fs::exists(journal));
    EXPECT_TRUE(said.empty()) << "a second start hands over without a word";
    services.reset();
  }
  // The next start, with nobody else there, owns it.
  Start();
  EXPECT_TRUE(JournalGoes());
}

// A start that cannot take the lock at all (a folder stands where the lock file should be)
// cannot tell whether another program is at work in the directory either: it rolls nothing back,
// sweeps no backup a running import is building, and says why.
TEST_F(WiringTest, AStartThatCannotTakeTheLockRepairsNothingAndSaysWhy) {
  const fs::path lock = data / core::PathFromUtf8(kOwnerLockFile);
  const fs::path building = data / "backups" / "codex" / ".20240501-100000.000000-abcdef.new";
  testsupport::WriteFileOrDie(building / "0.bin", "sealed");
  fs::create_directory(lock);
  Start();
  Started();
  EXPECT_TRUE(fs::exists(journal));
  EXPECT_TRUE(fs::exists(building / "0.bin"));
  ASSERT_EQ(said.size(), 1u);
  EXPECT_THAT(said[0], ::testing::StartsWith("无法取得数据目录的锁 " + core::Utf8(lock) + "："));
  EXPECT_THAT(said[0], ::testing::EndsWith("本次启动不撤销中断的导入，也不清理遗留的文件"));
}

TEST_F(WiringTest, ALaterStartOwnsTheDirectoryOnceTheFirstHasEnded) {
  Start();
  ASSERT_TRUE(JournalGoes());
  services.reset();
  testsupport::WriteFileOrDie(journal, "not a journal");
  Start();
  EXPECT_TRUE(JournalGoes());
}

// The page reaches the core through exactly the listed methods.
TEST_F(WiringTest, BindsEveryListedMethodAndNoOther) {
  Start();
  const std::vector<listedCall> table = Table();
  ASSERT_FALSE(table.empty());
  std::vector<std::string> want;
  for (const listedCall& c : table) want.push_back(services::CallName(c.service, c.method));
  std::sort(want.begin(), want.end());
  std::vector<std::string> bound = services->Registry().Names();
  std::sort(bound.begin(), bound.end());
  EXPECT_EQ(bound, want);
}

// Each bound method takes the listed arguments, in that order: one of another kind at any
// position is refused there (before the method runs), and one too many is refused too.
TEST_F(WiringTest, TakesTheListedArguments) {
  struct kind {
    json::Value valid;
    json::Value wrong;
    std::string refusal;
  };
  const std::map<std::string, kind> kinds = {
      {"text", {"t", 1, "want a text"}},
      {"integer", {7, "t", "want an integer"}},
      {"flag", {true, "t", "want true or false"}},
      {"list", {json::Array{}, "t", "want a list"}},
      {"record", {json::Object{}, "t", "want an object"}},
  };
  Start();
  for (const listedCall& c : Table()) {
    const std::string name = services::CallName(c.service, c.method);
    SCOPED_TRACE(name);
    for (std::size_t at = 0; at < c.args.size(); ++at) {
      SCOPED_TRACE(at);
      ASSERT_TRUE(kinds.contains(c.args[at])) << c.args[at];
      json::Array args;
      for (std::size_t i = 0; i < c.args.size(); ++i) {
        const kind& k = kinds.at(c.args[i]);
        args.push_back(i < at ? k.valid : i == at ? k.wrong : json::Value());
      }
      auto answer = services->Registry().Call(core::Context::Background(), name, args);
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().Text(),
                fmt::format("{}: argument {}: {}", name, at + 1, kinds.at(c.args[at]).refusal));
    }
    auto tooMany = services->Registry().Call(core::Context::Background(), name,
                                             json::Array(c.args.size() + 1));
    ASSERT_FALSE(tooMany);
    EXPECT_EQ(tooMany.error().Text(), fmt::format("{}: takes {} arguments, got {}", name,
                                                  c.args.size(), c.args.size() + 1));
  }
}

// The page tells failures apart by the listed codes alone: the services make every code through
// the one list that the build checks each of them against, and that list is the contract's.
TEST(ContractTest, ListsEveryCodeTheServicesSend) {
  EXPECT_EQ(Sorted(services::kCodes), Listed("codes"));
  // The codes the install room makes, which the services pass on as they are.
  for (const core::Error* passed :
       {&install::errChatGPTDesktopInUse, &install::errChatGPTRegistrationPending}) {
    SCOPED_TRACE(passed->Text());
    EXPECT_NE(std::ranges::find(services::kCodes, passed->Text()), std::end(services::kCodes));
  }
}

// The services send only the listed events (the services' test bed refuses any other), and the
// page subscribes to the same names.
TEST(ContractTest, ListsEveryEventTheServicesSend) {
  EXPECT_EQ(Sorted(services::kEvents), Listed("events"));
}

}  // namespace
}  // namespace quorvex::app
