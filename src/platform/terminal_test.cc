/*
 * Checks the argument forms for the Windows Terminal, the classic console and the Linux terminals
 * as plain data, so these tests run on every system. Each case compares the whole argument vector,
 * which fixes both how the command is quoted and where semicolons are escaped.
 */
#include "platform/terminal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvex::platform {
namespace {

using ::testing::ElementsAre;

TEST(WindowsTerminalTest, ArgumentFormsQuoteTheCommandAndEscapeSubcommands) {
  struct Case {
    const char* name;
    TerminalLaunch launch;
    std::vector<std::string> args;
  };
  // Escaping runs after quoting: "C:\x;y\tool.cmd" is first wrapped by WinQuote and then has its
  // semicolon escaped, giving "\"C:\x\;y\tool.cmd\"". In the named tab, the quotes inside the
  // command are dropped and the title's semicolon is escaped, while the folder has none and passes
  // through unchanged.
  const std::vector<Case> cases = {
      {"plain",
       {.dir = "C:\\Users\\me\\my project", .command = "C:\\tools\\codex.cmd"},
       {"-d", "C:\\Users\\me\\my project", "cmd", "/k", "\"C:\\tools\\codex.cmd\""}},
      {"semicolons stay inside their arguments",
       {.dir = "C:\\a;b", .command = "C:\\x;y\\tool.cmd"},
       {"-d", "C:\\a\\;b", "cmd", "/k", "\"C:\\x\\;y\\tool.cmd\""}},
      {"named tab for a Node.js tool",
       {.dir = "D:\\w",
        .command = "C:\\\"odd\"\\openclaw.cmd",
        .title = "Open;Claw",
        .namedTab = true},
       {"new-tab", "-d", "D:\\w", "--title", "Open\\;Claw", "--suppressApplicationTitle",
        "--inheritEnvironment", "cmd", "/k", "\"C:\\odd\\openclaw.cmd\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(windows::WindowsTerminalArgs(c.launch), c.args);
  }
}

TEST(WindowsTerminalTest, ConsoleRunsTheCommandInOnePairOfQuotes) {
  // cmd takes the outer pair off and runs what is left inside the inner one.
  EXPECT_EQ(windows::ConsoleCommandLine("C:\\Program Files\\\"x\"\\codex.cmd"),
            "cmd.exe /k \"\"C:\\Program Files\\x\\codex.cmd\"\"");
  // An empty command still becomes a bare pair of quotes, not an empty string.
  EXPECT_EQ(windows::WinQuote(""), "\"\"");
}

TEST(LinuxTerminalTest, FolderAndCommandAreArgumentsOfTheirOwn) {
  const TerminalLaunch launch{
      .dir = "/home/u/my project; rm -rf ~", .command = "/opt/bin/co dex", .title = "Codex"};
  // For xterm with a title, element 5 is the script, after "-T", the title, "-e", "/bin/sh" and
  // "-c". The folder's text must not appear in it, because the folder reaches the shell only as a
  // positional parameter.
  const std::string script = linux_terminal::Args("xterm", launch)[5];
  EXPECT_EQ(script.find("my project"), std::string::npos);
  EXPECT_THAT(linux_terminal::Args("xterm", launch),
              ElementsAre("-T", "Codex", "-e", "/bin/sh", "-c", script, "sh",
                          "/home/u/my project; rm -rf ~", "/opt/bin/co dex"));
  EXPECT_THAT(linux_terminal::Args("gnome-terminal", launch),
              ElementsAre("--", "/bin/sh", "-c", script, "sh", "/home/u/my project; rm -rf ~",
                          "/opt/bin/co dex"));
  EXPECT_THAT(linux_terminal::Args("konsole", launch),
              ElementsAre("-e", "/bin/sh", "-c", script, "sh", "/home/u/my project; rm -rf ~",
                          "/opt/bin/co dex"));
  // The order matters, because the terminals are tried in this sequence.
  EXPECT_THAT(linux_terminal::Candidates(),
              ElementsAre("x-terminal-emulator", "gnome-terminal", "konsole", "xterm"));
}

}  // namespace
}  // namespace quorvex::platform
