// A visible terminal window that runs one command in a chosen folder and stays open, with an
// interactive shell, after the command ends. The folder and the command always travel as
// arguments of their own: no shell command line is ever built from them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace quorvex::platform {

struct TerminalLaunch {
  std::filesystem::path dir;
  // The program to run, usually a client's detected command path.
  std::string command;
  // The window's title, where the terminal takes one.
  std::string title;
  // The child's whole environment ("NAME=value"); nothing means this process's, unchanged.
  std::optional<std::vector<std::string>> env;
  // The title is shown and the environment handed over (Windows Terminal's second form).
  bool namedTab = false;
};

class Terminals {
 public:
  virtual ~Terminals() = default;
  // Starts the terminal and returns without waiting for it; the platform's error when no
  // terminal can be started.
  virtual core::Status Open(const TerminalLaunch& launch) = 0;
};

Terminals& SystemTerminals();

// The Windows forms, kept as data (terminal.cc) so that every system tests them.
namespace windows {
// The command without double quotation marks, inside one pair of them.
std::string WinQuote(std::string_view command);
// The arguments of "wt.exe": ";" separates Windows Terminal's own subcommands, so it is
// escaped in every argument that carries the user's text.
std::vector<std::string> WindowsTerminalArgs(const TerminalLaunch& launch);
// The command line of the classic console when Windows Terminal is missing: the quoted command
// in one more pair of quotes, which cmd takes off.
std::string ConsoleCommandLine(std::string_view command);
}  // namespace windows

// The Linux forms, data too: the terminals tried in order on PATH, and the arguments one of
// them gets.
namespace linux_terminal {
const std::vector<std::string>& Candidates();
std::vector<std::string> Args(std::string_view terminal, const TerminalLaunch& launch);
}  // namespace linux_terminal

}  // namespace quorvex::platform
