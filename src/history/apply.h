// Carrying out a previewed history run (Preview::Apply). Nothing the preview relied on may have
// changed: the preview is computed again and must list the same threads. Codex's writer lock of
// every thread is held throughout; the index is checked and changed inside one immediate
// transaction; one encrypted backup entry keeps the candidate list and the old bytes of every
// session file before anything is written; a migration records its threads in the ledger before
// any change, a restore forgets them only after its changes are committed. The index change is
// committed after the files are written; when a write or the commit fails, every written file is
// put back unless Codex changed it since.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "history/preview.h"

namespace quorvex::history {

// The backup store's owner name of history runs and the reasons of its entries.
inline constexpr std::string_view kBackupOwner = "codex-history";
inline constexpr std::string_view kReasonMigrate = "history-migrate";
inline constexpr std::string_view kReasonRestore = "history-restore";

// "无法创建会话的加密备份，已停止同步"
extern const core::Error ErrBackup;
// "会话归属已恢复，但同步记录未能更新，可重试撤回": a restore that changed everything but could
// not update the ledger; the error carries the Handled count.
extern const core::Error ErrLedgerNotUpdated;
// "会话文件有新变更，已保留加密备份和同步记录": a written file that changed again before it could
// be put back; it was left alone.
extern const core::Error ErrChangedAgain;

// The payload of ErrLedgerNotUpdated: the threads the run did handle.
struct Handled {
  int count = 0;
};

namespace detail {

// One session file to write.
struct FileChange {
  Rollout file;  // as previewed
  std::string old;
  std::string next;
  std::uint32_t mode = 0600;  // permission bits when the rewrite was prepared
};

// The candidate list as the backup entry keeps it.
std::string CandidatesJSON(const std::vector<Candidate>& items);

// The ledger as compact JSON, members by id, written with permission bits 0600.
core::Status SaveOwnership(const std::filesystem::path& path, const Ledger& ledger);

// Writes the files (each checked against its old bytes just before), then commits `tx` when
// given. On any failure the written files are put back, last first, unless they changed again.
core::Status ApplyChanges(const core::Context& ctx, const std::vector<FileChange>& changes,
                          Transaction* tx);

// Moves one index row from `previous` to `next`: ErrChanged unless exactly that row changed.
core::Status ChangeThread(const core::Context& ctx, Transaction& tx, const std::string& rowID,
                          const std::string& previous, const std::string& next);

}  // namespace detail
}  // namespace quorvex::history
