#include "agents/manager.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <system_error>

#include "agents/list.h"
#include "agents/preview_secrets.h"
#include "agents/provider_json.h"
#include "core/format.h"
#include "core/path.h"
#include "core/strings.h"
#include "edit/file.h"
#include "json/decode.h"
#include "plan/diff.h"
#include "plan/stage.h"
#include "platform/fs.h"
#include "steady/steady.h"

namespace quorvex::agents {

using namespace detail;

const core::Error ErrPreviewExpired("preview expired");
const core::Error ErrNoAgentsChosen("请选择要配置的智能体");
const core::Error ErrUnfinishedApply("unfinished apply");

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kPreviewIDLength = 26;
// The permission bits by which the file's group and everyone else read it.
constexpr std::uint32_t kReadByOthers = 0044;

// The adapter's staging with its ownership file, when it keeps one, as the one internal path.
core::Result<std::vector<plan::Change>> stageAgent(const Agent& agent, const plan::EditFunc& edit) {
  auto path = agent.managedSettingsPath();
  if (!path) return std::unexpected(path.error());
  std::vector<fs::path> internal;
  if (!path->empty()) internal.push_back(plan::Clean(*path));
  return plan::Stage(edit, internal);
}

// A side of a difference with the values of credential-named members masked, whichever way
// the change goes. A client that removes its provider entry keeps JSON settings only, so a file
// that does not parse is hidden whole; another client's file that is not JSON (TOML) is shown
// with its secret values masked as the keys are (secretValues).
std::string Redacted(const Info& info, const SecretKeys& keys, std::string_view text) {
  if (info.RemoveProvider) return redactProviderJSON(text, keys);
  return redactJSONSecrets(text, keys).value_or(std::string(text));
}

// The keys to mask and the secrets that either side of the file holds in its own format, longest
// first, so that a secret holding another is masked whole.
std::vector<std::string> MasksOf(const plan::Change& change, const SecretKeys& keys,
                                 std::vector<std::string> masks) {
  for (const std::optional<std::string>* side : {&change.Old, &change.New}) {
    if (!*side) continue;
    std::vector<std::string> found = secretValues(change.Path, **side, keys);
    masks.insert(masks.end(), std::make_move_iterator(found.begin()),
                 std::make_move_iterator(found.end()));
  }
  std::ranges::stable_sort(masks, std::greater<>{}, &std::string::size);
  return masks;
}

// What the user is shown of one staged file: its sizes only when it holds credentials the client
// keeps to itself or when it is too large for a line difference; else the masked lines.
void ChooseBody(const Agent& agent, const Info& info, const plan::Change& change,
                const std::vector<std::string>& masks, FilePreview& file) {
  const std::string_view oldText = change.Old ? std::string_view(*change.Old) : "";
  const std::string_view newText = change.New ? std::string_view(*change.New) : "";
  if (change.Secret && agent.credentialConfigSummary()) {
    file.Summary = core::Sprintf("配置包含凭据，已隐藏文件内容（%d → %d 字节）", oldText.size(),
                                 newText.size());
    return;
  }
  if (oldText.size() + newText.size() > kMaxPreviewBytes) {
    file.Summary = core::Sprintf("%d → %d bytes", oldText.size(), newText.size());
    return;
  }
  const SecretKeys keys = agent.secretKeys();
  file.Lines = plan::Diff(Redacted(info, keys, oldText), Redacted(info, keys, newText),
                          MasksOf(change, keys, masks), kPreviewContext);
}

// Group and others lose read access to a file that is to hold the key and that they can read
// now; whether that is so. A system that keeps no such bits (Windows keeps only whether a file
// may be written) has nothing to take away, and the preview must not claim it does.
bool MakePrivate(plan::Change& change) {
  if (!change.Secret || !change.Existed || !change.New) return false;
  auto info = platform::Fs().Stat(core::PathFromUtf8(change.Path));
  if (!info || (info->mode & kReadByOthers) == 0) return false;
  const std::uint32_t mode = info->mode & ~kReadByOthers;
  if ((platform::KeptMode(mode) & kReadByOthers) != 0) return false;
  change.Mode = mode;
  return true;
}

// The permission bits each file had before the program first took some of them away: the
// oldest of the client's backups that kept bits of the file tells (a later one saw them taken
// already, or taken by hand).
core::Result<std::map<std::string, std::uint32_t, std::less<>>> OriginalModes(backup::Store& store,
                                                                              std::string_view id) {
  auto entries = store.List(id);
  if (!entries) return std::unexpected(entries.error());
  std::map<std::string, std::uint32_t, std::less<>> modes;
  for (auto entry = entries->rbegin(); entry != entries->rend(); ++entry) {
    for (const backup::File& file : entry->Files) {
      if (file.Mode != 0) modes.emplace(file.Path, file.Mode);
    }
  }
  return modes;
}

// The file is there with permission bits other than `mode` (as the system keeps that).
bool ModeDiffers(const std::string& path, std::uint32_t mode) {
  auto info = platform::Fs().Stat(core::PathFromUtf8(path));
  return info && info->mode != platform::KeptMode(mode);
}

// A restore gives back the permission bits the backup kept, also of a file whose bytes already
// are the saved ones: that file gets a change that writes the same bytes with those bits.
void RestoreModes(const std::vector<const backup::File*>& files,
                  std::vector<plan::Change>& changes) {
  for (const backup::File* file : files) {
    if (file->Mode == 0 || !file->Existed) continue;
    const std::string path = core::Utf8(plan::Clean(core::PathFromUtf8(file->Path)));
    auto change = std::ranges::find(changes, path, &plan::Change::Path);
    if (change != changes.end()) {
      change->Mode = file->Mode;
    } else if (ModeDiffers(path, file->Mode)) {
      changes.push_back({.Path = path,
                         .Existed = true,
                         .Old = file->Data,
                         .New = file->Data,
                         .Mode = file->Mode});
    }
  }
}

struct Made {
  Preview preview;
  pending entry;
};

Made makePreview(const Agent& agent, std::string_view reason, std::vector<plan::Change> changes,
                 std::string_view key) {
  const Info info = agent.Info();
  std::vector<std::string> masks;
  if (!key.empty()) masks.emplace_back(key);
  if (std::string current = agent.Status().Key; !current.empty()) {
    masks.push_back(std::move(current));
  }
  Made made{.preview = {.Agent = info.ID, .Name = info.Name},
            .entry = {.reason = std::string(reason)}};
  for (plan::Change& change : changes) {
    if (change.Internal) continue;
    change.Secret = agent.Secret(core::PathFromUtf8(change.Path));
    FilePreview file{.Path = change.Path, .Existed = change.Existed, .Remove = !change.New};
    if (!key.empty()) file.MakesPrivate = MakePrivate(change);
    file.RestoresMode =
        key.empty() && change.New && change.Mode && ModeDiffers(change.Path, *change.Mode);
    ChooseBody(agent, info, change, masks, file);
    made.preview.Files.push_back(std::move(file));
  }
  made.entry.plan = {.Agent = info.ID, .Changes = std::move(changes)};
  made.entry.key = std::string(key);
  return made;
}

// The conflicts the user chose to replace must still be conflicts the adapter replaced.
bool ReplacementsHold(const Import& import, const ImportOutcome& outcome) {
  return std::ranges::all_of(import.ReplaceModels, [&](const std::string& revision) {
    return std::ranges::any_of(outcome.ModelConflicts, [&](const ModelConflict& c) {
      return c.Revision == revision && c.Replaced;
    });
  });
}

// An import that changes no visible file still has to be recorded when the records do not say
// yet that this key and these models were imported, or when only the ownership file changes.
bool NeedsRecord(const ImportTarget& target, const Import& import, bool hasChanges,
                 const RecordMap& records, std::string_view id) {
  if (hasChanges) return true;
  const auto it = records.find(id);
  const std::string recorded = it == records.end() ? "" : it->second.KeyHash;
  const std::optional<ImportSnapshot> snapshot =
      it == records.end() ? std::nullopt : it->second.Import;
  return recorded != KeyHash(import.Key) || snapshot != target.Snapshot;
}

// The status check repeated on apply: where the client points then. A single-model import is
// checked on that model's own entry, whatever model the records name now.
std::function<Status()> StatusProbe(const AgentPtr& agent,
                                    const std::optional<ImportSnapshot>& snapshot) {
  if (snapshot && !snapshot->SingleModel.empty()) {
    return [agent, single = snapshot->SingleModel] { return agent->modelStatus(single, false); };
  }
  return [agent] { return agent->Status(); };
}

core::Error SharedFile(std::string_view path) {
  return core::Errorf("所选智能体会修改同一个文件，请分别应用：%s", path);
}

}  // namespace

