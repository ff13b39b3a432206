// Cherry Studio's data on disk for the adapter's tests: its provider table in a real SQLite
// database, the boot configuration that moves its data, and the adapter on the manager's test bed.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "agents/cherry_studio.h"
#include "agents/manager_testing.h"
#include "core/path.h"
#include "json/encode.h"
#include "platform/fake/shell.h"
#include "testsupport/temp_dir.h"

namespace quorvex::agents::testing {

namespace fs = std::filesystem;
using testsupport::WriteFileOrDie;

inline constexpr std::string_view kOrigin = "https://api.quorvex.example";

// An endpoint configuration as Cherry Studio stores it, pointing at `host`.
inline std::string Endpoint(std::string_view host) {
  return R"({"openai":{"apiHost":")" + std::string(host) + R"(","models":[]}})";
}

inline void Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << sql << ": " << (error ? error : "");
  sqlite3_free(error);
}

inline std::string Quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// The statements that make Cherry Studio's provider table with one row per configuration (a
// configuration of nullopt stores NULL).
inline std::vector<std::string> ProviderTable(
    const std::vector<std::optional<std::string>>& configs) {
  std::vector<std::string> sql = {
      "CREATE TABLE user_provider (id TEXT PRIMARY KEY, name TEXT, endpoint_configs TEXT)"};
  for (std::size_t i = 0; i < configs.size(); ++i) {
    sql.push_back("INSERT INTO user_provider VALUES ('p" + std::to_string(i) + "', 'Provider', " +
                  (configs[i] ? Quoted(*configs[i]) : std::string("NULL")) + ")");
  }
  return sql;
}

// A database written and closed, in rollback-journal mode, so nothing lies beside it.
inline void MakeDatabase(const fs::path& path, const std::vector<std::string>& sql) {
  fs::create_directories(path.parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(core::Utf8(path).c_str(), &db), SQLITE_OK);
  for (const std::string& statement : sql) Exec(db, statement);
  ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
}

// Statements that leave a database in write-ahead-log mode with the provider rows only in log
// frames that are not merged into the database file.
inline std::vector<std::string> LoggedProviderTable(
    const std::vector<std::optional<std::string>>& configs) {
  std::vector<std::string> sql = {"PRAGMA journal_mode=WAL", "PRAGMA wal_autocheckpoint=0"};
  for (std::string& statement : ProviderTable(configs)) sql.push_back(std::move(statement));
  return sql;
}

// Every name below `dir` with its modification time and size.
inline std::map<std::string, std::pair<fs::file_time_type, std::uintmax_t>> Listing(
    const fs::path& dir) {
  std::map<std::string, std::pair<fs::file_time_type, std::uintmax_t>> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    names[fs::relative(entry.path(), dir).string()] = {
        entry.last_write_time(), entry.is_regular_file() ? entry.file_size() : 0};
  }
  return names;
}

class CherryStudioTest : public ::testing::Test {
 protected:
  CherryStudioTest() : m(tmp.path()) { m.relayOrigin = std::string(kOrigin); }

  fs::path Home() const { return tmp.path() / "home"; }
  fs::path DefaultDir() const { return tmp / "home/.config/CherryStudio"; }
  fs::path BootConfig() const { return tmp / "home/.cherrystudio/boot-config.json"; }

  // A boot configuration that moves the data to `dirs`.
  void WriteBootConfig(const std::vector<fs::path>& dirs) {
    std::string paths;
    for (std::size_t i = 0; i < dirs.size(); ++i) {
      if (i > 0) paths += ",";
      paths += "\"/opt/cherry" + std::to_string(i) +
               "/Cherry Studio\":" + json::Quote(core::Utf8(dirs[i]));
    }
    WriteFileOrDie(BootConfig(), R"({"app.user_data_path":{)" + paths + "}}");
  }

  CherryStudio Agent() { return CherryStudio(m.Deps(), {}, shell); }

  testsupport::TempDir tmp;
  testing::Machine m;
  platform::fake::FakeShell shell;
};

}  // namespace quorvex::agents::testing
