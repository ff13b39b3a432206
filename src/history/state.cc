/*
 * Finds Codex's state database, opens it with SQLite and reads its "threads" table into a map
 * keyed by thread id. LookupState picks the folder (config.toml's sqlite_home, else the
 * environment variable, else the home), makes it absolute with AbsoluteDir and passes it to
 * StatePath, which chooses the highest-numbered state file. OpenState opens that path, and
 * ReadState reads through any Queryer. A Database owns one sqlite3 connection, and a Transaction
 * only holds a reference to it, so the Database must outlive every Transaction it begins. Run is
 * the single statement loop behind both QueryContext and ExecContext; it checks the context before
 * preparing and after each row.
 */
#include "history/state.h"

#include <sqlite3.h>
#include <toml++/toml.h>

#include <algorithm>
#include <charconv>
#include <set>

#include "core/format.h"
#include "core/path.h"
#include "edit/file.h"
#include "lazyre/lazyre.h"
#include "platform/fs.h"

namespace quorvex::history {

namespace {

namespace fs = std::filesystem;

// The one capture group is the digits, which StatePath compares as numbers, not as text.
const lazyre::RE kStateName = lazyre::New("^state_([0-9]+)\\.sqlite$");

// Passed to sqlite3_busy_timeout in Open: how long a statement, BEGIN IMMEDIATE included, retries
// a locked database before failing with SQLITE_BUSY.
constexpr int kBusyTimeoutMs = 3000;

const core::Error ErrBadConfig("无法读取 Codex 的 config.toml，请先检查配置格式");
const core::Error ErrRelativeSQLiteHome("Codex 的 SQLite 目录须使用完整路径才能安全同步");
const core::Error ErrUnknownSchema("无法识别当前 Codex 会话索引格式");

// sqlite3_errmsg reports the connection's most recent failure, so this must be built right after
// the failing call, before another statement on the same handle replaces the message.
core::Error SQLiteError(sqlite3* db, std::string_view what) {
  return core::Error(core::Sprintf("sqlite: %s: %s", what, sqlite3_errmsg(db)));
}

// The "sqlite_home" of config.toml: empty when unset.
core::Result<std::string> ConfiguredSQLiteHome(const fs::path& home) {
  // An outer error is passed on. An inner value that tests false yields "", the same as an unset
  // key, so the lookup falls back to the environment and then the home.
  auto text = edit::Read(home / "config.toml");
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::string();
  toml::table table;
  try {
    // A syntax error becomes ErrBadConfig instead of escaping as an exception.
    table = toml::parse(**text);
  } catch (const toml::parse_error&) {
    return std::unexpected(ErrBadConfig);
  }
  const toml::node* node = table.get("sqlite_home");
  if (node == nullptr) return std::string();
  // A present but non-string value, e.g. sqlite_home = 5, is a config error rather than being
  // ignored.
  if (!node->is_string()) return std::unexpected(ErrBadConfig);
  return std::string(node->as_string()->get());
}

}  // namespace

// sqlite3_column_type reports the stored type only before any conversion, which is why ReadState
// asks IsNull on the id before calling Text on it.
bool SQLRow::IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::string SQLRow::Text(int column) const {
  // A NULL column yields "". The length is taken from sqlite3_column_bytes after
  // sqlite3_column_text, so it counts the converted UTF-8 text, and embedded zero bytes are kept.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
              : std::string();
}

// SQLite reads a NULL column as 0, so callers that must tell NULL apart use IsNull or COALESCE in
// the SQL.
std::int64_t SQLRow::Int64(int column) const { return sqlite3_column_int64(stmt_, column); }

Database::~Database() { sqlite3_close_v2(db_); }

core::Result<std::unique_ptr<Database>> Database::Open(const fs::path& path, bool writable) {
  sqlite3* db = nullptr;
  // No SQLITE_OPEN_URI: the path is a file name and nothing else.
  const int flags = (writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) |
                    SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  // SQLite takes the file name as UTF-8 on every system.
  const std::string name = core::Utf8(path);
  // Even when writable, the flags lack SQLITE_OPEN_CREATE, so a missing file fails here instead of
  // becoming a new empty database.
  const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite normally returns a handle that carries the message even when the open fails. A null
    // handle means no handle could be allocated.
    core::Error err = db ? SQLiteError(db, "open " + name)
                         : core::Error("sqlite: open " + name + ": out of memory");
    // The failed handle must still be closed; closing a null handle does nothing.
    sqlite3_close_v2(db);
    return std::unexpected(err);
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  return std::unique_ptr<Database>(new Database(db));
}

core::Status Database::Exec(std::string_view sql) {
  // sqlite3_exec runs every statement in the text and takes no parameters. Database uses it only
  // for fixed transaction commands.
  if (sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    return std::unexpected(SQLiteError(db_, sql));
  }
  return core::Ok();
}

core::Result<std::int64_t> Database::Run(const core::Context& ctx, std::string_view sql,
                                         const std::vector<std::string>& args,
                                         const RowVisitor* visit) {
  if (auto err = ctx.Err()) return std::unexpected(*err);
  sqlite3_stmt* raw = nullptr;
  // Only the first statement in `sql` is prepared. The tail pointer is null, so any text after
  // that statement is ignored.
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) !=
      SQLITE_OK) {
    return std::unexpected(SQLiteError(db_, "prepare"));
  }
  // Finalizes the statement on every return path, including visitor errors and cancellation.
  std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(raw, &sqlite3_finalize);
  for (std::size_t i = 0; i < args.size(); ++i) {
    // SQLite numbers parameters from 1, hence i + 1. SQLITE_TRANSIENT makes SQLite copy each
    // string, so `args` need not outlive the call. Every argument is bound as text.
    sqlite3_bind_text(raw, static_cast<int>(i + 1), args[i].data(),
                      static_cast<int>(args[i].size()), SQLITE_TRANSIENT);
  }
  for (;;) {
    const int rc = sqlite3_step(raw);
    if (rc == SQLITE_DONE) break;
    // Any other code, such as SQLITE_BUSY once the busy timeout has passed, ends the loop with the
    // connection's message.
    if (rc != SQLITE_ROW) return std::unexpected(SQLiteError(db_, "step"));
    if (visit) {
      // A visitor error stops stepping at once; the rows already visited stay visited.
      if (auto s = (*visit)(SQLRow(raw)); !s) return std::unexpected(s.error());
    }
    // Cancellation is checked between rows, so a long result stops early while a short one may
    // finish first.
    if (auto err = ctx.Err()) return std::unexpected(*err);
  }
  // For ExecContext this is the number of rows the statement changed. QueryContext discards it.
  return sqlite3_changes64(db_);
}