core::Status CheckChoiceCount(std::size_t chosen) {
  if (chosen == 0 || chosen > ClientCount()) return std::unexpected(ErrNoAgentsChosen);
  return core::Ok();
}

Manager::Manager(std::shared_ptr<backup::Store> backups, core::Random& random, core::Clock& clock,
                 const platform::Environment& env, const platform::Folders& folders)
    : Backups(std::move(backups)), random_(random), clock_(clock), env_(env), folders_(folders) {}

AgentPtr Manager::configAgent(AgentPtr agent) const {
  if (AgentPtr bound = agent->withBackupStore(Backups)) return bound;
  return agent;
}

void Manager::recoverForPreview() {
  std::lock_guard lock(mu_);
  // The apply runs the recovery again before it writes and refuses, with its reason, while it
  // fails; a preview has nothing better to say about it.
  (void)recoverLocked();
}

core::Result<BatchPreview> Manager::PlanImports(std::vector<ImportTarget> targets) {
  if (auto counted = CheckChoiceCount(targets.size()); !counted) {
    return std::unexpected(counted.error());
  }
  recoverForPreview();
  const RecordMap records = agents::Records(env_, folders_);
  BatchPreview batch;
  std::vector<pending> entries;
  std::set<std::string> seen;
  for (ImportTarget& target : targets) {
    const AgentPtr agent = configAgent(target.Agent);
    const Info info = agent->Info();
    if (!seen.insert(info.ID).second) {
      return std::unexpected(core::Errorf("%s 被重复选择", info.Name));
    }
    const Import& import = target.Import;
    ImportOutcome outcome;
    auto changes = stageAgent(*agent, [&](const Redirect& redirect) -> core::Status {
      auto staged = agent->StageImport(redirect, import);
      if (!staged) return std::unexpected(staged.error());
      outcome = std::move(*staged);
      return core::Ok();
    });
    if (!changes) return std::unexpected(core::Errorf("%s：%w", info.Name, changes.error()));
    if (!ReplacementsHold(import, outcome)) {
      return std::unexpected(core::Error("冲突模型配置已变化，请返回重新生成预览。"));
    }
    if (outcome.AllModelsSkipped) {
      batch.Agents.push_back({.Agent = info.ID,
                              .Name = info.Name,
                              .SkippedModels = outcome.SkippedModels,
                              .ModelConflicts = outcome.ModelConflicts});
      continue;
    }
    const bool hasChanges = !changes->empty();
    auto [preview, entry] = makePreview(*agent, "import", std::move(*changes), import.Key);
    preview.SkippedModels = std::move(outcome.SkippedModels);
    preview.ModelConflicts = std::move(outcome.ModelConflicts);
    entry.snapshot = target.Snapshot;
    if (target.Snapshot && preview.Files.empty() &&
        NeedsRecord(target, import, hasChanges, records, info.ID)) {
      preview.RecordOnly = entry.recordOnly = true;
    }
    if (target.Update || (!hasChanges && entry.recordOnly)) {
      entry.verifyStatus = StatusProbe(agent, target.Snapshot);
      entry.priorStatus = entry.verifyStatus();
    }
    batch.Agents.push_back(std::move(preview));
    entries.push_back(std::move(entry));
  }
  if (entries.size() >= 2) {
    if (auto ok = checkImportPaths(entries); !ok) return std::unexpected(ok.error());
  }
  batch.ID = remember(std::move(entries));
  return batch;
}

