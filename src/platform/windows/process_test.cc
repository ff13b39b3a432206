/*
 * Tests the system process runner on Windows by running the helper program built beside this test
 * and checking what it writes back. The helper gets steps as arguments, so each test picks what it
 * does. Child builds a spec from steps and the full current environment, and RunOrDie runs it,
 * marking a failed run as a test failure. ParsedBy decodes the lines where the helper reports its
 * arguments in hex. The tests cover argument passing directly and through batch files, captured
 * and merged output, environment, folder and input, start failures, handle inheritance, and
 * cancelling a whole process tree.
 */
#include "platform/process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <thread>

#include "platform/handle.h"
#include "platform/windows/text.h"
#include "testsupport/temp_dir.h"

namespace quorvex::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::TempDir;
using testsupport::WriteFileOrDie;
using windows::Handle;

// The helper program built beside this one (process_test_child.cc says what it does).
fs::path ChildProgram() {
  // The helper is looked for in the folder of the running test program, taken from this module's
  // own file name.
  wchar_t self[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  return windows::ProgramPath(std::wstring_view(self, n)).parent_path() /
         "platform_process_test_child.exe";
}

std::vector<std::string> SystemEnvironment() {
  std::vector<std::string> env;
  // The block is a run of null-terminated strings ended by an empty one. The loop steps past each
  // string and its null and stops at the empty string, so "A=1\0B=2\0\0" gives two entries.
  wchar_t* block = ::GetEnvironmentStringsW();
  for (const wchar_t* p = block; *p != L'\0'; p += std::wstring_view(p).size() + 1) {
    env.push_back(windows::Utf8(p));
  }
  ::FreeEnvironmentStringsW(block);
  return env;
}

// The environment is the whole current one, so a test can append variables and still start the
// helper.
ProcessSpec Child(std::vector<std::string> steps) {
  ProcessSpec spec;
  spec.program = ChildProgram();
  spec.args = std::move(steps);
  spec.env = SystemEnvironment();
  return spec;
}

ProcessExit RunOrDie(const ProcessSpec& spec,
                     const core::Context& ctx = core::Context::Background()) {
  // A failed run is reported here but still yields an empty ProcessExit, so the calling test goes
  // on checking that.
  auto exit = SystemProcesses().Run(ctx, spec);
  EXPECT_TRUE(exit.has_value()) << exit.error().Text();
  return exit.value_or(ProcessExit{});
}

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  // Splits on '\n'. A trailing newline adds no empty last line because the loop stops once the
  // text is empty: "a\n\nb\n" gives {"a", "", "b"}.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string Unhex(std::string_view hex) {
  std::string out;
  // Reads two hex digits per byte and drops an odd last digit, so "4142" gives "AB".
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// The arguments the child read back, by the parser that read them ("shell32" or "crt").
std::vector<std::string> ParsedBy(std::string_view parser, std::string_view out) {
  std::vector<std::string> args;
  // Only lines starting with the parser name and a space count. The rest is hex, so empty
  // arguments, spaces and newlines survive the splitting into lines.
  const std::string prefix = std::string(parser) + " ";
  for (const std::string& line : Lines(out)) {
    if (line.starts_with(prefix))
      args.push_back(Unhex(std::string_view(line).substr(prefix.size())));
  }
  return args;
}

// True once the process with this id has ended; the wait is wide, the machine may be slow.
bool EndsSoon(DWORD pid) {
  Handle process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
  // An open that fails counts as ended, as does a process that signals within the minute.
  return !process || ::WaitForSingleObject(process.get(), 60000) == WAIT_OBJECT_0;
}

void KillProcess(DWORD pid) {
  Handle process(::OpenProcess(PROCESS_TERMINATE, FALSE, pid));
  if (process) ::TerminateProcess(process.get(), 1);
}

// The names only label the cases; each value must come back unchanged.
const std::vector<std::pair<std::string, std::string>> kArguments = {
    {"plain", "plain"},
    {"empty", ""},
    {"spaces", "two  words "},
    {"tab", "a\tb"},
    {"quote", "say \"hi\""},
    {"lone quote", "\""},
    {"backslashes inside", R"(C:\Program Files\a\b)"},
    {"trailing backslash", R"(C:\dir\)"},
    {"trailing backslashes", R"(a b\\)"},
    {"backslashes before a quote", R"(a\\"b)"},
    {"escaped quote", R"(\")"},
    {"unicode", "中文 ü"},
    {"cmd characters", "a&b|c<d>e^f(g)%PATH%!x!"},
    {"newline", "one\ntwo"},
};

TEST(WindowsProcessTest, ArgumentsReachTheChildAsGiven) {
  ProcessSpec spec = Child({"args"});
  for (const auto& [name, arg] : kArguments) spec.args.push_back(arg);
  // All values go in one run after the "args" step, and the result is checked once per parser.
  const ProcessExit exit = RunOrDie(spec);
  std::vector<std::string> want;
  for (const auto& [name, arg] : kArguments) want.push_back(arg);
  EXPECT_THAT(ParsedBy("shell32", exit.out), ElementsAreArray(want));
  EXPECT_THAT(ParsedBy("crt", exit.out), ElementsAreArray(want));
}

TEST(WindowsProcessTest, CapturesOutputErrorAndExitCodeApart) {
  // The steps run in order: one write to each stream, then exit code 3.
  const ProcessExit exit = RunOrDie(Child({"out:out\n", "err:err\n", "exit:3"}));
  EXPECT_EQ(exit.code, 3);
  EXPECT_EQ(exit.signal, 0);
  EXPECT_FALSE(exit.killedBy);
  EXPECT_EQ(exit.out, "out\n");
  EXPECT_EQ(exit.err, "err\n");
}

TEST(WindowsProcessTest, GivesTheChosenEnvironmentFolderAndInput) {
  TempDir dir;
  ProcessSpec spec = Child({"env", "out:|", "cwd", "out:|", "cat"});
  // The appended names differ only in case from each other. The expectation below keeps one entry
  // per name, holding the last value given.
  spec.env.insert(spec.env.end(), {"QUORVEX_A=1", "QUORVEX_B=2", "quorvex_a=3", "NOT A VARIABLE"});
  spec.dir = dir.path();
  spec.input = "hello";
  const ProcessExit exit = RunOrDie(spec);
  // The output is the environment, a bar, the folder, a bar, then the input echoed by "cat", for
  // example "|C:\\tmp\\x|hello".
  const std::size_t bar = exit.out.find('|');
  ASSERT_NE(bar, std::string::npos) << exit.out;
  std::vector<std::string> ours;
  for (const std::string& line : Lines(exit.out.substr(0, bar))) {
    if (line.starts_with("QUORVEX_") || line.starts_with("quorvex_")) ours.push_back(line);
  }
  // A name is one variable whatever its letter case; its last value wins.
  EXPECT_THAT(ours, ElementsAreArray({"quorvex_a=3", "QUORVEX_B=2"}));
  EXPECT_EQ(exit.out.substr(bar), "|" + windows::PathText(dir.path()) + "|hello");
}

TEST(WindowsProcessTest, MergesAndStreamsOutputInOrder) {
  ProcessSpec spec = Child({"out:one\n", "err:two\n", "out:three\n"});
  // With merged output every chunk goes to onOutput in the order written, and neither captured
  // field gets anything.
  spec.mergeOutput = true;
  std::string streamed;
  spec.onOutput = [&](std::string_view chunk) { streamed.append(chunk); };
  const ProcessExit exit = RunOrDie(spec);
  EXPECT_EQ(streamed, "one\ntwo\nthree\n");
  EXPECT_EQ(exit.out, "");
  EXPECT_EQ(exit.err, "");
}

TEST(WindowsProcessTest, ChildrenStartedAtOnceKeepTheirOwnPipes) {
  // Twelve runs at once, each with its own input and its own error marker. A pipe shared or
  // crossed between children would show in another child's result.
  std::vector<std::thread> threads;
  std::vector<std::string> outs(12);
  for (std::size_t i = 0; i < outs.size(); ++i) {
    threads.emplace_back([&outs, i] {
      ProcessSpec spec = Child({"cat", "err:e" + std::to_string(i)});
      spec.input = "child " + std::to_string(i);
      const ProcessExit exit = RunOrDie(spec);
      outs[i] = exit.out + "|" + exit.err;
    });
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < outs.size(); ++i) {
    EXPECT_EQ(outs[i], "child " + std::to_string(i) + "|e" + std::to_string(i));
  }
}

TEST(WindowsProcessTest, ReportsAStartFailure) {
  ProcessSpec spec;
  spec.program = R"(C:\nonexistent\tool.exe)";
  auto exit = SystemProcesses().Run(core::Context::Background(), spec);
  ASSERT_FALSE(exit.has_value());
  EXPECT_THAT(exit.error().Text(), HasSubstr(R"(C:\nonexistent\tool.exe)"));
}

TEST(WindowsProcessTest, SurvivesAChildThatIgnoresItsInput) {
  ProcessSpec spec = Child({"closein", "out:fine"});
  // 4 << 20 is 4 MiB of input. The child closes its input unread, and the run must still finish
  // with its output.
  spec.input = std::string(4 << 20, 'x');
  EXPECT_EQ(RunOrDie(spec).out, "fine");
}

// What the command line cannot carry: a NUL ends it, and bytes that are not UTF-8 have no UTF-16
// form, so the child would get other characters in their place.
TEST(WindowsProcessTest, RefusesAnArgumentTheCommandLineCannotCarry) {
  struct Case {
    const char* name;
    std::string arg;
    const char* why;
  };
  // Each argument must be refused before a child starts. `why` is a word the error text must hold.
  const Case cases[] = {
      {"NUL", std::string("a\0b", 3), "NUL"},
      {"invalid byte", "caf\xe9", "UTF-8"},
      {"lone surrogate", "\xed\xa0\x80", "UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto exit = SystemProcesses().Run(core::Context::Background(), Child({"args", c.arg}));
    ASSERT_FALSE(exit.has_value()) << exit->out;
    EXPECT_THAT(exit.error().Text(), HasSubstr(c.why));
  }
}

// Runs a child that starts a grandchild, says its id and sleeps, and ends the context once the
// id is there: both must end.
void ExpectCancellingEndsTheTree(ProcessSpec spec) {
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  DWORD grandchild = 0;
  // The first output chunk is taken as the whole grandchild id, and the context is cancelled from
  // inside the output callback.
  spec.onOutput = [&, cancel = cancel](std::string_view chunk) {
    grandchild = static_cast<DWORD>(std::stoul(std::string(chunk)));
    cancel();
  };
  const auto start = std::chrono::steady_clock::now();
  const ProcessExit exit = RunOrDie(spec, ctx);
  // A hang guard, not a speed target: a child left running sleeps for ten minutes.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));
  // A cancelled run still returns an exit, marked as killed by the cancellation.
  ASSERT_TRUE(exit.killedBy);
  EXPECT_TRUE(exit.killedBy->Is(core::ErrCanceled));
  ASSERT_GT(grandchild, 0u);
  EXPECT_TRUE(EndsSoon(grandchild));
}

TEST(WindowsProcessTest, CancellingEndsTheChildAndWhatItStarted) {
  ExpectCancellingEndsTheTree(Child({"spawn", "sleep"}));
}

TEST(WindowsProcessTest, DoesNotWaitForAGrandchildThatKeepsThePipeAfterTheChildExits) {
  const auto start = std::chrono::steady_clock::now();
  // Without "sleep" the child exits after printing the grandchild's id. The grandchild keeps
  // running and may still hold the output pipe.
  const ProcessExit exit = RunOrDie(Child({"spawn"}));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(exit.code, 0);
  const DWORD grandchild = static_cast<DWORD>(std::stoul(exit.out));
  // A child that ended by itself leaves what it started running, as elsewhere.
  Handle process(::OpenProcess(SYNCHRONIZE, FALSE, grandchild));
  ASSERT_TRUE(process);
  EXPECT_EQ(::WaitForSingleObject(process.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // The grandchild is ended here so it does not outlive the test.
  KillProcess(grandchild);
  // A hang guard, not a speed target: without the bounded drain this waits ten minutes.
  EXPECT_LT(elapsed, std::chrono::seconds(60));
}

TEST(WindowsProcessTest, TheChildInheritsNoOtherHandleOfOurs) {
  TempDir dir;
  const fs::path file = dir / "ours.txt";
  WriteFileOrDie(file, "x");
  // The file handle is made inheritable on purpose. Its numeric value goes to the helper, whose
  // output must then not name the file.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  Handle ours(::CreateFileW(windows::SystemPath(file).c_str(), GENERIC_READ, FILE_SHARE_READ,
                            &inheritable, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(ours);
  const auto value = std::to_string(reinterpret_cast<std::uintptr_t>(ours.get()));
  const ProcessExit exit = RunOrDie(Child({"handle:" + value}));
  EXPECT_THAT(exit.out, Not(HasSubstr("ours.txt")));
}

// A batch file that hands its arguments to the helper, as npm.cmd hands them to node.
struct BatchFile {
  // `dir` is declared before `path`, so it exists before `path` is built from it. The file name
  // holds a space, so the program path itself needs quoting.
  BatchFile() {
    WriteFileOrDie(path, "@\"" + windows::PathText(ChildProgram()) + "\" args %*\r\n");
  }
  TempDir dir;
  fs::path path = dir / "echo args.cmd";
};

TEST(WindowsProcessTest, ABatchFileGetsHostileArgumentsAsGiven) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "@openai/codex@latest"},
      {"empty", ""},
      {"spaces", "two  words "},
      {"ampersand", "a&b"},
      {"command after", "x & echo INJECTED"},
      {"pipe", "a|b"},
      {"redirections", "a<b>c"},
      {"caret", "a^b"},
      {"parentheses", "(a)"},
      {"exclamation marks", "!PATH!"},
      {"trailing backslash", R"(C:\dir\)"},
      {"trailing backslashes", R"(a b\\)"},
      {"backslash inside", R"(C:\a b\c)"},
      {"tab", "a\tb"},
      {"unicode", "中文"},
      {"comma and semicolon", "a,b;c=d"},
  };
  BatchFile batch;
  // Child supplies the environment. The batch file adds the "args" step itself, so only the cases
  // are appended.
  ProcessSpec spec = Child({});
  spec.program = batch.path;
  std::vector<std::string> want;
  for (const auto& [name, arg] : cases) {
    spec.args.push_back(arg);
    want.push_back(arg);
  }
  const ProcessExit exit = RunOrDie(spec);
  EXPECT_EQ(exit.code, 0) << exit.out << exit.err;
  EXPECT_THAT(ParsedBy("shell32", exit.out), ElementsAreArray(want));
  EXPECT_THAT(ParsedBy("crt", exit.out), ElementsAreArray(want));
  // The "command after" case must have stayed one argument, with no echo run by cmd.
  EXPECT_THAT(exit.out, Not(HasSubstr("INJECTED")));
}

TEST(WindowsProcessTest, ABatchFileIsRefusedWhatCmdWouldChange) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"percent", "%PATH%"},           {"lone percent", "100%"},   {"quote", "a\"&echo INJECTED"},
      {"newline", "a\necho INJECTED"}, {"carriage return", "a\r"},
  };
  BatchFile batch;
  for (const auto& [name, arg] : cases) {
    SCOPED_TRACE(name);
    // "ok" is argument 1 and the case is argument 2, which the error text must name.
    ProcessSpec spec = Child({"ok", arg});
    spec.program = batch.path;
    auto exit = SystemProcesses().Run(core::Context::Background(), spec);
    ASSERT_FALSE(exit.has_value()) << exit->out;
    EXPECT_THAT(exit.error().Text(), HasSubstr("argument 2 holds"));
    EXPECT_THAT(exit.error().Text(), HasSubstr("cannot be passed to a batch file safely"));
  }
}

