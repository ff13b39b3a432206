/*
 * Plans and carries out the removal of a client's command-line tool. Plan resolves the command and
 * stamps both the command and its resolved target through Planning::Watch. It then lets the npm,
 * Hermes and native planners fill the Removal, and stamps any launcher files the native planner
 * lists. Uninstall compares every stamp with a fresh one, runs the steps in order, hands the files
 * to RemoveNative, and then checks that the command and every file are gone. RemoveNative renames
 * each file to a random staging name through a handle on its recorded folder, rolls back in
 * reverse order on failure, and deletes the staged names only after every rename succeeded.
 */
#include "uninstall/uninstall.h"

#include <algorithm>
#include <array>

#include "core/format.h"
#include "core/path.h"
#include "core/strings.h"
#include "platform/desktop.h"
#include "uninstall/config_file.h"
#include "uninstall/planning.h"

namespace quorvex::uninstall {

namespace fs = std::filesystem;

const core::Error ErrInstallChanged("安装位置或内容已变更，请重新预览卸载");

namespace {

// The reason every plan starts with. Plan itself clears it only when the native planner lists
// files, and while it is set it is both the notice shown and the error Uninstall returns.
constexpr std::string_view kUnknownSource = "无法确认此安装的来源，请用原安装方式卸载。";
// Staged names are this prefix plus 26 Base32 characters drawn from random_, which is what lets
// StagingName tell them from other files.
constexpr std::string_view kStagingPrefix = ".quorvex-uninstall-";

// Only a space triggers quoting: `a b` becomes `"a b"` while `c<tab>d` stays bare. The result is
// display text only; the step keeps the raw program and arguments.
std::string Quoted(const std::string& arg) {
  return arg.find(' ') == std::string::npos ? arg : "\"" + arg + "\"";
}

// The fields a staged removal compares: the entry may not have moved, changed or been replaced.
bool SameEntry(const FileStamp& was, const FileStamp& now) {
  // Path and ParentIdentity are left out because the caller builds `now` from the name inside an
  // opened folder and checks that folder's identity itself. An empty `now.Real`, from a target
  // that no longer resolves, still matches; only a resolved target that differs fails.
  return now.Parent == was.Parent && now.Type == was.Type && now.Mode == was.Mode &&
         now.Size == was.Size && now.Modified == was.Modified &&
         (now.Real.empty() || now.Real == was.Real);
}

// Linear search by exact bytes. A file Plan could not stamp has no entry, and the caller treats
// that nullptr as a changed installation.
const FileStamp* NativeStamp(const Removal& removal, const std::string& path) {
  for (const FileStamp& stamp : removal.Checks) {
    if (stamp.Path == path) return &stamp;
  }
  return nullptr;
}

// A name the staged removal gives: the prefix and 26 characters of the Base32 alphabet.
bool StagingName(std::string_view name) {
  // Example: ".quorvex-uninstall-ABCDEFGHIJKLMNOPQRSTUVWXYZ" passes, while a suffix of 26
  // lowercase letters, or a shorter one, fails and is never deleted.
  if (!name.starts_with(kStagingPrefix)) return false;
  const std::string_view drawn = name.substr(kStagingPrefix.size());
  return drawn.size() == 26 && std::ranges::all_of(drawn, [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7');
         });
}

// Deletes the files and links of `folder` under a staging name: only a removal cut short
// between its renames and its deletions leaves one, and the user had confirmed that removal.
void RemoveStaged(platform::Directory& folder) {
  // A folder that cannot be listed is left alone; the sweep reports nothing.
  auto items = folder.List();
  if (!items) return;
  for (const platform::DirEntry& item : *items) {
    // Directories and entries without info are skipped, so a folder under a staging name survives;
    // a link is removed as an entry, not its target.
    if (!StagingName(item.name) || !item.info || item.info->IsDir()) continue;
    (void)folder.Remove(item.name);  // what stays is tried again by the next sweep
  }
}

// Any error other than not-found, such as a denied lookup, counts as still present, so Uninstall
// fails rather than claim a removal it cannot confirm. Lstat keeps a dangling link counted as
// present.
bool StillThere(const std::string& path) {
  auto info = platform::Fs().Lstat(core::PathFromUtf8(path));
  return info || !platform::IsNotFound(info.error());
}

}  // namespace

namespace detail {

// Example: dir /a/b with /a/b/c gives "c", true; /a/x gives "../x", false; /a/b itself gives ".",
// false; an empty result, when no relative path exists, is false too.
bool InDir(const fs::path& dir, const fs::path& p) {
  const fs::path rel = p.lexically_relative(dir);
  if (rel.empty() || rel == "." || rel == "..") return false;
  return *rel.begin() != "..";
}

// Only regular files and links are stamped; directories, missing paths and an unresolvable parent
// give nothing, which Watch drops. Real stays empty when the full path does not resolve, and Path
// keeps the caller's spelling.
std::optional<FileStamp> Stamp(const fs::path& path) {
  auto info = platform::Fs().Lstat(path);
  if (!info || (!info->IsRegular() && !info->IsSymlink())) return std::nullopt;
  auto parent = platform::Fs().ResolveLinks(path.parent_path());
  if (!parent) return std::nullopt;
  auto parentInfo = platform::Fs().Stat(*parent);
  if (!parentInfo) return std::nullopt;
  auto real = platform::Fs().ResolveLinks(path);
  return FileStamp{.Path = core::Utf8(path),
                   .Real = real ? core::Utf8(*real) : std::string(),
                   .Parent = core::Utf8(*parent),
                   .ParentIdentity = parentInfo->identity,
                   .Type = info->type,
                   .Size = info->size,
                   .Mode = info->mode,
                   .Modified = info->modTime};
}

// Display is built before the moves so it quotes exactly the program and arguments the step will
// run.
install::Step RemovalStep(std::string label, std::string program, std::vector<std::string> args) {
  std::string display = Quoted(program);
  for (const std::string& arg : args) display += " " + Quoted(arg);
  return install::Step{std::move(label), std::move(display), std::move(program), std::move(args)};
}

}  // namespace detail

// Real, Checks and CleanupHome never appear, and empty Steps, Files and Reason are left out, so
// Path "/x" with Reason "why" encodes as {"path":"/x","reason":"why"}.
json::Value ToJSON(const Removal& removal) {
  json::Object out{{"path", removal.Path}};
  if (!removal.Steps.empty()) {
    json::Array steps;
    for (const install::Step& step : removal.Steps) steps.push_back(install::ToJSON(step));
    out.emplace("steps", std::move(steps));
  }
  if (!removal.Files.empty()) out.emplace("files", json::StringList(removal.Files));
  if (!removal.Reason.empty()) out.emplace("reason", removal.Reason);
  return out;
}

Uninstaller::Uninstaller(proc::Tools& tools, const platform::Folders& folders,
                         platform::Directories& directories, core::Random& random,
                         install::Host host)
    : tools_(tools), folders_(folders), directories_(directories), random_(random), host_(host) {}

// A non-Windows host compares bytes only. A Windows host uses the system's rule only when running
// where file names ignore case; otherwise ASCII case is folded, so C:\Bin equals c:\bin.
bool Uninstaller::SamePath(std::string_view a, std::string_view b) const {
  if (a == b) return true;
  if (host_ != install::Host::kWindows) return false;
  // On Windows the system decides, as it names files: without letter case (non-ASCII letters
  // too) and with either separator. A Windows layout planned elsewhere folds ASCII letters.
  if (platform::FileNamesIgnoreCase()) {
    return platform::SamePath(core::PathFromUtf8(a), core::PathFromUtf8(b));
  }
  return core::AsciiLower(a) == core::AsciiLower(b);
}

// A path that cannot be stamped is skipped silently: Plan relies on Checks being empty to refuse,
// and RemoveNative refuses any listed file left without a stamp.
void Uninstaller::Planning::Watch(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (auto stamp = detail::Stamp(core::PathFromUtf8(path))) r.Checks.push_back(std::move(*stamp));
  }
}

