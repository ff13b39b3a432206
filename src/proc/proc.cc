/*
 * Finds command-line tools and runs them as child processes. Tools builds one search list from
 * PATH and the platform's absolute tool folders and caches it under mu_ until Reset. LookPath and
 * the PATH given to every Cmd both come from that list, while ResolveProgram searches only our own
 * PATH. Command resolves the program and copies our environment into a Cmd, and Cmd::Start fills a
 * ProcessSpec, hands it to Processes and turns the exit into a status through RunError. The free
 * functions forward to CurrentTools, which is a test's ScopedTools override when one is set, else
 * one process-wide instance over the real system.
 */
#include "proc/proc.h"

#include <algorithm>
#include <set>

#include "core/format.h"
#include "core/path.h"
#include "core/strings.h"
#include "platform/fs.h"

namespace quorvex::proc {
namespace {

core::Error NotFound(std::string_view name) {
  return core::Errorf("exec: %q: %w", name, platform::ErrExecutableNotFound);
}

core::Status RunError(const platform::ProcessExit& exit) {
  // A kill by the context is checked before a signal, and a signal before a code; code 3 gives
  // "exit status 3" carrying ExitStatus{3}.
  if (exit.killedBy) return std::unexpected(core::Errorf("signal: killed (%w)", *exit.killedBy));
  if (exit.signal != 0) return std::unexpected(core::Error("signal: " + exit.signalName));
  if (exit.code != 0) {
    return std::unexpected(core::Error::WithPayload(core::Sprintf("exit status %d", exit.code),
                                                    ExitStatus{exit.code}));
  }
  return core::Ok();
}

bool IsProgramFile(const std::filesystem::path& candidate, bool needsExecutePermission) {
  auto info = platform::Fs().Probe(candidate);
  if (!info || info->IsDir()) return false;
  constexpr std::uint32_t kExecute = 0111;  // by the owner, the group or the others
  // Without the permission requirement, any file that is not a folder counts.
  return !needsExecutePermission || (info->mode & kExecute) != 0;
}

// The first of `names` in the first absolute folder that holds one; relative and empty entries
// would resolve against whatever folder this program runs in, so they are never searched.
std::optional<std::filesystem::path> FindIn(const std::vector<std::string>& names,
                                            const std::vector<std::string>& dirs,
                                            bool needsExecutePermission) {
  for (const std::string& dir : dirs) {
    const std::filesystem::path folder = core::PathFromUtf8(dir);
    if (dir.empty() || !folder.is_absolute()) continue;
    for (const std::string& name : names) {
      // Folders are the outer loop, so an earlier folder beats an earlier suffix: with suffixes
      // ".exe" then ".cmd" and folders A then B, A/x.cmd wins over B/x.exe.
      auto candidate = folder / core::PathFromUtf8(name);
      if (IsProgramFile(candidate, needsExecutePermission)) return candidate;
    }
  }
  return std::nullopt;
}

bool IsBareName(std::string_view name) {
  const std::filesystem::path path = core::PathFromUtf8(name);
  // "" and names with a folder or root, such as "bin/x" or "/x", are not bare.
  return !name.empty() && !path.has_parent_path() && !path.has_root_path();
}

}  // namespace

Outcome Cmd::Run() const { return Start({}); }

Outcome Cmd::RunCombined(std::function<void(std::string_view)> onOutput) const {
  platform::ProcessSpec spec;
  spec.mergeOutput = true;
  spec.onOutput = std::move(onOutput);
  return Start(std::move(spec));
}

Outcome Cmd::Start(platform::ProcessSpec spec) const {
  // A failed resolution yields an outcome with started false and the resolver's error.
  if (!program_) return Outcome{.status = std::unexpected(program_.error())};
  spec.program = *program_;
  spec.args = args;
  spec.env = env;
  spec.dir = dir;
  spec.input = input;
  auto exit = processes_->Run(ctx_, spec);
  // started stays false only when Processes could not start the child; a child that ran and failed
  // still counts as started.
  if (!exit) return Outcome{.status = std::unexpected(exit.error())};
  return Outcome{std::move(exit->out), std::move(exit->err), RunError(*exit), true};
}

Tools::Tools(const platform::Environment& env, const platform::Folders& folders,
             platform::Processes& processes, core::Clock& clock,
             platform::ProgramConvention convention)
    : env_(env),
      folders_(folders),
      processes_(processes),
      clock_(clock),
      convention_(std::move(convention)) {}

std::vector<std::string> Tools::SplitList(std::string_view list) const {
  std::vector<std::string> entries;
  if (list.empty()) return entries;
  std::string entry;
  bool quoted = false;
  for (char c : list) {
    // Quotes only toggle and are dropped, so with ';' "a;\"b;c\";d" gives a, b;c and d. An empty
    // list gives no entries, but "a;;b" keeps an empty middle entry and a trailing separator adds
    // an empty last one.
    if (convention_.quotedListEntries && c == '"') {
      quoted = !quoted;
    } else if (c == convention_.listSeparator && !quoted) {
      entries.push_back(std::exchange(entry, {}));
    } else {
      entry.push_back(c);
    }
  }
  entries.push_back(std::move(entry));
  return entries;
}

std::shared_ptr<const std::vector<std::string>> Tools::CachedDirs() {
  std::lock_guard lock(mu_);
  // Callers get the shared list itself, so a list already handed out stays alive when Reset drops
  // it.
  if (dirs_) return dirs_;
  std::vector<std::string> candidates = SplitList(env_.Get("PATH").value_or(""));
  for (const auto& folder : folders_.ToolFolders()) {
    // A folder made from an unknown or relative base would resolve against our current folder.
    if (folder.is_absolute()) candidates.push_back(core::Utf8(folder));
  }
  auto dirs = std::make_shared<std::vector<std::string>>();
  std::set<std::string, std::less<>> seen;
  for (std::string& candidate : candidates) {
    // Empty entries are skipped, and repeats are matched exactly and case-sensitively, so "C:\Bin"
    // and "c:\bin" are both kept.
    if (candidate.empty() || !seen.insert(candidate).second) continue;
    dirs->push_back(std::move(candidate));
  }
  dirs_ = std::move(dirs);
  return dirs_;
}

std::vector<std::string> Tools::Dirs() { return *CachedDirs(); }

void Tools::Reset() {
  std::lock_guard lock(mu_);
  dirs_.reset();
}

core::Result<std::string> Tools::LookPath(std::string_view name) {
  return LookPathIn(name, *CachedDirs());
}

core::Result<std::string> Tools::LookPathIn(std::string_view name,
                                            const std::vector<std::string>& dirs) const {
  // Only bare names are looked up; "bin/tool" is not found even when the file exists.
  if (!IsBareName(name)) return std::unexpected(NotFound(name));
  std::vector<std::string> names;
  // An empty suffix tries the name itself; with no suffixes at all, nothing is ever found.
  for (const std::string& suffix : convention_.suffixes)
    names.push_back(std::string(name) + suffix);
  if (auto found = FindIn(names, dirs, convention_.needsExecutePermission)) {
    return core::Utf8(*found);
  }
  return std::unexpected(NotFound(name));
}

// A program named with a folder runs as named; a bare name is looked for in the absolute entries
// of our own PATH, as named when it already carries one of the platform's suffixes, else with
// each of them, and then runs by the absolute path found.
core::Result<std::filesystem::path> Tools::ResolveProgram(std::string_view program) const {
  // A name with a folder is returned as given, without checking that a file is there.
  if (!program.empty() && !IsBareName(program)) return core::PathFromUtf8(program);
  if (program.empty()) return std::unexpected(NotFound(program));
  std::vector<std::string> names;
  // "tool.exe" with the suffix ".exe" is searched as is; "tool" gets each suffix appended in turn.
  // Empty suffixes are ignored here so that they cannot make every name count as suffixed.
  const bool suffixed = std::ranges::any_of(convention_.suffixes, [&](const std::string& s) {
    return !s.empty() && core::HasSuffixFold(program, s);
  });
  if (suffixed) {
    names.emplace_back(program);
  } else {
    for (const std::string& suffix : convention_.suffixes) {
      names.push_back(std::string(program) + suffix);
    }
  }
  // PATH is read afresh on each call, and the cached list with its tool folders is not used here.
  const auto dirs = SplitList(env_.Get("PATH").value_or(""));
  if (auto found = FindIn(names, dirs, convention_.needsExecutePermission)) return *found;
  return std::unexpected(NotFound(program));
}

Cmd Tools::Command(const core::Context& ctx, std::string_view program,
                   std::vector<std::string> args) {
  Cmd cmd(ctx, processes_, ResolveProgram(program));
  cmd.args = std::move(args);
  // PATH goes last, so, since later entries win, it replaces the PATH copied from our environment.
  for (const auto& [name, value] : env_.All()) cmd.env.push_back(name + "=" + value);
  std::string path = "PATH=";
  const auto dirs = CachedDirs();
  // The separator goes only between entries: ["A", "B"] with ';' gives "PATH=A;B", and an empty
  // list gives "PATH=".
  for (std::size_t i = 0; i < dirs->size(); ++i) {
    if (i > 0) path.push_back(convention_.listSeparator);
    path += (*dirs)[i];
  }
  cmd.env.push_back(std::move(path));
  return cmd;
}

core::Result<std::string> Tools::Output(const core::Context& ctx, core::Duration limit,
                                        std::string_view program, std::vector<std::string> args) {
  auto [child, cancel] = core::Context::WithTimeout(ctx, clock_, limit);
  Outcome outcome = Command(child, program, std::move(args)).Run();
  // The run has already returned, so ending the timeout's context here affects no child.
  cancel();
  if (outcome.status) return std::string(core::TrimSpace(outcome.out));
  const std::string_view err = core::TrimSpace(outcome.err);
  // With empty standard error, the run error is returned alone rather than wrapped.
  if (err.empty()) return std::unexpected(outcome.status.error());
  return std::unexpected(core::Error::Wrap(std::string(err), {outcome.status.error()}));
}

std::string Tools::Home() const { return core::Utf8(folders_.Home()); }

namespace {

std::atomic<Tools*> overrideTools{nullptr};

Tools& SystemTools() {
  // Never deleted, so the tools stay usable during static destruction.
  static auto* tools = new Tools(platform::SystemEnvironment(), platform::SystemFolders(),
                                 platform::SystemProcesses(), core::SystemClock(),
                                 platform::SystemProgramConvention());
  return *tools;
}

}  // namespace

Tools& CurrentTools() {
  if (Tools* tools = overrideTools.load()) return *tools;
  return SystemTools();
}

// Each ScopedTools restores the one it replaced, so nested scopes must end in reverse order.
ScopedTools::ScopedTools(Tools& tools) : previous_(overrideTools.exchange(&tools)) {}
ScopedTools::~ScopedTools() { overrideTools.store(previous_); }

std::vector<std::string> Dirs() { return CurrentTools().Dirs(); }
void Reset() { CurrentTools().Reset(); }
core::Result<std::string> LookPath(std::string_view name) { return CurrentTools().LookPath(name); }
core::Result<std::string> LookPathIn(std::string_view name, const std::vector<std::string>& dirs) {
  return CurrentTools().LookPathIn(name, dirs);
}
Cmd Command(const core::Context& ctx, std::string_view program, std::vector<std::string> args) {
  return CurrentTools().Command(ctx, program, std::move(args));
}
core::Result<std::string> Output(const core::Context& ctx, core::Duration limit,
                                 std::string_view program, std::vector<std::string> args) {
  return CurrentTools().Output(ctx, limit, program, std::move(args));
}
std::string Home() { return CurrentTools().Home(); }

}  // namespace quorvex::proc
