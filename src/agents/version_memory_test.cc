#include "agents/version_memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "core/path.h"
#include "testsupport/eventually.h"
#include "testsupport/temp_dir.h"

namespace quorvex::agents {
namespace {

namespace fs = std::filesystem;
using testsupport::ModeOf;
using testsupport::ReadFileOrDie;
using testsupport::WriteFileOrDie;

class VersionMemoryTest : public ::testing::Test {
 protected:
  VersionMemoryTest() { WriteFileOrDie(tool, "#!/bin/sh\necho 1.2.3\n"); }

  // The output `memory` gives for the tool, counting the runs it asks for.
  std::string Ask(VersionMemory& memory, core::Result<std::string> answer = "tool 1.2.3") {
    auto output =
        memory.Output(core::Context::Background(), core::Utf8(tool), [&](const core::Context&) {
          ++runs;
          return answer;
        });
    return output ? *output : "error: " + output.error().Text();
  }

  testsupport::TempDir dir;
  const fs::path tool = dir.path() / "bin/tool";
  const fs::path file = dir.path() / "data/tool-versions.json";
  std::atomic<int> runs = 0;
};

TEST_F(VersionMemoryTest, ATaskRunsOnceWhileItsFileStaysTheSameAlsoInALaterStart) {
  VersionMemory memory(platform::Fs(), file);
  EXPECT_EQ(Ask(memory), "tool 1.2.3");
  EXPECT_EQ(Ask(memory, "not asked"), "tool 1.2.3");
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(ModeOf(file), platform::KeptMode(0600));

  VersionMemory later(platform::Fs(), file);
  EXPECT_EQ(Ask(later, "not asked"), "tool 1.2.3");
  EXPECT_EQ(runs, 1);
}

TEST_F(VersionMemoryTest, AChangedFileOrAFailedRunIsAskedAgain) {
  struct Case {
    std::string name;
    std::function<void()> change;
  };
  const std::vector<Case> cases = {
      {"rewritten with another size", [&] { WriteFileOrDie(tool, "#!/bin/sh\necho 1.3.0.1\n"); }},
      {"touched",
       [&] { fs::last_write_time(tool, fs::last_write_time(tool) + std::chrono::seconds(5)); }},
      {"replaced by a file of the same size",
       [&] {
         const fs::path next = dir.path() / "bin/next";
         WriteFileOrDie(next, ReadFileOrDie(tool));
         fs::last_write_time(next, fs::last_write_time(tool));
         fs::rename(next, tool);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VersionMemory memory(platform::Fs(),
                         dir.path() / "data" / core::PathFromUtf8(c.name + ".json"));
    runs = 0;
    EXPECT_EQ(Ask(memory, "tool 1.0.0"), "tool 1.0.0");
    c.change();
    EXPECT_EQ(Ask(memory, "tool 1.1.0"), "tool 1.1.0");
    EXPECT_EQ(runs, 2);
  }

  VersionMemory memory(platform::Fs(), dir.path() / "data/other.json");
  runs = 0;
  EXPECT_EQ(Ask(memory, std::unexpected(core::Error("timed out"))), "error: timed out");
  EXPECT_EQ(Ask(memory), "tool 1.2.3");
  EXPECT_EQ(runs, 2) << "a failure is not remembered";
}

// A caller whose wait has ended gets ErrVersionPending while the run goes on; a second caller
// waits on that same run; its answer is remembered and the hook told once. A run still going
// when the memory goes away is ended with it.
TEST_F(VersionMemoryTest, ARunTheCallerStoppedWaitingForIsRememberedWhenItAnswers) {
  auto [gaveUp, cancel] = core::Context::WithCancel(core::Context::Background());
  cancel();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto slow = [&](const core::Context&) -> core::Result<std::string> {
    ++runs;
    released.wait();
    return "tool 2.0.0";
  };
  VersionMemory memory(platform::Fs(), file);
  std::atomic<int> learned = 0;
  memory.OnLearned([&] { ++learned; });
  for (int call = 0; call < 2; ++call) {
    auto output = memory.Output(gaveUp, core::Utf8(tool), slow);
    ASSERT_FALSE(output);
    EXPECT_TRUE(output.error().Is(ErrVersionPending)) << output.error().Text();
  }
  EXPECT_EQ(learned, 0);
  release.set_value();
  ASSERT_TRUE(testsupport::Eventually([&] { return learned == 1; }));
  EXPECT_EQ(Ask(memory, "not asked"), "tool 2.0.0");
  EXPECT_EQ(runs, 1);

  VersionMemory other(platform::Fs(), dir.path() / "data/other.json");
  auto hang = [](const core::Context& own) -> core::Result<std::string> {
    own.WaitFor(std::chrono::hours(1));
    return std::unexpected(own.Err().value_or(core::Error("not ended")));
  };
  EXPECT_FALSE(other.Output(gaveUp, core::Utf8(tool), hang));
}

// Pi once answered on standard error only, and its empty answer stood for it until its file
// changed: an answer that names no version is passed on but never kept.
TEST_F(VersionMemoryTest, AnAnswerWithoutAVersionIsAskedAgain) {
  struct Case {
    std::string answer;
    int runs;
  };
  const std::vector<Case> cases = {
      {"", 2}, {"   ", 2}, {"usage: tool [options]", 2}, {"tool v1", 2}, {"tool 1.2", 1}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE("answer \"" + c.answer + "\"");
    VersionMemory memory(platform::Fs(),
                         dir.path() / "data" / core::PathFromUtf8(std::to_string(i) + ".json"));
    runs = 0;
    EXPECT_EQ(Ask(memory, c.answer), c.answer);
    EXPECT_EQ(Ask(memory, c.answer), c.answer);
    EXPECT_EQ(runs, c.runs);
  }
}

// A memory file written before that rule holds such answers: they are left out and the tool is
// run again; the next write of the file no longer holds them.
TEST_F(VersionMemoryTest, AnAnswerWithoutAVersionRememberedEarlierIsDropped) {
  {
    VersionMemory memory(platform::Fs(), file);
    ASSERT_EQ(Ask(memory, "tool 1.2.3"), "tool 1.2.3");
  }
  std::string text = ReadFileOrDie(file);
  const std::string kept = "\"output\": \"tool 1.2.3\"";
  ASSERT_NE(text.find(kept), std::string::npos) << text;
  text.replace(text.find(kept), kept.size(), "\"output\": \"\"");
  WriteFileOrDie(file, text);

  VersionMemory later(platform::Fs(), file);
  runs = 0;
  EXPECT_EQ(Ask(later, "0.73.1"), "0.73.1");
  EXPECT_EQ(runs, 1);
  EXPECT_NE(ReadFileOrDie(file).find("\"output\": \"0.73.1\""), std::string::npos);
}

// A process that ends without tearing its objects down stops the memory first: the runs still
// going are ended and waited for, and one asked for later never starts its work.
TEST_F(VersionMemoryTest, StopEndsTheRunsStillGoingAndWaitsForThem) {
  auto [gaveUp, cancel] = core::Context::WithCancel(core::Context::Background());
  cancel();
  std::atomic<bool> ended = false;
  auto hang = [&](const core::Context& own) -> core::Result<std::string> {
    own.WaitFor(std::chrono::hours(1));
    ended = true;
    return std::unexpected(own.Err().value_or(core::Error("not ended")));
  };
  VersionMemory memory(platform::Fs(), file);
  auto output = memory.Output(gaveUp, core::Utf8(tool), hang);
  ASSERT_FALSE(output);
  EXPECT_TRUE(output.error().Is(ErrVersionPending)) << output.error().Text();
  memory.Stop();
  EXPECT_TRUE(ended);

  auto later = memory.Output(core::Context::Background(), core::Utf8(tool),
                             [](const core::Context& own) -> core::Result<std::string> {
                               if (auto err = own.Err()) return std::unexpected(*err);
                               return "tool 9.9.9";
                             });
  EXPECT_FALSE(later);
}

TEST_F(VersionMemoryTest, AMemoryFileThatCannotBeReadIsTakenAsEmptyAndRewritten) {
  for (std::string text : {"{ not json", "[]", R"({"tools":[]})",
                           R"({"tools":{"/bin/tool":{"stamp":1,"output":"x"}}})"}) {
    SCOPED_TRACE(text);
    WriteFileOrDie(file, text);
    VersionMemory memory(platform::Fs(), file);
    runs = 0;
    EXPECT_EQ(Ask(memory), "tool 1.2.3");
    EXPECT_EQ(runs, 1);
    VersionMemory later(platform::Fs(), file);
    EXPECT_EQ(Ask(later, "not asked"), "tool 1.2.3");
  }
}

}  // namespace
}  // namespace quorvex::agents