// Follows the planned host, not the running system, so a Windows layout planned elsewhere still
// looks for .exe launchers.
std::string Uninstaller::Planning::Exe() const { return Windows() ? ".exe" : ""; }

Removal Uninstaller::Plan(std::string_view clientID, std::string_view command,
                          std::string_view configPath) const {
  // Every early return keeps this preset with no checks: a relative command, one whose links do
  // not resolve, or one that is neither a file nor a link.
  Removal r{.Path = std::string(command), .Reason = std::string(kUnknownSource)};
  const fs::path path = core::PathFromUtf8(command);
  if (!path.is_absolute()) return r;
  auto real = platform::Fs().ResolveLinks(path);
  if (!real) return r;
  r.Real = core::Utf8(*real);
  Planning planning{*this, r, std::string(clientID), std::string(configPath)};
  // Path and Real may name the same entry; both stamps are kept, and Uninstall later requires each
  // to match.
  planning.Watch({r.Path, r.Real});
  // Empty when neither could be stamped, for example when the command is a folder.
  if (r.Checks.empty()) return r;
  // When the npm or Hermes planner reports that it handled the command, its result stands and the
  // native planner is not consulted.
  if (planning.Npm() || planning.Hermes()) return r;
  planning.Native();
  // Only a native plan with files clears the reason; the stamps of those files are what
  // RemoveNative later compares entry by entry.
  if (!r.Files.empty()) {
    r.Reason.clear();
    planning.Watch(r.Files);
  }
  return r;
}

