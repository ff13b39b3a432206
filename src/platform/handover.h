// What replacing the running program needs of the system: the program's own executable, a pipe
// whose end tells a helper that this process has gone, and detached children that survive the
// process that started them.
//
// A child gets exactly what it is given: standard input from the pipe's read end or the null
// device, output and errors to the null device, no other descriptor of ours, and a session of
// its own, so that a hang-up of the starting program's session cannot end it. Both ends of a
// pipe are closed on exec, so no other child (a web view's processes included) inherits them.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace quorvex::platform {

// How the update's download area names the build: operating system and processor.
struct BuildTarget {
  std::string_view os;    // "linux", "windows"
  std::string_view arch;  // "amd64", "arm64"; "" for a processor the download area never serves
};
BuildTarget ThisBuild();

// One end of a pipe; closing is harmless to repeat.
class PipeEnd {
 public:
  virtual ~PipeEnd() = default;
  virtual void Close() = 0;
};

struct HandoverPipe {
  std::unique_ptr<PipeEnd> read;
  std::unique_ptr<PipeEnd> write;
};

// A started child, waited for by its own identity, never as "any child".
class DetachedChild {
 public:
  // Destroying the handle releases it: the child keeps running and is not waited for.
  virtual ~DetachedChild() = default;
  // Blocks until the child has ended: nothing for exit status 0, else an error such as
  // "exit status 1" or "signal: killed". Call it once.
  virtual core::Status Wait() = 0;
  // Whether the child has ended, without waiting and without consuming its result.
  virtual bool Ended() = 0;
  // Kills the child; harmless once it has ended.
  virtual void Kill() = 0;
};

class Handover {
 public:
  virtual ~Handover() = default;
  // The running program's executable as the system reports it.
  virtual core::Result<std::filesystem::path> Executable() = 0;
  virtual core::Result<HandoverPipe> MakePipe() = 0;
  // Starts `program` with `args` as described above; `input` is a read end of MakePipe or none.
  virtual core::Result<std::unique_ptr<DetachedChild>> Start(const std::filesystem::path& program,
                                                             const std::vector<std::string>& args,
                                                             PipeEnd* input) = 0;
  // Reads this process's standard input to its end in the background and discards it, then calls
  // `done` with the read's error, if any. `done` may run on another thread and after the caller
  // has returned; it must hold what it needs, since nothing waits for it.
  virtual void DrainInput(std::function<void(core::Status)> done) = 0;
};

Handover& SystemHandover();

}  // namespace quorvex::platform
