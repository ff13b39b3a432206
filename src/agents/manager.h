// The agent manager: turns a request to change clients' configuration (an import, the official
// restore, the restore of a backup) into a preview, keeps that preview as the one pending
// preview, and applies it on confirmation. It never edits a client's file itself: each adapter
// edits scratch copies inside a staging, and a confirmed plan is written all or nothing, after
// an encrypted backup of everything it replaces, together with "records.json".
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/agent.h"
#include "agents/manager_records.h"
#include "backup/store.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/pending.h"
#include "core/random.h"
#include "plan/plan.h"
#include "platform/environment.h"

namespace quorvex::agents {

// "preview expired": the preview id is not the pending one (another preview replaced it, or it
// was applied already). Compared by identity.
extern const core::Error ErrPreviewExpired;

// "请选择要配置的智能体": an import names no client, or more than there are (each is chosen once at
// most). Compared by identity.
extern const core::Error ErrNoAgentsChosen;
// An import of `chosen` clients: ErrNoAgentsChosen unless it names one client to ClientCount().
core::Status CheckChoiceCount(std::size_t chosen);

// "unfinished apply": an earlier apply was cut short and could not be put right yet (its backup
// cannot be read, a file cannot be read or written), so no other apply may run over it. Compared
// by identity; the error carries an UnfinishedApply and the cause.
extern const core::Error ErrUnfinishedApply;
struct UnfinishedApply {
  // The clients of the apply that is waiting, the ones that stopped it first.
  std::vector<std::string> clients;
  // Why it could not be put right, in the platform's or the store's words.
  std::string reason;
};

// Files whose old and new contents together are longer than this are shown by their sizes only.
inline constexpr std::size_t kMaxPreviewBytes = 65'536;
// Unchanged lines kept around each change of a line difference.
inline constexpr int kPreviewContext = 3;

// The restore of a backup entry that holds the program's own records rather than client files
// (the environment variables a conflict removal saved): what the preview shows, and what
// applying it runs.
struct OwnRestore {
  std::vector<FilePreview> files;
  std::function<core::Status()> apply;
};
// Looks at a loaded backup entry: nothing when it holds none of the restorer's records.
using OwnRestorer = std::function<core::Result<std::optional<OwnRestore>>(const backup::Entry&)>;

namespace detail {

struct ApplyJournal;

// What the manager must do on apply for one client of the pending preview.
struct pending {
  // The client's staged changes, each with its Secret flag set by the preview.
  plan::Plan plan;
  // "import", "official" or "restore".
  std::string reason;
  // The imported key; empty for the official restore and a backup restore.
  std::string key;
  std::optional<ImportSnapshot> snapshot;
  // The record a restored backup carried.
  std::optional<struct Record> restored;
  // The status probe repeated on apply, and what it answered while planning.
  std::function<agents::Status()> verifyStatus;
  agents::Status priorStatus;
  // Applying must update the records although no file shown in the preview changes.
  bool recordOnly = false;
  // The restore of the program's own records, run after the files are written.
  std::function<core::Status()> ownRestore;
};

}  // namespace detail

// What Recover did.
struct Recovery {
  // The clients whose import (or restore) was undone, in the apply's order.
  std::vector<std::string> Undone;
  // Files left alone because they were changed after the crash.
  std::vector<std::string> Kept;
  // Where a journal that could not be acted on was set aside; empty when none was.
  std::string SetAside;
  // The clients that journal names, as it names them (nothing vouches for them): an apply to
  // them may have been cut short and left as it was, so the user is asked to look at them.
  std::vector<std::string> Unchecked;
  // A file was put back or removed again: a preview made before it saw other files.
  bool Changed = false;
};

class Manager {
 public:
  // `backups` must be set. The random source draws the preview ids, the clock dates the records,
  // and the environment and folders locate the data directory holding "records.json".
  explicit Manager(std::shared_ptr<backup::Store> backups,
                   core::Random& random = core::SystemRandom(),
                   core::Clock& clock = core::SystemClock(),
                   const platform::Environment& env = platform::SystemEnvironment(),
                   const platform::Folders& folders = platform::SystemFolders());

