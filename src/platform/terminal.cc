#include "platform/terminal.h"

namespace quorvex::platform::windows {

std::string WinQuote(std::string_view command) {
  std::string quoted = "\"";
  for (char c : command) {
    if (c != '"') quoted += c;
  }
  return quoted + "\"";
}

namespace {

std::string EscapeSubcommands(std::string_view arg) {
  std::string out;
  for (char c : arg) {
    if (c == ';') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::vector<std::string> WindowsTerminalArgs(const TerminalLaunch& launch) {
  const std::string dir = EscapeSubcommands(launch.dir.string());
  const std::string command = EscapeSubcommands(WinQuote(launch.command));
  if (!launch.namedTab) return {"-d", dir, "cmd", "/k", command};
  return {"new-tab",
          "-d",
          dir,
          "--title",
          EscapeSubcommands(launch.title),
          "--suppressApplicationTitle",
          "--inheritEnvironment",
          "cmd",
          "/k",
          command};
}

std::string ConsoleCommandLine(std::string_view command) {
  return "cmd.exe /k " + WinQuote(command);
}

}  // namespace quorvex::platform::windows