TEST(WindowsProcessTest, ABatchFileEndsWithItsExitCodeAndItsTree) {
  TempDir dir;
  const fs::path failing = dir / "fail.bat";
  // `exit /b 7` sets the batch file's exit code, which must come back as the child's code.
  WriteFileOrDie(failing, "@echo failing\r\n@exit /b 7\r\n");
  ProcessSpec spec = Child({});
  spec.program = failing;
  const ProcessExit exit = RunOrDie(spec);
  EXPECT_EQ(exit.code, 7);
  EXPECT_THAT(exit.out, HasSubstr("failing"));

  BatchFile batch;
  // This rewrite drops the "args" step, so "spawn" and "sleep" reach the helper as its own steps
  // through cmd.
  WriteFileOrDie(batch.path, "@\"" + windows::PathText(ChildProgram()) + "\" %*\r\n");
  spec.program = batch.path;
  spec.args = {"spawn", "sleep"};
  ExpectCancellingEndsTheTree(spec);
}

TEST(WindowsProcessTest, AMissingBatchFileIsAStartFailure) {
  TempDir dir;
  ProcessSpec spec = Child({});
  // The batch file is never created, and the error must name its path.
  spec.program = dir / "missing.cmd";
  auto exit = SystemProcesses().Run(core::Context::Background(), spec);
  ASSERT_FALSE(exit.has_value());
  EXPECT_THAT(exit.error().Text(), HasSubstr("missing.cmd"));
}

}  // namespace
}  // namespace quorvex::platform
