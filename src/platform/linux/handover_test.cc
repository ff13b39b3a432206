#include "platform/handover.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "testsupport/eventually.h"
#include "testsupport/temp_dir.h"

namespace quorvex::platform {
namespace {

using testsupport::ReadFileOrDie;
using testsupport::TempDir;

// Waits (bounded) for the line a child writes into a file: the file appears empty before the
// line is in it, so only a text that ends with a line break counts.
std::string AwaitFile(const std::filesystem::path& path) {
  std::string text;
  const bool written = testsupport::Eventually([&] {
    if (!std::filesystem::exists(path)) return false;
    text = ReadFileOrDie(path);
    return text.ends_with('\n');
  });
  return written ? text : "";
}

// What /proc says of a process: its descriptors with their targets, and its session.
std::map<int, std::string> Descriptors(const std::string& pid) {
  std::map<int, std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + pid + "/fd")) {
    std::error_code ec;
    out[std::stoi(entry.path().filename().string())] =
        std::filesystem::read_symlink(entry.path(), ec).string();
  }
  return out;
}
// The descriptors once the program has settled: while it starts, its loader briefly holds the
// libraries it maps open, so a count read then is one too many. A descriptor that leaked in
// stays, so a bounded wait for the expected count still catches it.
std::map<int, std::string> SettledDescriptors(const std::string& pid, std::size_t expected) {
  std::map<int, std::string> fds;
  (void)testsupport::Eventually([&] {
    fds = Descriptors(pid);
    return fds.size() == expected;
  });
  return fds;
}
std::string Session(const std::string& pid) {
  std::istringstream stat(ReadFileOrDie("/proc/" + pid + "/stat"));
  std::string field;
  for (int i = 0; i < 6; ++i) stat >> field;  // pid, name, state, parent, group, session
  return field;
}

// Starts `program` through a shell that tells its pid and then becomes the program, and
// returns that pid once the program runs.
std::string StartAndAwait(Handover& h, const TempDir& dir, const std::string& program,
                          PipeEnd* input, std::unique_ptr<DetachedChild>& child) {
  auto started = h.Start(
      "/bin/sh", {"-c", "echo $$ > " + (dir / "pid").string() + "; exec " + program}, input);
  EXPECT_TRUE(started) << started.error().Text();
  if (!started) return "";
  child = std::move(*started);
  std::string pid = AwaitFile(dir / "pid");
  if (pid.empty()) return "";
  pid.pop_back();
  const std::string name = std::filesystem::path(program.substr(0, program.find(' '))).filename();
  (void)testsupport::Eventually(
      [&] { return ReadFileOrDie("/proc/" + pid + "/comm") == name + "\n"; });
  return pid;
}

TEST(HandoverTest, ChildGetsOnlyThePipeInItsOwnSession) {
  TempDir dir;
  Handover& h = SystemHandover();
  auto pipe = h.MakePipe();
  ASSERT_TRUE(pipe) << pipe.error().Text();
  std::unique_ptr<DetachedChild> child;
  const std::string pid = StartAndAwait(h, dir, "/bin/cat", pipe->read.get(), child);
  ASSERT_FALSE(pid.empty());
  pipe->read->Close();

  auto fds = SettledDescriptors(pid, 3);
  ASSERT_EQ(fds.size(), 3u);
  EXPECT_TRUE(fds[0].starts_with("pipe:")) << fds[0];
  EXPECT_EQ(fds[1], "/dev/null");
  EXPECT_EQ(fds[2], "/dev/null");
  EXPECT_EQ(Session(pid), pid);
  EXPECT_NE(Session(pid), Session(std::to_string(::getpid())));

  EXPECT_FALSE(child->Ended());
  pipe->write->Close();  // as when this process ends
  EXPECT_TRUE(child->Wait());
  EXPECT_TRUE(child->Ended());
}

TEST(HandoverTest, PipeEndsAreNotInherited) {
  TempDir dir;
  Handover& h = SystemHandover();
  auto pipe = h.MakePipe();
  ASSERT_TRUE(pipe);
  // Another child, started while both ends are open here, sees neither.
  std::unique_ptr<DetachedChild> child;
  const std::string pid = StartAndAwait(h, dir, "/bin/sleep 60", nullptr, child);
  ASSERT_FALSE(pid.empty());
  auto fds = SettledDescriptors(pid, 3);
  EXPECT_EQ(fds.size(), 3u);
  EXPECT_EQ(fds[0], "/dev/null");
  child->Kill();
  EXPECT_FALSE(child->Wait());
}

TEST(HandoverTest, KilledAndFailedChildrenReportHowTheyEnded) {
  Handover& h = SystemHandover();
  auto sleeper = h.Start("/bin/sleep", {"60"}, nullptr);
  ASSERT_TRUE(sleeper);
  (*sleeper)->Kill();
  EXPECT_EQ(core::ErrorText((*sleeper)->Wait()), "signal: killed");
  (*sleeper)->Kill();  // harmless once it has ended

  auto failing = h.Start("/bin/sh", {"-c", "exit 3"}, nullptr);
  ASSERT_TRUE(failing);
  EXPECT_EQ(core::ErrorText((*failing)->Wait()), "exit status 3");

  auto missing = h.Start("/nonexistent/program", {}, nullptr);
  EXPECT_FALSE(missing);
}

TEST(HandoverTest, ExecutableAndBuildTarget) {
  auto exe = SystemHandover().Executable();
  ASSERT_TRUE(exe);
  EXPECT_TRUE(exe->is_absolute());
  EXPECT_EQ(ThisBuild().os, "linux");
}

}  // namespace
}  // namespace quorvex::platform
