#include "app/wiring.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "account/session_test_support.h"
#include "agents/manager_apply_journal.h"
#include "appdata/appdata.h"
#include "core/path.h"
#include "services/fake_shell.h"
#include "testsupport/eventually.h"
#include "testsupport/lock_holder.h"
#include "testsupport/memory_keys.h"
#include "testsupport/process_env.h"
#include "testsupport/temp_dir.h"

namespace quorvex::app {
namespace {

namespace fs = std::filesystem;

// The services over a data directory of the test's own that holds a journal an apply left
// behind; one that does not decode, since the start only has to remove it to show it ran.
class WiringTest : public ::testing::Test {
 protected:
  WiringTest() {
    fs::create_directories(data);
    testsupport::WriteFileOrDie(journal, "not a journal");
  }

  void Start() {
    services.emplace(*session, data, "http://127.0.0.1:9", keys, update::Startup{}, shell);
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
  testsupport::MemoryKeys keys;
  services::FakeShell shell;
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
    services.reset();
  }
  // The next start, with nobody else there, owns it.
  Start();
  EXPECT_TRUE(JournalGoes());
}

TEST_F(WiringTest, ALaterStartOwnsTheDirectoryOnceTheFirstHasEnded) {
  Start();
  ASSERT_TRUE(JournalGoes());
  services.reset();
  testsupport::WriteFileOrDie(journal, "not a journal");
  Start();
  EXPECT_TRUE(JournalGoes());
}

}  // namespace
}  // namespace quorvex::app