core::Result<Preview> Manager::PlanImport(AgentPtr agent, Import import) {
  std::vector<ImportTarget> targets;
  targets.push_back({.Agent = std::move(agent), .Import = std::move(import)});
  auto batch = PlanImports(std::move(targets));
  if (!batch) return std::unexpected(batch.error());
  Preview preview = std::move(batch->Agents.front());
  preview.ID = batch->ID;
  return preview;
}

core::Result<Preview> Manager::PlanOfficial(AgentPtr agent) {
  recoverForPreview();
  agent = configAgent(std::move(agent));
  const Info info = agent->Info();
  Baselines baselines;
  if (!info.RemoveProvider) {
    auto baseline = Backups->Baseline(info.ID);
    if (!baseline && !baseline.error().Is(backup::ErrKeyMissing)) {
      return std::unexpected(baseline.error());
    }
    if (baseline && *baseline) {
      for (backup::File& file : (*baseline)->Files) baselines[file.Path] = std::move(file.Data);
    }
  }
  auto modes = OriginalModes(*Backups, info.ID);
  if (!modes) return std::unexpected(modes.error());
  auto changes = stageAgent(
      *agent, [&](const Redirect& redirect) { return agent->StageOfficial(redirect, baselines); });
  if (!changes) return std::unexpected(changes.error());
  // A file the official configuration still has gets back the access an import took away.
  for (plan::Change& change : *changes) {
    auto mode = modes->find(change.Path);
    if (change.New && !change.Internal && mode != modes->end()) change.Mode = mode->second;
  }
  return singlePreview(agent, "official", std::move(*changes), std::nullopt);
}