core::Status Uninstaller::Uninstall(const core::Context& ctx, const Removal& removal,
                                    const install::EventSink& emit) const {
  // A set reason means nothing is removed here, so it is returned before any check, step or file
  // is touched.
  if (!removal.Reason.empty()) return std::unexpected(core::Error(removal.Reason));
  // Whole-struct equality, stricter than SameEntry: a touched modification time or a changed
  // parent identity fails here, before any step is announced.
  for (const FileStamp& stamp : removal.Checks) {
    auto now = detail::Stamp(core::PathFromUtf8(stamp.Path));
    if (!now || !(*now == stamp)) return std::unexpected(ErrInstallChanged);
  }
  for (std::size_t i = 0; i < removal.Steps.size(); ++i) {
    const install::Step& step = removal.Steps[i];
    const int index = static_cast<int>(i);
    emit({index, "start", step.Label});
    proc::Cmd cmd = tools_.Command(ctx, step.Program, step.Args);
    // Each step runs with CI=1 added to its environment, and its combined output is read and
    // discarded.
    cmd.env.push_back("CI=1");
    const proc::Outcome outcome = cmd.RunCombined([](std::string_view) {});
    // A step that could not start or exited badly ends the call, so later steps and file removal
    // never run. When the context has ended, its error wins, so a cancelled step reports
    // cancellation rather than the step's own failure.
    if (!outcome.started || !outcome.status) {
      emit({index, "fail", step.Label + "未完成"});
      if (auto done = ctx.Err()) return std::unexpected(*done);
      return std::unexpected(core::Errorf("%s失败：%w", step.Label, outcome.status.error()));
    }
    emit({index, "done", step.Label});
  }
  if (auto removed = RemoveNative(ctx, removal); !removed) return removed;
  // The command path is checked even when it is not in Files, so steps that leave the launcher
  // behind fail the call.
  std::vector<std::string> gone = {removal.Path};
  gone.insert(gone.end(), removal.Files.begin(), removal.Files.end());
  for (const std::string& path : gone) {
    if (StillThere(path)) {
      return std::unexpected(core::Errorf("卸载后无法确认已移除 %s，请用原安装渠道检查", path));
    }
  }
  return core::Ok();
}

void Uninstaller::SweepStaged() const {
  auto home = platform::Fs().ResolveLinks(core::PathFromUtf8(tools_.Home()));
  // Without a resolvable absolute home nothing is swept.
  if (tools_.Home().empty() || !home || !home->is_absolute()) return;
  // Only these folders are swept here; any other launcher folder is swept when a removal deletes a
  // launcher in it.
  const fs::path folders[] = {*home / ".local" / "bin",
                              *home / ".local" / "share" / "claude" / "versions",
                              *home / ".grok" / "bin", *home / ".opencode" / "bin"};
  for (const fs::path& folder : folders) {
    if (auto opened = directories_.Open(folder)) RemoveStaged(**opened);
  }
}

namespace {

struct Move {
  // Kept open from staging to deletion, so the rename back and the delete act on the same folder
  // whose identity was checked.
  std::shared_ptr<platform::Directory> folder;
  std::string from;    // the file as listed
  std::string name;    // its own name in the folder
  std::string staged;  // its staging name there
};

}  // namespace

