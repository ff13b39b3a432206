// The status of Cherry Studio over three data folders, each holding a 10 MiB database of
// conversations beside its providers, should stay under 10 ms: every database is opened
// read-only and only its provider table is scanned.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "agents/cherry_studio.h"
#include "agents/manager_testing.h"
#include "testsupport/temp_dir.h"

namespace {

namespace agents = quorvex::agents;
namespace fs = std::filesystem;

// MakeDatabase counts only the message blocks' content toward this size, 4,000 bytes per row:
// 10,485,760 / 4,000 rounds up to 2,622 rows, so each file ends somewhat larger.
constexpr std::size_t kDatabaseBytes = 10 * 1024 * 1024;

bool Exec(sqlite3* db, const std::string& sql) {
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// A database of about 10 MiB: 40 providers (one at `relayHost` when it is set) and message
// blocks making up the rest.
bool MakeDatabase(const fs::path& path, const std::string& relayHost) {
  fs::create_directories(path.parent_path());
  sqlite3* db = nullptr;
  // The schema and BEGIN run in one exec, so the 40 provider rows and every block row are
  // committed together by the single COMMIT below.
  bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
            Exec(db,
                 "CREATE TABLE user_provider (id TEXT PRIMARY KEY, name TEXT, "
                 "endpoint_configs TEXT);"
                 "CREATE TABLE message_block (id INTEGER PRIMARY KEY, content TEXT);"
                 "BEGIN");
  for (int i = 0; ok && i < 40; ++i) {
    // Only p39, the 40th provider, takes the relay host; its endpoint stores that host with "/v1"
    // appended.
    const std::string host = !relayHost.empty() && i == 39
                                 ? relayHost
                                 : "https://provider" + std::to_string(i) + ".example";
    ok = Exec(db, "INSERT INTO user_provider VALUES ('p" + std::to_string(i) +
                      "', 'Provider', '{\"openai\":{\"apiHost\":\"" + host + "/v1\"}}')");
  }
  const std::string block(4000, 'x');
  for (std::size_t size = 0; ok && size < kDatabaseBytes; size += block.size()) {
    ok = Exec(db, "INSERT INTO message_block (content) VALUES ('" + block + "')");
  }
  ok = ok && Exec(db, "COMMIT");
  // The handle is closed even when a statement failed, and the result is true only if both the
  // statements and the close succeeded.
  return sqlite3_close(db) == SQLITE_OK && ok;
}

void StatusOfThreeFolders(benchmark::State& state, bool relayInLast) {
  quorvex::testsupport::TempDir tmp;
  agents::testing::Machine machine(tmp.path());
  const fs::path home = tmp.path() / "home";
  const std::vector<fs::path> dirs = {home / ".config/CherryStudio", tmp.path() / "moved1",
                                      tmp.path() / "moved2"};
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    // With relayInLast, only the third folder (moved2) gets a provider at the relay origin.
    const bool relay = relayInLast && i + 1 == dirs.size();
    if (!MakeDatabase(agents::detail::cherryDatabase(dirs[i]),
                      relay ? machine.relayOrigin : std::string())) {
      // Setup failed, so the timed loop never runs.
      state.SkipWithError("cannot make the database");
      return;
    }
  }
  // The boot configuration lists only the two moved folders, under keys "a" and "b"; the first
  // folder is not named in it and sits at its place under home.
  quorvex::testsupport::WriteFileOrDie(home / ".cherrystudio/boot-config.json",
                                       R"({"app.user_data_path":{"a":")" + dirs[1].string() +
                                           R"(","b":")" + dirs[2].string() + R"("}})");
  const agents::CherryStudio agent(machine.Deps());
  // The relay provider yields "ours", its absence "none"; any other state stops the run with an
  // error.
  const std::string want = relayInLast ? "ours" : "none";
  for (auto _ : state) {
    const agents::Status status = agent.Status();
    if (status.State != want) {
      state.SkipWithError(("unexpected state " + status.State).c_str());
      break;
    }
    benchmark::DoNotOptimize(status);
  }
}

void BM_StatusThreeFoldersNoRelay(benchmark::State& state) { StatusOfThreeFolders(state, false); }
BENCHMARK(BM_StatusThreeFoldersNoRelay)->Unit(benchmark::kMillisecond);

void BM_StatusThreeFoldersRelayInLast(benchmark::State& state) {
  StatusOfThreeFolders(state, true);
}
BENCHMARK(BM_StatusThreeFoldersRelayInLast)->Unit(benchmark::kMillisecond);

}  // namespace
