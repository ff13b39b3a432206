// Finding the clients' command-line tools, their package managers and installers, and running
// them. A program started from the desktop often lacks the folders that tool installers use on
// its PATH, so one list of search folders (PATH, then those folders) is kept, tools are looked
// up in it, and every child started here gets it as its PATH.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/context.h"
#include "core/error.h"
#include "platform/environment.h"
#include "platform/process.h"

namespace quorvex::proc {

// What a finished child left: its outputs and, when it failed, the run error.
struct Outcome {
  std::string out;
  std::string err;
  // A start failure, a non-zero exit ("exit status 3", with an ExitStatus payload), a signal
  // ("signal: terminated") or a kill because the context ended (the context's error is a cause).
  core::Status status;
  // The child was started; when not, `status` says why it could not be.
  bool started = false;
};

// The payload of the run error of a child that exited with a non-zero code.
struct ExitStatus {
  int code = 0;
};

// A child process ready to run, bound to the context it was made with: when that context ends
// the child is killed with everything it started.
class Cmd {
 public:
  std::vector<std::string> args;
  // The child's environment as "NAME=value"; entries added later win over earlier ones.
  std::vector<std::string> env;
  // The working folder; empty means ours.
  std::filesystem::path dir;
  // The bytes of standard input.
  std::string input;

  // The program file to run, or why none was found.
  const core::Result<std::filesystem::path>& Program() const { return program_; }

  // Runs the child with standard output and standard error kept apart.
  Outcome Run() const;
  // Runs the child with standard error merged into standard output, in the order the child wrote
  // them; with `onOutput` the output is handed over as it arrives and not kept.
  Outcome RunCombined(std::function<void(std::string_view)> onOutput = {}) const;

 private:
  friend class Tools;
  Cmd(core::Context ctx, platform::Processes& processes,
      core::Result<std::filesystem::path> program)
      : ctx_(std::move(ctx)), processes_(&processes), program_(std::move(program)) {}
  Outcome Start(platform::ProcessSpec spec) const;

  core::Context ctx_;
  platform::Processes* processes_;
  core::Result<std::filesystem::path> program_;
};

// The search folders and the tool runner over one environment.
class Tools {
 public:
  Tools(const platform::Environment& env, const platform::Folders& folders,
        platform::Processes& processes, core::Clock& clock, platform::ProgramConvention convention);

  // The search folders: the PATH entries, then the platform's tool folders that are absolute,
  // without empty entries and exact repeats (the first is kept). Built once and kept until Reset.
  std::vector<std::string> Dirs();
  // Forgets the search folders, so that the next Dirs sees the environment afresh (after an
  // install put a new tool folder in place).
  void Reset();
  // LookPathIn over Dirs.
  core::Result<std::string> LookPath(std::string_view name);
  // The first file named by the tool name with one of the platform's suffixes, folder by folder.
  // Only absolute folders are searched, never the current folder.
  core::Result<std::string> LookPathIn(std::string_view name,
                                       const std::vector<std::string>& dirs) const;
  // A child of `program` (a path, or a bare name found in the absolute folders of our own PATH)
  // with this program's environment and the search folders as its PATH.
  Cmd Command(const core::Context& ctx, std::string_view program, std::vector<std::string> args);
  // Runs the program under a time limit. Success: its standard output without surrounding white
  // space. Failure: an error whose text is its trimmed standard error when that is not empty
  // (the run error stays a cause), else the run error.
  core::Result<std::string> Output(const core::Context& ctx, core::Duration limit,
                                   std::string_view program, std::vector<std::string> args);
  // The user's home folder; "" when it cannot be found.
  std::string Home() const;

 private:
  std::shared_ptr<const std::vector<std::string>> CachedDirs();
  std::vector<std::string> SplitList(std::string_view list) const;
  core::Result<std::filesystem::path> ResolveProgram(std::string_view program) const;

  const platform::Environment& env_;
  const platform::Folders& folders_;
  platform::Processes& processes_;
  core::Clock& clock_;
  const platform::ProgramConvention convention_;
  std::mutex mu_;
  std::shared_ptr<const std::vector<std::string>> dirs_;
};

// The process-wide tools over the real environment, or the override of a test.
Tools& CurrentTools();

// Puts `tools` in place of the process-wide tools for the lifetime of this object.
class ScopedTools {
 public:
  explicit ScopedTools(Tools& tools);
  ~ScopedTools();
  ScopedTools(const ScopedTools&) = delete;
  ScopedTools& operator=(const ScopedTools&) = delete;

 private:
  Tools* previous_;
};

// The operations of CurrentTools().
std::vector<std::string> Dirs();
void Reset();
core::Result<std::string> LookPath(std::string_view name);
core::Result<std::string> LookPathIn(std::string_view name, const std::vector<std::string>& dirs);
Cmd Command(const core::Context& ctx, std::string_view program, std::vector<std::string> args);
core::Result<std::string> Output(const core::Context& ctx, core::Duration limit,
                                 std::string_view program, std::vector<std::string> args);
std::string Home();

}  // namespace quorvex::proc
