/*
 * Builds the on-disk material the history tests run against. Session contents are a header line
 * followed by repeated body lines, and can be compressed with libzstd as one frame, as several
 * frames, or as one streamed frame with no declared size. StateDB is a SQLite database whose
 * threads table can be made with or without the history_mode and updated_at_ms columns. CodexHome
 * ties all of this to a temporary directory. AddSession and AddFile write a file, set its times an
 * hour before the clock's time, and report it through Seen. CreateState must run before db(),
 * since db_ starts empty.
 */
#include "history/fixture_test.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zstd.h>

#include "core/path.h"
#include "platform/fs.h"

namespace quorvex::history::testing {

namespace fs = std::filesystem;

// The number fills the last group as 12 zero-padded decimal digits, so ThreadID(7) ends in
// 000000000007.
std::string ThreadID(int n) { return fmt::format("00000000-0000-4000-8000-{:012d}", n); }

std::string HeaderLine(std::string_view id, std::string_view provider) {
  // Doubled braces are fmt's escapes for literal JSON braces. Only the id and the provider are
  // substituted; every other field is fixed.
  return fmt::format(
      R"({{"timestamp":"2025-01-02T03:04:05.000Z","type":"session_meta","payload":{{"id":"{}",)"
      R"("timestamp":"2025-01-02T03:04:05.000Z","cwd":"/work","originator":"codex_cli_rs",)"
      R"("cli_version":"0.50.0","model_provider":"{}","instructions":null}}}})",
      id, provider);
}

std::string SessionContent(std::string_view id, std::string_view provider, std::size_t body) {
  std::string out = HeaderLine(id, provider) + "\n";
  // Body lines are appended whole until the total, header included, reaches at least body bytes.
  // The result can therefore exceed body by up to one line, and a body no larger than the header
  // gives the header alone.
  const std::string line =
      R"({"timestamp":"2025-01-02T03:04:06.000Z","type":"response_item","payload":{"text":"hello"}})"
      "\n";
  while (out.size() < body) out += line;
  return out;
}

std::string Zstd(std::string_view content, int level) {
  // ZSTD_compressBound gives the worst-case compressed size, so the single ZSTD_compress call has
  // room; the string is cut to the real length afterwards.
  std::string out(ZSTD_compressBound(content.size()), '\0');
  const std::size_t n =
      ZSTD_compress(out.data(), out.size(), content.data(), content.size(), level);
  // A compression error is recorded as a gtest failure without stopping the test.
  EXPECT_FALSE(ZSTD_isError(n));
  out.resize(n);
  return out;
}

std::string ZstdFrames(const std::vector<std::string_view>& parts) {
  std::string out;
  // Concatenated zstd frames form one stream that decoders read as the parts joined in order. An
  // empty parts list gives an empty string.
  for (std::string_view part : parts) out += Zstd(part);
  return out;
}

std::string ZstdStreamed(std::string_view content, int windowLog) {
  ZSTD_CCtx* ctx = ZSTD_createCCtx();
  // The window is 2^windowLog bytes, so the default of 20 gives 1048576.
  ZSTD_CCtx_setParameter(ctx, ZSTD_c_windowLog, windowLog);
  // The 1024 extra bytes leave room for streaming overhead beyond ZSTD_compressBound.
  std::string out(ZSTD_compressBound(content.size()) + 1024, '\0');
  ZSTD_outBuffer o{out.data(), out.size(), 0};
  // Fed in two calls, so the encoder never learns the size and keeps the window it was given.
  const std::size_t half = content.size() / 2;
  ZSTD_inBuffer first{content.data(), half, 0};
  EXPECT_FALSE(ZSTD_isError(ZSTD_compressStream2(ctx, &o, &first, ZSTD_e_continue)));
  ZSTD_inBuffer rest{content.data() + half, content.size() - half, 0};
  std::size_t left;
  do {
    // With ZSTD_e_end, the return value is the number of bytes still to flush. The loop repeats
    // until it is 0, or stops at an error so that a failing call cannot loop forever.
    left = ZSTD_compressStream2(ctx, &o, &rest, ZSTD_e_end);
    EXPECT_FALSE(ZSTD_isError(left));
  } while (left != 0 && !ZSTD_isError(left));
  ZSTD_freeCCtx(ctx);
  // o.pos counts the bytes written across both calls.
  out.resize(o.pos);
  return out;
}

std::string RolloutFile(std::string_view id, bool compressed) {
  // RolloutFile("abc", true) gives rollout-2025-01-02T03-04-05-abc.jsonl.zst; an uncompressed name
  // ends at .jsonl.
  return fmt::format("rollout-2025-01-02T03-04-05-{}.jsonl{}", id, compressed ? ".zst" : "");
}

core::TimePoint FromNanos(std::int64_t ns) {
  // If TimePoint's duration is coarser than nanoseconds, duration_cast truncates the extra digits.
  return core::TimePoint(
      std::chrono::duration_cast<core::TimePoint::duration>(std::chrono::nanoseconds(ns)));
}

StateDB::StateDB(const fs::path& path, Schema schema) : schema_(schema) {
  EXPECT_EQ(sqlite3_open(core::Utf8(path).c_str(), &db_), SQLITE_OK);
  // A three-second busy timeout lets statements wait for a lock held by another connection, such
  // as the code under test, instead of failing at once with SQLITE_BUSY.
  sqlite3_busy_timeout(db_, 3000);
  // Write-ahead logging lets readers on other connections work while this connection writes.
  Exec("PRAGMA journal_mode=WAL");
  std::string sql =
      "CREATE TABLE IF NOT EXISTS threads (id TEXT PRIMARY KEY, rollout_path TEXT NOT NULL, "
      "created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, source TEXT NOT NULL DEFAULT "
      "'cli', model_provider TEXT NOT NULL, cwd TEXT NOT NULL DEFAULT '/work', title TEXT NOT "
      "NULL DEFAULT '', archived INTEGER NOT NULL DEFAULT 0";
  // Optional columns go before the closing parenthesis added by the Exec below, so Schema{false,
  // false} gives the table without either column.
  if (schema.historyMode) sql += ", history_mode TEXT";
  if (schema.updatedAtMs) sql += ", updated_at_ms INTEGER";
  Exec(sql + ")");
}

StateDB::~StateDB() { sqlite3_close(db_); }

void StateDB::Exec(const std::string& sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
  // The failure text carries the SQL and SQLite's message. message stays null on success, and
  // sqlite3_free accepts null.
  EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (message ? message : "");
  sqlite3_free(message);
}

void StateDB::AddRow(std::string_view id, std::string_view provider, std::string_view path,
                     std::string_view mode, std::int64_t updatedSeconds) {
  std::string columns = "id, rollout_path, created_at, updated_at, model_provider";
  // Values are placed into the SQL text unescaped, so ids, paths, providers and modes must not
  // contain single quotes.
  std::string values =
      fmt::format("'{}', '{}', {}, {}, '{}'", id, path, updatedSeconds, updatedSeconds, provider);
  if (schema_.historyMode) {
    columns += ", history_mode";
    // An empty mode stores NULL rather than an empty string; this is how a row without a history
    // mode is made.
    values += mode.empty() ? ", NULL" : fmt::format(", '{}'", mode);
  }
  if (schema_.updatedAtMs) {
    columns += ", updated_at_ms";
    // updatedSeconds of 1700000000 gives updated_at_ms of 1700000000000.
    values += fmt::format(", {}", updatedSeconds * 1000);
  }
  Exec(fmt::format("INSERT INTO threads ({}) VALUES ({})", columns, values));
}

std::string StateDB::Provider(std::string_view id) {
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db_, "SELECT model_provider FROM threads WHERE id = ?", -1, &stmt, nullptr);
  // SQLITE_TRANSIENT makes SQLite copy the bytes, and the explicit length means the string_view
  // needs no terminator.
  sqlite3_bind_text(stmt, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
  std::string out;
  // Only the first matching row is read; an unknown id yields an empty string.
  if (sqlite3_step(stmt) == SQLITE_ROW) {
    out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  }
  sqlite3_finalize(stmt);
  return out;
}

CodexHome::CodexHome()
    : clock(std::chrono::system_clock::now() + std::chrono::minutes(10)),
      folders(dir.path() / "user"),
      home_(dir.path() / "codex") {
  fs::create_directories(home_);
  env.Set("QUORVEX_TOOLKIT_DATA", core::Utf8(dir.path() / "data"));
}

std::int64_t CodexHome::OldSeconds() const {
  // Old as whole seconds since the epoch, which is the unit AddRow takes for updated_at.
  return std::chrono::duration_cast<std::chrono::seconds>(Old().time_since_epoch()).count();
}

// Computed from the clock on each call, so advancing the fake clock moves it too.
core::TimePoint CodexHome::Old() const { return clock.Now() - std::chrono::hours(1); }

Rollout CodexHome::AddFile(const fs::path& path, std::string_view content) {
  testsupport::WriteFileOrDie(path, content);
  // Both times are set to an hour before the clock, far outside the 60-second active window the
  // preview applies.
  EXPECT_TRUE(platform::Fs().SetTimes(path, Old(), Old()));
  return Seen(path);
}

Rollout CodexHome::AddSession(std::string_view id, std::string_view provider, Session s) {
  const std::string content = SessionContent(id, provider, s.body);
  // make_preferred turns the folder's forward slashes into the platform's separator.
  return AddFile(home_ / core::PathFromUtf8(s.folder).make_preferred() /
                     core::PathFromUtf8(RolloutFile(id, s.compressed)),
                 s.compressed ? Zstd(content) : content);
}

Rollout CodexHome::Seen(const fs::path& path) {
  // Lstat does not follow links, so a link reports its own size and time. A failed stat records a
  // test failure and returns an empty Rollout.
  auto info = platform::Fs().Lstat(path);
  EXPECT_TRUE(info) << path;
  if (!info) return {};
  return Rollout{
      core::Utf8(path), info->size,
      std::chrono::duration_cast<std::chrono::nanoseconds>(info->modTime.time_since_epoch())
          .count()};
}

StateDB& CodexHome::CreateState(Schema schema) {
  // The new StateDB opens before the assignment destroys any earlier one, so two connections to
  // the file exist briefly.
  db_ = std::make_unique<StateDB>(StatePath(), schema);
  return *db_;
}

}  // namespace quorvex::history::testing