core::Result<Preview> Manager::PlanRestore(AgentPtr agent, std::string_view entryID) {
  recoverForPreview();
  auto entry = Backups->Load(agent->Info().ID, entryID);
  if (!entry) return std::unexpected(entry.error());
  if (ownRestorer_) {
    auto own = ownRestorer_(*entry);
    if (!own) return std::unexpected(own.error());
    if (*own) return ownPreview(*agent, std::move(**own));
  }
  std::optional<struct Record> restored;
  std::vector<const backup::File*> files;
  std::vector<fs::path> internal;
  for (const backup::File& file : entry->Files) {
    if (file.Internal && file.Path == kImportRecordPath) {
      auto value = json::Decode(file.Data);
      if (!value) return std::unexpected(value.error());
      auto record = DecodeRecord(*value);
      if (!record) return std::unexpected(record.error());
      restored = std::move(*record);
      continue;
    }
    // Entries of the program's own kinds (such as removed environment variables) have their
    // own restore; written as files they would land under the working folder.
    if (!core::PathFromUtf8(file.Path).is_absolute()) {
      return std::unexpected(core::Errorf("这个备份不能作为文件还原：%q", file.Path));
    }
    files.push_back(&file);
    if (file.Internal) internal.push_back(plan::Clean(core::PathFromUtf8(file.Path)));
  }
  auto changes = plan::Stage(
      [&](const Redirect& redirect) -> core::Status {
        for (const backup::File* file : files) {
          const fs::path copy = redirect(core::PathFromUtf8(file->Path));
          if (file->Existed) {
            if (auto ok = steady::WriteFile(copy, file->Data, 0600); !ok) return ok;
            continue;
          }
          auto removed = platform::Fs().Remove(copy);
          if (!removed && !platform::IsNotFound(removed.error())) return removed;
        }
        return core::Ok();
      },
      internal);
  if (!changes) return std::unexpected(changes.error());
  // A file an import made private gets back the access it had.
  RestoreModes(files, *changes);
  return singlePreview(agent, "restore", std::move(*changes), std::move(restored));
}

core::Result<Preview> Manager::singlePreview(const AgentPtr& agent, std::string_view reason,
                                             std::vector<plan::Change> changes,
                                             std::optional<struct Record> restored) {
  auto [preview, entry] = makePreview(*agent, reason, std::move(changes), "");
  entry.restored = std::move(restored);
  std::vector<pending> entries;
  entries.push_back(std::move(entry));
  preview.ID = remember(std::move(entries));
  return preview;
}

Preview Manager::ownPreview(const Agent& agent, OwnRestore own) {
  const Info info = agent.Info();
  Preview preview{.Agent = info.ID, .Name = info.Name, .Files = std::move(own.files)};
  std::vector<pending> entries(1);
  entries[0].plan = {.Agent = info.ID};
  entries[0].reason = "restore";
  entries[0].ownRestore = std::move(own.apply);
  preview.ID = remember(std::move(entries));
  return preview;
}

std::string Manager::newPreviewID() { return random_.Base32(kPreviewIDLength); }

std::string Manager::remember(std::vector<pending> entries) {
  std::lock_guard lock(mu_);
  std::string id = newPreviewID();
  pending_.Put(id, std::move(entries));
  return id;
}

core::Status Manager::checkImportPaths(const std::vector<pending>& entries) {
  std::set<std::string> seenPaths;
  std::vector<platform::FileIdentity> seenFiles;
  for (const pending& entry : entries) {
    for (const plan::Change& change : entry.plan.Changes) {
      const fs::path path = core::PathFromUtf8(change.Path);
      auto target = edit::Target(path);
      if (!target) return std::unexpected(target.error());
      auto absolute = platform::Fs().Absolute(*target);
      if (!absolute) return std::unexpected(absolute.error());
      if (!seenPaths.insert(core::AsciiLower(core::Utf8(*absolute))).second) {
        return std::unexpected(SharedFile(change.Path));
      }
      auto info = platform::Fs().Stat(path);
      if (!info) {
        if (platform::IsNotFound(info.error())) continue;
        return std::unexpected(info.error());
      }
      if (std::ranges::find(seenFiles, info->identity) != seenFiles.end()) {
        return std::unexpected(SharedFile(change.Path));
      }
      seenFiles.push_back(info->identity);
    }
  }
  return core::Ok();
}

}  // namespace quorvex::agents
