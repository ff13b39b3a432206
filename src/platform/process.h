// Child processes: started from an absolute program path with an environment, a working folder
// and standard input of our choosing, waited for while their output is captured or streamed,
// and killed together with everything they started when the caller's context ends.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"

namespace quorvex::platform {

// How this platform names programs and lists folders in PATH.
struct ProgramConvention {
  // Separates the entries of PATH.
  char listSeparator = ':';
  // A double-quoted stretch of PATH is one entry with its quotes removed.
  bool quotedListEntries = false;
  // What a tool name is tried with, in this order; "" is the bare name.
  std::vector<std::string> suffixes = {""};
  // A program file must carry an execute permission to count.
  bool needsExecutePermission = true;
};

// This platform's convention.
const ProgramConvention& SystemProgramConvention();

// The platform's "not found" answer of a program search.
extern const core::Error ErrExecutableNotFound;

struct ProcessSpec {
  // The program file; a relative path is taken from the working folder.
  std::filesystem::path program;
  // The arguments after the program's own name.
  std::vector<std::string> args;
  // The child's whole environment as "NAME=value"; for a name given more than once the last
  // value wins.
  std::vector<std::string> env;
  // The child's working folder; empty means ours.
  std::filesystem::path dir;
  // The bytes of standard input, which ends after them.
  std::string input;
  // Standard error goes into the pipe of standard output, in the order the child wrote.
  bool mergeOutput = false;
  // When set, standard output is handed over piece by piece as it arrives instead of being kept.
  std::function<void(std::string_view)> onOutput;
};

struct ProcessExit {
  // The exit code; meaningful when neither `signal` nor `killedBy` is set.
  int code = 0;
  // The signal that ended the child, 0 when it exited by itself, and its name ("killed").
  // Windows has no signals: there both stay empty, and the code is what the child ended with.
  int signal = 0;
  std::string signalName;
  // Set when the child was killed because the context ended: the context's error.
  std::optional<core::Error> killedBy;
  std::string out;
  std::string err;
};

class Processes {
 public:
  virtual ~Processes() = default;
  // Runs the child to its end. Fails only when it cannot be started (or, on Windows, when an
  // argument cannot be passed unchanged); when the context ends the child and everything it
  // started are killed and what they wrote so far is returned.
  virtual core::Result<ProcessExit> Run(const core::Context& ctx, const ProcessSpec& spec) = 0;
};

// Real child processes.
Processes& SystemProcesses();

}  // namespace quorvex::platform
