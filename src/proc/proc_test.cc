/*
 * Tests how Tools finds and runs programs. It builds its folder list from PATH and the tool
 * folders and keeps that list until Reset. It picks an executable in that list according to a
 * platform convention, and launches a child with an environment that names those folders. Output
 * trims standard output, turns standard error into the error, and kills the whole process group at
 * its time limit. Each test gets a Fixture whose fake environment, folders, clock and processes
 * feed one Tools. Some tests also change the real working folder or file system for their scope,
 * so those tests share process-wide state.
 */
#include "proc/proc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "core/path.h"
#include "platform/fake/environment.h"
#include "platform/fake/fs.h"
#include "platform/fake/process.h"
#include "testsupport/eventually.h"
#include "testsupport/fake_clock.h"
#include "testsupport/temp_dir.h"
#include "testsupport/tool_folder.h"

namespace quorvex::proc {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using testsupport::TempDir;
using testsupport::WriteFileOrDie;

// Default-constructed convention; the cases below rely on it splitting PATH on ':' and searching
// bare names that must carry the execute bit.
const platform::ProgramConvention kLinux;
// The search tries these suffixes in order within a folder, and folder order outranks suffix
// order. Entries in quotes are kept whole, so ';' inside quotes does not split them.
const platform::ProgramConvention kWindows{
    .listSeparator = ';',
    .quotedListEntries = true,
    .suffixes = {".exe", ".cmd", ".bat"},
    .needsExecutePermission = false,
};

// The running system's convention, used wherever real files are searched so that separators and
// suffixes match what is on disk.
const platform::ProgramConvention& kSystem = platform::SystemProgramConvention();

// An absolute folder of this system ("/a" is not one on Windows).
std::string Rooted(std::string_view folder) {
  // Prefixes the current folder's root, e.g. "/" on Linux, so Rooted("home/user/.local/bin") gives
  // "/home/user/.local/bin".
  return (std::filesystem::current_path().root_path() / core::PathFromUtf8(folder)).string();
}

// A PATH of `dirs` as this system writes one.
std::string PathOf(const std::vector<std::string>& dirs) {
  std::string path;
  for (const std::string& dir : dirs) {
    // A separator goes in only once the text is non-empty, so {"rel", "/t/bin"} gives "rel:/t/bin"
    // under ':'.
    if (!path.empty()) path.push_back(kSystem.listSeparator);
    path += dir;
  }
  return path;
}

// The file of a tool named `name` as this system's search finds it.
std::filesystem::path ToolFile(const std::filesystem::path& dir, const std::string& name) {
  // Appends the system convention's first suffix, which is the name the search tries first in a
  // folder.
  return dir / core::PathFromUtf8(name + kSystem.suffixes.front());
}

void WriteProgram(const std::filesystem::path& path) {
  WriteFileOrDie(path, "#!/bin/sh\n");
  // Owner read, write and execute, so the file passes the execute-permission check on conventions
  // that require it.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// Runs a test body in another working folder and comes back.
class ScopedWorkingFolder {
 public:
  // Changes the process-wide working folder, so relative PATH entries such as "." or "rel" point
  // into the test's folder and would be found if they were searched.
  explicit ScopedWorkingFolder(const std::filesystem::path& dir)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedWorkingFolder() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

// Members are built in declaration order, so env, folders and clock exist before tools takes
// references to them. The home folder is "/home/user" and, unless given, the processes are the
// system's real ones.
struct Fixture {
  explicit Fixture(platform::ProgramConvention convention = kLinux,
                   platform::Processes& processes = platform::SystemProcesses())
      : folders("/home/user"), tools(env, folders, processes, clock, std::move(convention)) {}

  platform::fake::FakeEnvironment env;
  platform::fake::FakeFolders folders;
  testsupport::FakeClock clock;
  Tools tools;
};

// One row of the Dirs table: the PATH text, the tool folders set on the fakes, and the expected
// list in order.
struct DirsCase {
  std::string name;
  platform::ProgramConvention convention;
  std::string path;
  std::vector<std::string> toolFolders;
  std::vector<std::string> want;
};

std::vector<std::filesystem::path> Paths(const std::vector<std::string>& texts) {
  std::vector<std::filesystem::path> paths;
  for (const std::string& text : texts) paths.push_back(core::PathFromUtf8(text));
  return paths;
}

// Only exact text repeats are dropped, so "/b/" stays beside "/b", and the tool folder "/a" goes
// as a repeat of a PATH entry. The relative "npm" has no root and is left out.
TEST(DirsTest, TakesPathThenToolFoldersWithoutEmptiesOrRepeats) {
  const std::vector<DirsCase> cases = {
      {"exact repeats go, the first kept",
       kLinux,
       "/a:/b:/a:/b/",
       {Rooted("home/user/.local/bin"), "/a"},
       {"/a", "/b", "/b/", Rooted("home/user/.local/bin")}},
      {"empty entries go", kLinux, ":/a::", {}, {"/a"}},
      {"empty PATH leaves the tool folders",
       kLinux,
       "",
       {Rooted("home/user/.local/bin"), Rooted("home/user/.bun/bin")},
       {Rooted("home/user/.local/bin"), Rooted("home/user/.bun/bin")}},
      {"a tool folder without a known base is left out",
       kLinux,
       "/a",
       {"npm", Rooted("n")},
       {"/a", Rooted("n")}},
      {"a quoted stretch is one entry",
       kWindows,
       R"("C:\a;b";C:\c;;C:\c)",
       {},
       {R"(C:\a;b)", R"(C:\c)"}},
  };
  for (const DirsCase& c : cases) {
    // A fresh Fixture per case, so no cached list carries over from the previous case.
    Fixture f(c.convention);
    f.env.Set("PATH", c.path);
    f.folders.SetToolFolders(Paths(c.toolFolders));
    EXPECT_THAT(f.tools.Dirs(), ElementsAreArray(c.want)) << c.name;
  }
}

// The first Dirs call reads PATH and keeps the result; a later PATH change is seen only after
// Reset.
TEST(DirsTest, KeepsTheListUntilReset) {
  Fixture f;
  f.env.Set("PATH", "/old");
  EXPECT_THAT(f.tools.Dirs(), ElementsAre("/old"));
  f.env.Set("PATH", "/new");
  EXPECT_THAT(f.tools.Dirs(), ElementsAre("/old"));
  f.tools.Reset();
  EXPECT_THAT(f.tools.Dirs(), ElementsAre("/new"));
}

TEST(LookPathTest, TriesTheWindowsSuffixesFolderByFolder) {
  TempDir tmp;
  const auto first = tmp / "first";
  const auto second = tmp / "second";
  // tool.cmd in the first folder must beat tool.exe in the second, because folders are searched in
  // order before suffixes.
  WriteFileOrDie(first / "tool.cmd", "");
  WriteFileOrDie(second / "tool.exe", "");
  // Both suffixes sit in one folder; ".exe" is found because it comes before ".cmd" in
  // kWindows.suffixes.
  WriteFileOrDie(second / "both.cmd", "");
  WriteFileOrDie(second / "both.exe", "");
  // A folder named codex.exe is not a program, so the search moves on to codex.bat in the second
  // folder.
  std::filesystem::create_directories(first / "codex.exe");
  WriteFileOrDie(second / "codex.bat", "");
  // A name with none of the listed suffixes is not found under kWindows.
  WriteFileOrDie(first / "bare", "");
  Fixture f(kWindows);
  const std::vector<std::string> dirs = {first.string(), second.string()};

  struct Case {
    std::string name;
    std::string want;
  };
  const std::vector<Case> found = {
      {"tool", (first / "tool.cmd").string()},
      {"both", (second / "both.exe").string()},
      {"codex", (second / "codex.bat").string()},
  };
  for (const Case& c : found) {
    auto path = f.tools.LookPathIn(c.name, dirs);
    ASSERT_TRUE(path.has_value()) << c.name << ": " << path.error().Text();
    EXPECT_EQ(*path, c.want) << c.name;
  }
  auto bare = f.tools.LookPathIn("bare", dirs);
  ASSERT_FALSE(bare.has_value());
  EXPECT_TRUE(bare.error().Is(platform::ErrExecutableNotFound));
  // The not-found error prefixes the shared platform text with exec: and the quoted name.
  EXPECT_EQ(bare.error().Text(),
            R"(exec: "bare": )" + std::string(platform::ErrExecutableNotFound.Text()));
}

TEST(LookPathTest, FindsOnlyExecutableBareNamesOnLinux) {
  TempDir tmp;
  // Present but without the execute bit, so the Linux convention skips it.
  WriteFileOrDie(tmp / "a/tool", "");
  WriteProgram(tmp / "b/tool");
  std::filesystem::create_directories(tmp / "c/other");
  Fixture f;
  // Folder c comes first but holds only a folder; a lacks permission; so b/tool is the result.
  auto path = f.tools.LookPathIn(
      "tool", {(tmp / "c").string(), (tmp / "a").string(), (tmp / "b").string()});
  ASSERT_TRUE(path.has_value()) << path.error().Text();
  EXPECT_EQ(*path, (tmp / "b/tool").string());
  // A folder that carries the name is not returned as a program.
  EXPECT_FALSE(f.tools.LookPathIn("other", {(tmp / "c").string()}).has_value());
}

TEST(LookPathTest, AsksTheFileSystemAboutEachCandidate) {
  TempDir tmp;
  WriteProgram(ToolFile(tmp / "a", "tool"));
  WriteProgram(ToolFile(tmp / "b", "tool"));
  platform::fake::FaultyFileSystem faulty;
  // Makes stat of a's file fail; the scope below installs the faulty file system for the whole
  // test, so the lookup's checks go through it.
  faulty.Inject({.op = platform::fake::Op::kStat,
                 .path = platform::fake::PathIs(ToolFile(tmp / "a", "tool"))});
  platform::ScopedFileSystem scope(faulty);
  Fixture f(kSystem);
  EXPECT_EQ(f.tools.LookPathIn("tool", {(tmp / "a").string(), (tmp / "b").string()}).value_or(""),
            ToolFile(tmp / "b", "tool").string())
      << "a candidate the file system cannot stat is passed over";
}

TEST(LookPathTest, NeverSearchesRelativeOrEmptyEntries) {
  TempDir tmp;
  WriteProgram(ToolFile(tmp.path(), "tool"));
  WriteProgram(ToolFile(tmp / "bin", "tool"));
  ScopedWorkingFolder cwd(tmp.path());
  Fixture f(kSystem);
  // The empty, "." and "bin" entries are either empty or relative; the tool exists under both real
  // folders yet must not be found by any of the three calls.
  f.env.Set("PATH", PathOf({"", ".", "bin"}));
  EXPECT_FALSE(f.tools.LookPath("tool").has_value());
  EXPECT_FALSE(f.tools.Command(core::Context::Background(), "tool", {}).Program().has_value());
  EXPECT_FALSE(f.tools.LookPathIn("tool", {"", ".", "bin"}).has_value());
}

TEST(LookPathTest, UsesTheCachedDirs) {
  TempDir tmp;
  WriteProgram(ToolFile(tmp / "late", "tool"));
  Fixture f(kSystem);
  // The first lookup caches a list holding only this folder.
  f.env.Set("PATH", Rooted("nowhere"));
  EXPECT_FALSE(f.tools.LookPath("tool").has_value());
  f.env.Set("PATH", (tmp / "late").string());
  // Still not found, because the list cached before the PATH change is used.
  EXPECT_FALSE(f.tools.LookPath("tool").has_value());
  f.tools.Reset();
  EXPECT_EQ(f.tools.LookPath("tool").value_or(""), ToolFile(tmp / "late", "tool").string());
}

TEST(CommandTest, ResolvesABareNameOnOurPathAndGivesTheChildTheSearchFolders) {
  TempDir tmp;
  WriteProgram(ToolFile(tmp / "bin", "tool"));
  WriteProgram(ToolFile(tmp / "rel", "tool"));
  ScopedWorkingFolder cwd(tmp.path());
  // FakeProcesses records each launch spec and exit instead of starting a program.
  platform::fake::FakeProcesses processes;
  Fixture f(kSystem, processes);
  // "rel" comes first, but as a relative entry it is skipped, so the tool resolves in the absolute
  // bin folder.
  const std::string path = PathOf({"rel", (tmp / "bin").string()});
  const std::string toolFolder = Rooted("home/user/.local/bin");
  f.env.Set("PATH", path);
  f.env.Set("HOME", "/home/user");
  f.folders.SetToolFolders({core::PathFromUtf8(toolFolder)});

  Cmd cmd = f.tools.Command(core::Context::Background(), "tool", {"--version"});
  cmd.env.push_back("CI=1");
  ASSERT_TRUE(cmd.Run().status.has_value());

  ASSERT_EQ(processes.Runs().size(), 1u);
  const platform::ProcessSpec spec = processes.Runs()[0];
  EXPECT_EQ(spec.program, ToolFile(tmp / "bin", "tool"));
  EXPECT_THAT(spec.args, ElementsAre("--version"));
  // The child's environment is the parent's variables, then a second PATH of the original text
  // plus the tool folders, then cmd.env. The added PATH keeps "rel", which the search itself
  // skipped.
  EXPECT_THAT(spec.env, ElementsAre("HOME=/home/user", "PATH=" + path,
                                    "PATH=" + PathOf({path, toolFolder}), "CI=1"));
}

TEST(CommandTest, RunsAProgramNamedWithAFolderAsNamed) {
  platform::fake::FakeProcesses processes;
  Fixture f(kLinux, processes);
  // A name with a folder part is not searched: it is launched as written, even relative and with
  // no such file.
  ASSERT_TRUE(f.tools.Command(core::Context::Background(), "./x/tool", {}).Run().status);
  EXPECT_EQ(processes.Runs().at(0).program, "./x/tool");
}

TEST(CommandTest, KeepsANamedSuffixOnWindows) {
  TempDir tmp;
  WriteFileOrDie(tmp / "npm.cmd", "");
  Fixture f(kWindows);
  f.env.Set("PATH", tmp.path().string());
  // A name given with its suffix is found as written; a bare "npm" reaches the same file through
  // the ".cmd" suffix.
  EXPECT_EQ(f.tools.Command(core::Context::Background(), "npm.cmd", {}).Program().value_or(""),
            tmp / "npm.cmd");
  EXPECT_EQ(f.tools.Command(core::Context::Background(), "npm", {}).Program().value_or(""),
            tmp / "npm.cmd");
}

// PATH, tool names and the home folder are the program's UTF-8 text, also on Windows, where a
// path made from a std::string reads one byte a character.
TEST(CommandTest, FindsAndRunsAToolInAFolderNamedInUTF8) {
  TempDir tmp;
  const std::filesystem::path folder = tmp / "工具 ä";
  std::filesystem::create_directories(folder);
  // The real program is copied so it can actually be run from the non-ASCII folder.
  std::filesystem::copy_file(testsupport::StubTool(), ToolFile(folder, "tool"));
  Fixture f(kSystem);
  // PATH holds the folder as UTF-8 text, the form Tools reads and returns.
  f.env.Set("PATH", core::Utf8(folder));

  auto found = f.tools.LookPath("tool");
  ASSERT_TRUE(found) << found.error().Text();
  EXPECT_EQ(*found, core::Utf8(ToolFile(folder, "tool")));
  // Runs the tool both by the absolute path found and by its bare name; the "out:ran" step makes
  // it print "ran".
  for (const std::string& program : {*found, std::string("tool")}) {
    SCOPED_TRACE(program);
    EXPECT_EQ(
        f.tools.Output(core::Context::Background(), std::chrono::seconds(60), program, {"out:ran"})
            .value_or("?"),
        "ran");
  }
}

TEST(CommandTest, TellsHowAChildEnded) {
  platform::fake::FakeProcesses processes;
  Fixture f(kLinux, processes);
  struct Case {
    std::string name;
    platform::ProcessExit exit;
    std::string want;
  };
  // Without killedBy, an exit code or signal name becomes the text. killedBy is appended in
  // parentheses, as in "signal: killed (context deadline exceeded)". A zero exit gives an empty
  // error text.
  const std::vector<Case> cases = {
      {"clean exit", {}, ""},
      {"exit code", {.code = 3}, "exit status 3"},
      {"signal", {.signal = 15, .signalName = "terminated"}, "signal: terminated"},
      {"killed by the context",
       {.signal = 9, .signalName = "killed", .killedBy = core::ErrDeadlineExceeded},
       "signal: killed (context deadline exceeded)"},
  };
  for (const Case& c : cases) {
    // The handler is replaced before each Run, and it reads c by reference while c is live.
    processes.SetHandler([&](const core::Context&, const platform::ProcessSpec&) {
      return core::Result<platform::ProcessExit>(c.exit);
    });
    Outcome outcome = f.tools.Command(core::Context::Background(), "/bin/tool", {}).Run();
    EXPECT_EQ(core::ErrorText(outcome.status), c.want) << c.name;
  }
  auto exitCode = [&] {
    processes.SetHandler([](const core::Context&, const platform::ProcessSpec&) {
      return core::Result<platform::ProcessExit>(platform::ProcessExit{.code = 3});
    });
    return f.tools.Command(core::Context::Background(), "/bin/tool", {}).Run().status.error();
  }();
  // The error carries a typed ExitStatus besides its text, so callers can read the code.
  ASSERT_NE(exitCode.As<ExitStatus>(), nullptr);
  EXPECT_EQ(exitCode.As<ExitStatus>()->code, 3);
}

// The stand-in tool (testsupport/stub_tool.cc), found by its bare name on our PATH.
class OutputTest : public ::testing::Test {
 protected:
  // Set in the constructor before any lookup, so the folder of quorvex_stub_tool is in the cached
  // list and the bare name resolves.
  OutputTest() { f.env.Set("PATH", testsupport::StubTool().parent_path().string()); }

  core::Result<std::string> Tool(std::vector<std::string> steps) {
    return f.tools.Output(core::Context::Background(), std::chrono::seconds(5), "quorvex_stub_tool",
                          std::move(steps));
  }

  Fixture f{kSystem};
};

TEST_F(OutputTest, GivesTrimmedStandardOutput) {
  // Spaces and newline are trimmed from standard output; standard error is ignored on success.
  EXPECT_EQ(Tool({"out:  hello  \n", "err:noise\n"}).value_or("?"), "hello");
}

TEST_F(OutputTest, TurnsStandardErrorIntoTheError) {
  // On failure the partial output is dropped and the trimmed standard error becomes the text,
  // while the exit code stays reachable as ExitStatus.
  auto out = Tool({"out:partial\n", "err:  the tool failed \n", "exit:2"});
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().Text(), "the tool failed");
  ASSERT_NE(out.error().As<ExitStatus>(), nullptr);
  EXPECT_EQ(out.error().As<ExitStatus>()->code, 2);
}

TEST_F(OutputTest, GivesTheRunErrorWhenStandardErrorIsBlank) {
  // Standard error of only whitespace counts as blank, so the run error's own text is used. A
  // lookup failure passes through unchanged.
  EXPECT_EQ(core::ErrorText(Tool({"err: \n\t", "exit:4"})), "exit status 4");
  EXPECT_EQ(core::ErrorText(f.tools.Output(core::Context::Background(), std::chrono::seconds(5),
                                           "no-such-tool-here", {})),
            R"(exec: "no-such-tool-here": )" + std::string(platform::ErrExecutableNotFound.Text()));
}

bool Ended(int pid) {
  // Linux only; the third whitespace-separated field of the stat file is the process state.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string field;
  for (int i = 0; i < 3 && stat >> field; ++i) {
  }
  // Ended when the file can no longer be read (the process is gone), or when the state is Z or X.
  return !stat || field == "Z" || field == "X";
}

bool EndsSoon(int pid) {
  return testsupport::Eventually([pid] { return Ended(pid); });
}

// Polls until the file holds a positive number; 0 means it never did.
int ReadPidWhenWritten(const std::filesystem::path& file) {
  int pid = 0;
  const bool written = testsupport::Eventually([&] {
    std::ifstream in(file);
    return in >> pid && pid > 0;
  });
  return written ? pid : 0;
}

TEST(OutputLimitTest, EndsAtTheLimitEvenWhenAGrandchildHoldsTheOutput) {
  Fixture f;
  f.env.Set("PATH", "/usr/bin:/bin");
  TempDir tmp;
  const auto pids = tmp / "pids";
  auto run = std::async(std::launch::async, [&] {
    return f.tools.Output(core::Context::Background(), std::chrono::seconds(5), "sh",
                          {"-c", "sleep 30 & echo $$ $! > " + pids.string() + ".tmp; mv " +
                                     pids.string() + ".tmp " + pids.string() + "; wait"});
  });
  // Waits until Output has armed its time-limit timer on the fake clock, so the Advance below
  // fires it.
  f.clock.WaitForTimers(1);
  const int child = ReadPidWhenWritten(pids);
  int grandchild = 0;
  {
    std::ifstream in(pids);
    in >> grandchild >> grandchild;
  }
  ASSERT_GT(child, 0);
  ASSERT_GT(grandchild, 0);
  // Moves fake time to the 5 s limit; the run should then end within real seconds, not after the
  // sleep.
  f.clock.Advance(std::chrono::seconds(5));
  // A hang guard: before the whole group was killed this waited for the grandchild's 30 s.
  ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto out = run.get();
  ASSERT_FALSE(out.has_value());
  EXPECT_TRUE(out.error().Is(core::ErrDeadlineExceeded));
  // Both the shell and its background child must be ended, which shows the whole process group was
  // killed.
  EXPECT_TRUE(EndsSoon(child));
  EXPECT_TRUE(EndsSoon(grandchild));
}

TEST(HomeTest, IsTheUsersHomeFolder) {
  Fixture f;
  EXPECT_EQ(f.tools.Home(), "/home/user");

  const std::string named = "/home/张三";
  // Home is taken from the folders given to Tools; a non-ASCII name must come back as the same
  // UTF-8 text.
  platform::fake::FakeFolders folders(core::PathFromUtf8(named));
  Tools tools(f.env, folders, platform::SystemProcesses(), f.clock, kSystem);
  EXPECT_EQ(tools.Home(), named);
}

TEST(ScopedToolsTest, ReplacesTheProcessWideToolsForItsLifetime) {
  Fixture f;
  f.env.Set("PATH", "/scoped");
  {
    // While this object lives, the free functions Dirs and Home answer from f.tools.
    ScopedTools scoped(f.tools);
    EXPECT_THAT(Dirs(), ElementsAre("/scoped"));
    EXPECT_EQ(Home(), "/home/user");
  }
  // After the scope, the process-wide Tools is no longer the fixture's.
  EXPECT_NE(&CurrentTools(), &f.tools);
}

}  // namespace
}  // namespace quorvex::proc