  // Shared with the services.
  std::shared_ptr<backup::Store> Backups;

  // How PlanRestore puts back entries of the program's own records; set once at start-up,
  // before the first plan. Without it such entries are refused.
  void SetOwnRestorer(OwnRestorer restorer) { ownRestorer_ = std::move(restorer); }

  // Every preview is made from settled files: an apply cut short (a failed write whose put-back
  // failed too, in this run) is put right first, as Recover. While it cannot be, the preview is
  // made all the same, and its apply refuses with the reason.

  // Stages the import of every target and makes the batch the pending preview.
  core::Result<BatchPreview> PlanImports(std::vector<ImportTarget> targets);
  // The import into one client, neither tracked nor an update; the preview carries the batch id.
  core::Result<Preview> PlanImport(AgentPtr agent, Import import);
  // Removes the toolkit's settings, or returns to the client's first backed-up state.
  core::Result<Preview> PlanOfficial(AgentPtr agent);
  // Puts back the files of one backup entry of the client.
  core::Result<Preview> PlanRestore(AgentPtr agent, std::string_view entryID);

  // Writes the pending preview named by `id` and consumes it, whatever the outcome. An apply cut
  // short earlier is put right first (as Recover); while it cannot be, ErrUnfinishedApply; when
  // that changed a file, the preview was made from files that are no longer there:
  // ErrPreviewExpired. A failed write is undone by the same rule as a crash (a file changed
  // since it was written is left alone and named); when that cannot be finished, the write's
  // error joined with the ErrUnfinishedApply one, in that order.
  core::Status Apply(std::string_view id);

  // Puts right an apply that a crash or a power loss cut short, for a start before anything
  // else. An apply that was written whole stays; otherwise every client of it gets every file
  // back from its backup entry, byte for byte and with its permission bits, except a file that
  // has changed since (then it is left alone and named), and "records.json" is as before. The
  // journal is set aside, untouched and unused, when it disagrees with the backup entries it
  // names or is no apply's (then the Recovery says where it went). Nothing when no apply was
  // cut short. Safe to run again when cut short itself; a failure (ErrUnfinishedApply), only for
  // what may heal (a file or the store that cannot be read now, a backup key out of reach, a
  // file that cannot be put back yet), keeps the journal for the next try.
  core::Result<std::optional<Recovery>> Recover();

 private:
  AgentPtr configAgent(AgentPtr agent) const;
  core::Result<Preview> singlePreview(const AgentPtr& agent, std::string_view reason,
                                      std::vector<plan::Change> changes,
                                      std::optional<struct Record> restored);
  Preview ownPreview(const Agent& agent, OwnRestore own);
  std::string remember(std::vector<detail::pending> entries);
  static core::Status checkImportPaths(const std::vector<detail::pending>& entries);
  std::string newPreviewID();
  core::Result<std::vector<plan::Change>> stageRecords(const std::vector<detail::pending>& entries,
                                                       std::optional<std::string>& before) const;
  // The ids of the entries saved, one per entry with changes, in order.
  core::Result<std::vector<std::string>> saveBackups(const std::vector<detail::pending>& entries,
                                                     const std::optional<std::string>& before);
  core::Result<std::filesystem::path> journalPath() const;
  core::Result<std::filesystem::path> recordsPath() const;
  // Recover, under mu_.
  core::Result<std::optional<Recovery>> recoverLocked();
  // Recover before a preview is staged; a failure is left for the apply to tell.
  void recoverForPreview();
  // Makes the plan of `journal` whole as Recover does and then removes the journal file.
  core::Result<Recovery> settle(const detail::ApplyJournal& journal,
                                const std::filesystem::path& journalFile);

  core::Random& random_;
  core::Clock& clock_;
  const platform::Environment& env_;
  const platform::Folders& folders_;
  OwnRestorer ownRestorer_;

  // Held to swap the pending preview, and for the whole of an apply.
  std::mutex mu_;
  core::Pending<std::vector<detail::pending>> pending_;
};

}  // namespace quorvex::agents
