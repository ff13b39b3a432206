// What the clients' command-line tools answered to "--version", remembered by the identity of
// their executables in the data directory, so that a listing whose tools have not changed
// answers at once, and knows the versions also on a machine so busy that a version run would
// pass its time limit. A tool is run again only when its file changed: another path, size,
// modification time, volume or file number (an install or upgrade replaces the file). Only an
// answer that names a version is remembered, so a tool that answered nothing is asked again.
// The file is written atomically; one that cannot be read or decoded counts as empty, never as
// a failure.
//
// A run that its caller stops waiting for goes on alone (bounded by the run itself), so that a
// tool that starts slowly on a busy machine still gets its answer remembered, and whoever asked
// can learn it then.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/context.h"
#include "core/error.h"
#include "platform/fs.h"

namespace quorvex::agents {

// The memory's file in the data directory.
inline constexpr std::string_view kVersionMemoryFile = "tool-versions.json";

// The answer of a call whose run still goes on after the caller stopped waiting for it.
extern const core::Error ErrVersionPending;  // "version still being read"

class VersionMemory {
 public:
  // A version run, ended by the context it is given (the memory's, which ends with it).
  using Run = std::function<core::Result<std::string>(const core::Context&)>;

  // Kept in `file` (its folder is made when missing); read on first use.
  VersionMemory(platform::FileSystem& fs, std::filesystem::path file);
  // Stops the runs as Stop does.
  ~VersionMemory();
  VersionMemory(const VersionMemory&) = delete;
  VersionMemory& operator=(const VersionMemory&) = delete;

  // The remembered output of `executable`'s version run while the file is the one it came from;
  // else `run`'s, on a thread of its own, remembered when it succeeded with an answer that names
  // a version (detail::firstVersion), waited for until `wait` ends: then ErrVersionPending,
  // while the run goes on. A call for a tool whose run goes on waits for that same run, so a
  // slow tool is never run twice at once.
  core::Result<std::string> Output(const core::Context& wait, const std::string& executable,
                                   Run run);

  // Ends the runs that still go on, with the processes they started, and waits for them: a
  // process that quits without tearing its objects down calls it first, so that no version run
  // outlives it. A run asked for later is ended at once.
  void Stop();

  // Told, on the run's thread, when a run that a caller stopped waiting for has been
  // remembered; none: nobody is told. Replacing the hook waits for a call of the old one.
  void OnLearned(std::function<void()> hook);

 private:
  struct Entry {
    std::string stamp;
    std::string output;
  };
  // A run on its own thread and what it answered.
  struct Pending {
    std::optional<std::string> stamp;
    bool done = false;
    bool waitedOut = false;
    core::Result<std::string> output = std::unexpected(ErrVersionPending);
  };
  struct Worker {
    std::shared_ptr<Pending> run;
    std::jthread thread;
  };

  // The end of a run on its thread: its output remembered, its waiters woken, the hook told.
  void Finish(const std::string& executable, const std::shared_ptr<Pending>& run,
              core::Result<std::string> output);

  // The executable's identity as one text; none when it cannot be looked at.
  std::optional<std::string> Stamp(const std::string& executable) const;
  void LoadOnce();
  // Writes the memory; a failure only costs the next start its shortcut.
  void Save();

  platform::FileSystem& fs_;
  const std::filesystem::path file_;
  std::mutex mu_;
  bool loaded_ = false;
  std::map<std::string, Entry, std::less<>> entries_;
  std::map<std::string, std::shared_ptr<Pending>, std::less<>> pending_;
  std::condition_variable finished_;
  std::mutex hookMu_;
  std::function<void()> learned_;
  const std::pair<core::Context, core::CancelFunc> stop_ =
      core::Context::WithCancel(core::Context::Background());
  // Last, so that its threads are joined before anything they use goes away.
  std::list<Worker> workers_;
};

}  // namespace quorvex::agents