core::Status Database::QueryContext(const core::Context& ctx, std::string_view sql,
                                    const std::vector<std::string>& args, const RowVisitor& visit) {
  auto ran = Run(ctx, sql, args, &visit);
  if (!ran) return std::unexpected(ran.error());
  return core::Ok();
}

// BEGIN IMMEDIATE takes the write lock now, waiting up to kBusyTimeoutMs. A later write inside the
// transaction therefore cannot fail on a lock upgrade.
core::Result<std::unique_ptr<Transaction>> Database::Begin(const core::Context& ctx) {
  if (auto err = ctx.Err()) return std::unexpected(*err);
  if (auto s = Exec("BEGIN IMMEDIATE"); !s) return std::unexpected(s.error());
  return std::unique_ptr<Transaction>(new Transaction(*this));
}

// Calls Rollback, which does nothing after a successful Commit.
Transaction::~Transaction() { Rollback(); }

core::Status Transaction::QueryContext(const core::Context& ctx, std::string_view sql,
                                       const std::vector<std::string>& args,
                                       const RowVisitor& visit) {
  return db_.QueryContext(ctx, sql, args, visit);
}

core::Result<std::int64_t> Transaction::ExecContext(const core::Context& ctx, std::string_view sql,
                                                    const std::vector<std::string>& args) {
  return db_.Run(ctx, sql, args, nullptr);
}

core::Status Transaction::Commit() {
  // This also fires after a Rollback, because open_ is false then as well.
  if (!open_) return std::unexpected(core::Error("sqlite: transaction has already been committed"));
  auto s = db_.Exec("COMMIT");
  // A failed COMMIT leaves the transaction open; the rollback below ends it.
  if (s) open_ = false;
  return s;
}

void Transaction::Rollback() {
  if (!open_) return;
  // open_ is cleared first, so a second Rollback, including the one in the destructor, never sends
  // ROLLBACK again.
  open_ = false;
  (void)db_.Exec("ROLLBACK");  // nothing more can be done about a failed rollback
}

