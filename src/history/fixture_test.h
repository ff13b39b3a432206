// A Codex home for the history tests: session files made plain or with libzstd, a real SQLite
// state database with Codex's "threads" table, and the program's facilities with a fake clock
// and environment.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "history/preview.h"
#include "platform/fake/environment.h"
#include "platform/fake/filelock.h"
#include "testsupport/fake_clock.h"
#include "testsupport/temp_dir.h"

namespace quorvex::history::testing {

inline constexpr std::string_view kRelay = "quorvex";

// A thread id made from a number: 00000000-0000-4000-8000-<n as 12 digits>.
std::string ThreadID(int n);

// A header line as Codex writes it (no newline).
std::string HeaderLine(std::string_view id, std::string_view provider);
// The header, a newline and `body` bytes of further JSON lines.
std::string SessionContent(std::string_view id, std::string_view provider, std::size_t body = 200);

// One frame, content size declared.
std::string Zstd(std::string_view content, int level = 3);
// Several frames, one per part.
std::string ZstdFrames(const std::vector<std::string_view>& parts);
// One frame written as a stream: no content size in the header, a window of 2^windowLog.
std::string ZstdStreamed(std::string_view content, int windowLog = 20);

// The session file name of a thread.
std::string RolloutFile(std::string_view id, bool compressed);

core::TimePoint FromNanos(std::int64_t ns);

// The "threads" table as Codex keeps it.
struct Schema {
  bool historyMode = true;
  bool updatedAtMs = true;
};

class StateDB {
 public:
  explicit StateDB(const std::filesystem::path& path, Schema schema = {});
  ~StateDB();
  StateDB(const StateDB&) = delete;
  StateDB& operator=(const StateDB&) = delete;

  void Exec(const std::string& sql);
  // A row; `updatedSeconds` for "updated_at" (and its milliseconds for "updated_at_ms").
  void AddRow(std::string_view id, std::string_view provider, std::string_view path,
              std::string_view mode, std::int64_t updatedSeconds);
  std::string Provider(std::string_view id);
  sqlite3* handle() { return db_; }

 private:
  sqlite3* db_ = nullptr;
  Schema schema_;
};

class CodexHome {
 public:
  CodexHome();

  const std::filesystem::path& home() const { return home_; }
  Facilities sys() { return Facilities{locks, clock, env, folders}; }

  struct Session {
    bool compressed = false;
    std::string folder = "sessions/2025/01/02";
    std::size_t body = 200;
  };
  // A session file last modified an hour before the fake clock's time.
  Rollout AddSession(std::string_view id, std::string_view provider, Session s);
  Rollout AddSession(std::string_view id, std::string_view provider) {
    return AddSession(id, provider, Session{});
  }
  // Writes `content` as a session file of `id` and ages it.
  Rollout AddFile(const std::filesystem::path& path, std::string_view content);
  // The file as a Rollout (its current size and time).
  static Rollout Seen(const std::filesystem::path& path);

  StateDB& CreateState(Schema schema = {});
  std::filesystem::path StatePath() const { return home_ / "state_5.sqlite"; }
  StateDB& db() { return *db_; }
  // Closes the database, so that it can be removed (Windows keeps an open file's name).
  void CloseState() { db_.reset(); }

  // Long ago, as seconds and as a time point.
  std::int64_t OldSeconds() const;
  core::TimePoint Old() const;

  testsupport::TempDir dir;
  testsupport::FakeClock clock;
  platform::fake::FakeEnvironment env;
  platform::fake::FakeFolders folders;
  platform::fake::FaultyFileLocks locks;

 private:
  std::filesystem::path home_;
  std::unique_ptr<StateDB> db_;
};

}  // namespace quorvex::history::testing