core::Status Uninstaller::RemoveNative(const core::Context& ctx, const Removal& removal) const {
  // Each completed rename, in order; rollback walks this list backwards.
  std::vector<Move> moves;
  auto stagingName = [&] { return std::string(kStagingPrefix) + random_.Base32(26); };
  auto stage = [&](const std::string& file) -> core::Status {
    // Checked before each file, so a cancellation between renames rolls back those already made.
    if (auto done = ctx.Err()) return std::unexpected(*done);
    const FileStamp* was = NativeStamp(removal, file);
    if (!was) return std::unexpected(ErrInstallChanged);
    // The folder is opened from the resolved path recorded at planning, and its identity must
    // match the stamp, so a folder replaced at that path is refused.
    const fs::path parent = core::PathFromUtf8(was->Parent);
    auto folder = directories_.Open(parent);
    if (!folder) return std::unexpected(ErrInstallChanged);
    auto folderInfo = (*folder)->Info();
    if (!folderInfo || !(folderInfo->identity == was->ParentIdentity)) {
      return std::unexpected(ErrInstallChanged);
    }
    // From here on only the last element is used: the entry is looked up and renamed by name
    // inside the opened folder.
    const fs::path own = core::PathFromUtf8(file).filename();
    const std::string name = core::Utf8(own);
    auto info = (*folder)->Lstat(name);
    if (!info) return std::unexpected(ErrInstallChanged);
    // Real is resolved through the full path rather than the handle; when that fails Real is
    // empty, which SameEntry accepts.
    auto real = platform::Fs().ResolveLinks(parent / own);
    const FileStamp now{.Real = real ? core::Utf8(*real) : std::string(),
                        .Parent = was->Parent,
                        .Type = info->type,
                        .Size = info->size,
                        .Mode = info->mode,
                        .Modified = info->modTime};
    if (!SameEntry(*was, now)) return std::unexpected(ErrInstallChanged);
    Move move{std::move(*folder), file, name, stagingName()};
    // A file is recorded only after its rename succeeded, so rollback never touches a name that
    // was not moved.
    if (auto renamed = move.folder->Rename(move.name, move.staged); !renamed) {
      return std::unexpected(
          core::Errorf("移动 %s 失败，请退出正在运行的客户端后重试：%w", file, renamed.error()));
    }
    moves.push_back(std::move(move));
    return core::Ok();
  };
  // Files are staged in plan order; the first failure stops the loop and starts rollback.
  for (const std::string& file : removal.Files) {
    auto staged = stage(file);
    if (staged) continue;
    std::vector<core::Error> errors = {staged.error()};
    // Rollback runs newest first and renames back only when the original name is free. If
    // something holds the name again, or it cannot be looked up, the file stays staged and an
    // error names the listed file and its staged path. Example: with A, B, C and C's rename
    // failing, B then A are put back.
    for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
      auto former = it->folder->Lstat(it->name);
      if (!former && platform::IsNotFound(former.error())) {
        if (auto back = it->folder->Rename(it->staged, it->name); !back) {
          errors.push_back(back.error());
        }
        continue;
      }
      errors.push_back(core::Errorf(
          "无法恢复 %s，请检查暂存文件 %s", it->from,
          core::PathFromUtf8(it->from).parent_path() / core::PathFromUtf8(it->staged)));
    }
    // A single error means every rollback succeeded, so the staging error alone is returned.
    if (errors.size() == 1) return std::unexpected(errors.front());
    return std::unexpected(core::Error::Join(std::move(errors)));
  }
  std::vector<core::Error> failures;
  for (const Move& move : moves) {
    auto removed = move.folder->Remove(move.staged);
    // A staged name already gone counts as removed; other failures are gathered while the
    // launchers stay gone from their listed names.
    if (!removed && !platform::IsNotFound(removed.error())) {
      failures.push_back(core::Errorf("命令入口已移除，无法清理暂存文件：%w", removed.error()));
    }
  }
  // What an earlier removal cut short left beside these launchers goes with them.
  if (failures.empty()) {
    // A folder holding several of the listed files is swept once per file.
    for (const Move& move : moves) RemoveStaged(*move.folder);
  }
  if (failures.empty()) return core::Ok();
  if (failures.size() == 1) return std::unexpected(failures.front());
  return std::unexpected(core::Error::Join(std::move(failures)));
}

// Each option counts only when offered: clean-up needs cleanupOffered, deleting the configuration
// needs a previewed file. Example: cleanup true with cleanupOffered false gives false; both
// options off always gives true.
bool AsksOnlyWhatWasOffered(const Confirmation& confirmed) {
  return (!confirmed.cleanup || confirmed.cleanupOffered) &&
         (!confirmed.deleteConfig || confirmed.previewedConfig);
}

core::Result<Removal> StillAsPreviewed(const Confirmation& confirmed, Removal now,
                                       std::string_view configNow) {
  // Full equality comes first, internal fields included, so a plan whose reason or resolved target
  // changed gives ErrInstallChanged before its reason is looked at.
  if (!(now == confirmed.previewed)) return std::unexpected(ErrInstallChanged);
  if (!now.Reason.empty()) return std::unexpected(core::Error(now.Reason));
  // The file is compared only when deletion was asked, and after cleaning:
  // "/home/u/.x/./config.json" matches a preview of "/home/u/.x/config.json". A preview without a
  // file never equals a path, so it is refused.
  if (confirmed.deleteConfig && CleanPath(configNow) != confirmed.previewedConfig) {
    return std::unexpected(ErrInstallChanged);
  }
  return now;
}

}  // namespace quorvex::uninstall
