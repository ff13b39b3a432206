// The adapter against a database that another process holds open, as a running Cherry Studio
// does; the holder is a forked child that runs the statements it is given.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agents/cherry_studio_testing.h"
#include "testsupport/held_process.h"

namespace quorvex::agents {
namespace {

namespace fs = std::filesystem;
using testing::CherryStudioTest;
using testing::Endpoint;
using testing::kOrigin;
using testing::Listing;
using testing::LoggedProviderTable;
using testing::MakeDatabase;
using testing::ProviderTable;
using testing::Quoted;

// Another process with the database open, as a running Cherry Studio has it: it runs `sql` and
// keeps its connection (and whatever that holds) until destroyed; it then ends without closing,
// so frames of its write-ahead log stay unmerged.
class DatabaseHolder {
 public:
  DatabaseHolder(const fs::path& path, const std::vector<std::string>& sql)
      : child_([&] {
          sqlite3* db = nullptr;
          bool ok = sqlite3_open(path.string().c_str(), &db) == SQLITE_OK;
          for (const std::string& statement : sql) {
            ok = ok && sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
          }
          return ok;
        }) {
    EXPECT_TRUE(child_.ready()) << "the holder could not prepare " << path;
  }

 private:
  testsupport::HeldProcess child_;
};

TEST_F(CherryStudioTest, ReadsCommittedRowsFromTheLogOfARunningWriter) {
  const fs::path db = detail::cherryDatabase(DefaultDir());
  fs::create_directories(db.parent_path());
  DatabaseHolder writer(db, LoggedProviderTable({Endpoint(std::string(kOrigin) + "/v1")}));
  ASSERT_GT(fs::file_size(db.string() + "-wal"), 0u);
  ASSERT_TRUE(fs::exists(db.string() + "-shm"));
  // Readers mark their place in the shared-memory index; the database and its log stay as the
  // writer left them.
  auto listing = [&] {
    auto names = Listing(DefaultDir());
    names.at("Data/cherrystudio.sqlite-shm") = {};
    return names;
  };
  const auto before = listing();
  EXPECT_EQ(Agent().Status().State, "ours");
  EXPECT_EQ(listing(), before) << "the read merged or created nothing";
}

TEST_F(CherryStudioTest, ALogWithoutItsSharedMemoryFileIsNotOpened) {
  // A copy of a running writer's database and log: the provider exists only in the log, which
  // cannot be read without the index, and an opening would create that index beside it.
  const fs::path live = detail::cherryDatabase(tmp.path() / "live");
  fs::create_directories(live.parent_path());
  const fs::path db = detail::cherryDatabase(DefaultDir());
  fs::create_directories(db.parent_path());
  {
    DatabaseHolder writer(live, LoggedProviderTable({Endpoint(std::string(kOrigin))}));
    fs::copy_file(live, db);
    fs::copy_file(live.string() + "-wal", db.string() + "-wal");
  }
  ASSERT_GT(fs::file_size(db.string() + "-wal"), 0u);
  const auto before = Listing(DefaultDir());
  EXPECT_EQ(Agent().Status(), Status{.State = "none"});
  EXPECT_EQ(Listing(DefaultDir()), before);
}

TEST_F(CherryStudioTest, AnExclusiveLockOfAnotherProcessEndsTheReadInsteadOfStallingIt) {
  const fs::path db = detail::cherryDatabase(DefaultDir());
  const std::string endpoint = Endpoint(std::string(kOrigin));
  struct Case {
    std::string name;
    std::vector<std::string> setup;  // run and closed before the holder starts
    std::vector<std::string> hold;
    std::string want;
  } cases[] = {
      // With a log the reader must take a shared lock, which the writer refuses: after the busy
      // wait the folder counts as not configured.
      {"log mode",
       {},
       {"PRAGMA journal_mode=WAL", "PRAGMA wal_autocheckpoint=0",
        "CREATE TABLE user_provider (id TEXT, endpoint_configs TEXT)",
        "INSERT INTO user_provider VALUES ('p', " + Quoted(endpoint) + ")",
        "PRAGMA locking_mode=EXCLUSIVE", "BEGIN EXCLUSIVE",
        "INSERT INTO user_provider VALUES ('q', 'pending')"},
       "none"},
      // Without a log the database file is read as it lies: the committed row is seen and the
      // lock is never waited for.
      {"rollback journal",
       ProviderTable({endpoint}),
       {"BEGIN EXCLUSIVE", "INSERT INTO user_provider VALUES ('q', 'pending', NULL)"},
       "ours"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(DefaultDir());
    fs::create_directories(db.parent_path());
    if (!c.setup.empty()) MakeDatabase(db, c.setup);
    DatabaseHolder holder(db, c.hold);
    EXPECT_EQ(Agent().Status().State, c.want);
  }
}

}  // namespace
}  // namespace quorvex::agents
