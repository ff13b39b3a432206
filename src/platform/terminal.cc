#include "platform/terminal.h"

#include "core/path.h"

namespace quorvex::platform {

namespace windows {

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
  const std::string dir = EscapeSubcommands(core::Utf8(launch.dir));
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

// cmd takes the first and the last quote off what follows /k unless that is one quoted name of
// a program without special characters; one more pair around the quoted command keeps it
// quoted whatever it holds, so that a space, "&" or a parenthesis in a folder's name stays part
// of the path whether or not cmd recognises the program.
std::string ConsoleCommandLine(std::string_view command) {
  return "cmd.exe /k \"" + WinQuote(command) + "\"";
}

}  // namespace windows

namespace linux_terminal {

namespace {

// Changes into the folder, runs the command, then stays as an interactive shell; the folder
// and the command are its positional parameters, never part of the script.
constexpr const char* kScript = R"(cd -- "$1" || exit 1; "$2"; exec "${SHELL:-/bin/sh}" -i)";

}  // namespace

const std::vector<std::string>& Candidates() {
  static const std::vector<std::string> names = {"x-terminal-emulator", "gnome-terminal", "konsole",
                                                 "xterm"};
  return names;
}

std::vector<std::string> Args(std::string_view terminal, const TerminalLaunch& launch) {
  std::vector<std::string> args;
  const bool takesTitle = terminal == "x-terminal-emulator" || terminal == "xterm";
  if (takesTitle && !launch.title.empty()) args = {"-T", launch.title};
  args.push_back(terminal == "gnome-terminal" ? "--" : "-e");
  for (std::string arg : {std::string("/bin/sh"), std::string("-c"), std::string(kScript),
                          std::string("sh"), core::Utf8(launch.dir), launch.command}) {
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace linux_terminal

}  // namespace quorvex::platform
