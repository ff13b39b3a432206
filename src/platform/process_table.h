// The processes of the machine, as the desktop control needs them: the session a process runs
// in, a snapshot of process ids with their parents and executable names, and a process opened
// by id, whose handle pins its identity while it is held: what is read through it or sent to it
// concerns that process, never a later one that got the same id. Creation times are file times
// (100-nanosecond units since 1601-01-01 UTC), the form Codex records for its daemon on Windows;
// on Linux Codex records the boot and the start time in clock ticks instead (StartIdentity).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/context.h"
#include "core/error.h"

namespace quorvex::platform {

// A snapshot has no further entry (the normal end of a walk).
extern const core::Error ErrNoMoreProcesses;
// No process has that id any longer.
extern const core::Error ErrProcessGone;
// The system's command for asking a program to close cannot be found.
extern const core::Error ErrCloseCommandMissing;

struct ProcessEntry {
  std::uint32_t pid = 0;
  std::uint32_t parent = 0;
  // The executable's file name.
  std::string exeName;
};

// When a process started, in the form a client records it on Linux beside the process id
// ("processIdentity" of Codex's "daemon.pid"): the boot it runs in
// (/proc/sys/kernel/random/boot_id) and its start time in clock ticks after that boot (field 22
// of /proc/<pid>/stat). A later process of the same id differs in one of them.
struct ProcessStart {
  std::string bootId;
  std::uint64_t startTicks = 0;
  bool operator==(const ProcessStart&) const = default;
};

class ProcessSnapshot {
 public:
  virtual ~ProcessSnapshot() = default;
  // The next entry; ErrNoMoreProcesses after the last, another error when the walk failed.
  virtual core::Result<ProcessEntry> Next() = 0;
};

// The rights a process is opened with.
enum class ProcessAccess {
  kQuery,      // limited information
  kWait,       // waiting and limited information
  kTerminate,  // terminating, waiting and limited information
};

class OpenProcess {
 public:
  virtual ~OpenProcess() = default;
  // The full path of its executable; "" when it cannot be read.
  virtual std::string ImagePath() = 0;
  // Its application user model id and package family name; "" when it has no package identity
  // or the system cannot tell.
  virtual std::string AppUserModelId() = 0;
  virtual std::string PackageFamilyName() = 0;
  virtual core::Result<std::uint64_t> CreationTime() = 0;
  // Its boot and start ticks; an error where the system does not tell them (Windows).
  virtual core::Result<ProcessStart> StartIdentity() = 0;
  // True while it has not ended (an immediate wait does not see it signalled).
  virtual bool Running() = 0;
  virtual core::Status Terminate(std::uint32_t exitCode) = 0;
  // Asks it to close as a user would, without force; returns once the request is sent.
  virtual core::Status AskToClose(const core::Context& ctx) = 0;
};

class ProcessTable {
 public:
  virtual ~ProcessTable() = default;
  // The session of this program's own process.
  virtual core::Result<std::uint32_t> CurrentSessionId() = 0;
  virtual core::Result<std::uint32_t> SessionId(std::uint32_t pid) = 0;
  virtual core::Result<std::unique_ptr<ProcessSnapshot>> Snapshot() = 0;
  // ErrProcessGone when no process has the id.
  virtual core::Result<std::unique_ptr<OpenProcess>> Open(std::uint32_t pid,
                                                          ProcessAccess access) = 0;
};

ProcessTable& SystemProcessTable();

}  // namespace quorvex::platform