namespace detail {

core::Result<fs::path> AbsoluteDir(const fs::path& path) {
  auto made = platform::Fs().Absolute(path);
  if (!made) return std::unexpected(made.error());
  // lexically_normal drops "." and folds ".." textually, e.g. /a/b/../c becomes /a/c, before any
  // link is followed.
  const fs::path absolute = made->lexically_normal();
  auto resolved = platform::Fs().ResolveLinks(absolute);
  if (resolved) return *resolved;
  // A missing folder is not an error. The normalized absolute path comes back unresolved, and
  // StatePath then reports no database.
  if (platform::IsNotFound(resolved.error())) return absolute;
  return std::unexpected(resolved.error());
}

core::Result<fs::path> LookupState(const fs::path& home, const platform::Environment& env) {
  auto folder = ConfiguredSQLiteHome(home);
  if (!folder) return std::unexpected(folder.error());
  // Precedence is a non-empty sqlite_home, then the environment variable, then the home. An empty
  // value in either source counts as unset.
  if (folder->empty()) folder = env.Get(std::string(kSQLiteHomeVariable)).value_or("");
  fs::path dir = home;
  if (!folder->empty()) {
    dir = core::PathFromUtf8(*folder);
    // Only a named folder must be absolute: sqlite_home = "db" fails, while the home itself is
    // used as given.
    if (!dir.is_absolute()) return std::unexpected(ErrRelativeSQLiteHome);
  }
  auto resolved = AbsoluteDir(dir);
  if (!resolved) return std::unexpected(resolved.error());
  return StatePath(*resolved);
}

core::Result<fs::path> StatePath(const fs::path& folder) {
  auto entries = platform::Fs().ReadDir(folder);
  if (!entries) {
    // A folder that does not exist means no database, returned as an empty path.
    if (platform::IsNotFound(entries.error())) return fs::path();
    return std::unexpected(entries.error());
  }
  // Sorting by name fixes the order of ties. For example, state_01 and state_1 both read 1, and
  // the strict > below keeps the first by name, state_01.
  std::sort(
      entries->begin(), entries->end(),
      [](const platform::DirEntry& a, const platform::DirEntry& b) { return a.name < b.name; });
  std::string winner;
  std::int64_t best = -1;
  for (const platform::DirEntry& entry : *entries) {
    // Entries without file information, and entries that are not regular files such as folders,
    // are skipped even when the name matches.
    if (!entry.info || !entry.info->IsRegular()) continue;
    auto groups = kStateName.FindStringSubmatch(entry.name);
    if (groups.size() < 2) continue;
    std::int64_t number = 0;
    const std::string& digits = groups[1];
    // The comparison is numeric, so state_12 beats state_5 although "state_5" sorts later by name.
    // Digits too large for int64 make from_chars fail, and that file is skipped.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (ec != std::errc() || end != digits.data() + digits.size()) continue;
    if (number > best) {
      best = number;
      winner = entry.name;
    }
  }
  // No matching file gives an empty path, not an error.
  return winner.empty() ? fs::path() : folder / core::PathFromUtf8(winner);
}

core::Result<std::unique_ptr<Database>> OpenState(const fs::path& path, bool writable) {
  // An empty path from StatePath means no database: the result is a null pointer with no error.
  if (path.empty()) return std::unique_ptr<Database>();
  return Database::Open(path, writable);
}

core::Result<Threads> ReadState(const core::Context& ctx, Queryer& q) {
  // std::less<> lets contains() take string literals without building a std::string.
  std::set<std::string, std::less<>> columns;
  auto listed = q.QueryContext(ctx, "SELECT name FROM pragma_table_info('threads')", {},
                               [&](const SQLRow& row) {
                                 columns.insert(row.Text(0));
                                 return core::Ok();
                               });
  if (!listed) return std::unexpected(listed.error());
  // These four columns must exist. history_mode and updated_at_ms are optional and are substituted
  // below when absent.
  for (const char* needed : {"id", "model_provider", "rollout_path", "updated_at"}) {
    if (!columns.contains(needed)) return std::unexpected(ErrUnknownSchema);
  }
  // "updated_at" holds seconds in older databases and milliseconds in newer ones; taking a
  // millisecond value for seconds would date every thread far in the future (always active).
  const std::string updated = core::Sprintf(
      "CASE WHEN COALESCE(updated_at, 0) >= %d THEN COALESCE(updated_at, 0) "
      "ELSE COALESCE(updated_at, 0) * 1000 END",
      kMillisecondsFrom);
  // The column order 0–4 must match the Thread fields built at the insert below. Traced: an
  // updated_at of 1700000000 is below kMillisecondsFrom and becomes 1700000000000; 1700000000000
  // stays as it is; NULL becomes 0.
  std::string sql = "SELECT id, COALESCE(model_provider, ''), COALESCE(rollout_path, ''), ";
  sql += columns.contains("history_mode") ? "COALESCE(history_mode, '')" : "''";
  sql += ", ";
  // updated_at_ms wins when it is neither NULL nor 0. NULLIF turns a 0 into NULL, so COALESCE
  // falls back to the converted updated_at.
  sql += columns.contains("updated_at_ms") ? "COALESCE(NULLIF(updated_at_ms, 0), " + updated + ")"
                                           : updated;
  sql += " FROM threads";

  Threads threads;
  auto read = q.QueryContext(ctx, sql, {}, [&](const SQLRow& row) -> core::Status {
    // A NULL id is rejected because Text would read it as "" and file the row under an empty key.
    if (row.IsNull(0)) return std::unexpected(core::Error("sqlite: scan threads: id is NULL"));
    // A repeated id keeps the row read last. The SELECT has no ORDER BY, so SQLite decides which
    // row that is.
    threads.insert_or_assign(row.Text(0),
                             Thread{row.Text(1), row.Text(2), row.Text(3), row.Int64(4)});
    return core::Ok();
  });
  if (!read) return std::unexpected(read.error());
  return threads;
}

}  // namespace detail
}  // namespace quorvex::history
