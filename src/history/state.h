// Codex's state database: a SQLite file "state_<N>.sqlite" (the highest N wins) in the folder that
// "sqlite_home" of config.toml, CODEX_SQLITE_HOME or the home itself names. Its table "threads"
// indexes the threads with the provider Codex lists each under. It is opened by plain path (never
// as a URI, so nothing from config.toml or the environment can add open options), with a busy
// timeout of 3000 ms, on one connection.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "platform/environment.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quorvex::history {

// One row of the index.
struct Thread {
  std::string Provider;
  std::string Path;          // the rollout path the row records
  std::string Mode;          // the history mode
  std::int64_t Updated = 0;  // milliseconds since the Unix epoch

  bool operator==(const Thread&) const = default;
};

// The rows by id as the database spells it.
using Threads = std::map<std::string, Thread, std::less<>>;

// One result row of a query.
class SQLRow {
 public:
  explicit SQLRow(sqlite3_stmt* stmt) : stmt_(stmt) {}
  bool IsNull(int column) const;
  std::string Text(int column) const;
  std::int64_t Int64(int column) const;

 private:
  sqlite3_stmt* stmt_;
};

using RowVisitor = std::function<core::Status(const SQLRow&)>;

// What reads rows: the database itself or a transaction on it.
class Queryer {
 public:
  virtual ~Queryer() = default;
  virtual core::Status QueryContext(const core::Context& ctx, std::string_view sql,
                                    const std::vector<std::string>& args,
                                    const RowVisitor& visit) = 0;
};

class Database;

// An immediate transaction: it holds the database's write lock from its start. Destroying it
// without Commit rolls it back.
class Transaction final : public Queryer {
 public:
  ~Transaction() override;
  core::Status QueryContext(const core::Context& ctx, std::string_view sql,
                            const std::vector<std::string>& args, const RowVisitor& visit) override;
  // The number of rows the statement changed.
  core::Result<std::int64_t> ExecContext(const core::Context& ctx, std::string_view sql,
                                         const std::vector<std::string>& args);
  core::Status Commit();
  // Harmless after Commit.
  void Rollback();

 private:
  friend class Database;
  explicit Transaction(Database& db) : db_(db) {}
  Database& db_;
  bool open_ = true;
};

class Database final : public Queryer {
 public:
  ~Database() override;
  // `path` read-only, or read-write without creating it.
  static core::Result<std::unique_ptr<Database>> Open(const std::filesystem::path& path,
                                                      bool writable);
  core::Status QueryContext(const core::Context& ctx, std::string_view sql,
                            const std::vector<std::string>& args, const RowVisitor& visit) override;
  // Begins an immediate transaction, waiting at most the busy timeout for the write lock.
  core::Result<std::unique_ptr<Transaction>> Begin(const core::Context& ctx);

 private:
  friend class Transaction;
  explicit Database(sqlite3* db) : db_(db) {}
  core::Status Exec(std::string_view sql);
  core::Result<std::int64_t> Run(const core::Context& ctx, std::string_view sql,
                                 const std::vector<std::string>& args, const RowVisitor* visit);
  sqlite3* db_;
};

namespace detail {

// A state database's file name: "state_<digits>.sqlite".
inline constexpr std::string_view kSQLiteHomeVariable = "CODEX_SQLITE_HOME";
// From this value on, "updated_at" holds milliseconds rather than seconds (the first of 2020 in
// milliseconds, the threshold Codex itself uses).
inline constexpr std::int64_t kMillisecondsFrom = 1577836800000;

// The path made absolute, links resolved; a path that does not exist (or a part of it) comes back
// absolute and unresolved.
core::Result<std::filesystem::path> AbsoluteDir(const std::filesystem::path& path);

// The state database of a Codex home; empty when there is none.
core::Result<std::filesystem::path> LookupState(const std::filesystem::path& home,
                                                const platform::Environment& env);

// The state database in `folder`; empty when there is none.
core::Result<std::filesystem::path> StatePath(const std::filesystem::path& folder);

// The database at `path`; none for an empty path.
core::Result<std::unique_ptr<Database>> OpenState(const std::filesystem::path& path, bool writable);

// Every row of "threads".
core::Result<Threads> ReadState(const core::Context& ctx, Queryer& q);

}  // namespace detail
}  // namespace quorvex::history
