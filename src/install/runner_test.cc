/*
 * Tests Run and Lines with real processes: steps run either a stub tool driven by small commands
 * such as "line:one" or "exit:3", or /bin/sh scripts. A Recorder collects the events under a
 * mutex, because the sink may be called from another thread. Each test builds a Fixture, which
 * sets this program's PATH and CI and registers its folder as a tool folder, then checks the exact
 * event list and the returned error. Lines is also checked on its own through LinesOf, and the
 * process tests read /proc to see which children are still alive.
 */
#include "install/runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "core/path.h"
#include "json/encode.h"
#include "testsupport/eventually.h"
#include "testsupport/tool_folder.h"

namespace quorvex::install {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

Step Shell(std::string label, std::string script) {
  // The display text is the script behind "sh -c ", and because sh is given as a full path, no
  // search is done.
  return Step{std::move(label), "sh -c " + script, "/bin/sh", {"-c", std::move(script)}};
}

// The stand-in tool doing `steps` (testsupport/stub_tool.cc), shown as "tool" and its steps.
Step Tool(std::string label, std::vector<std::string> steps) {
  std::string display = "tool";
  for (const std::string& step : steps) display += " " + step;
  return Step{std::move(label), std::move(display), testsupport::StubTool().string(),
              std::move(steps)};
}

// Built when called: the error is a global of another file.
std::string NotFound() { return std::string(platform::ErrExecutableNotFound.Text()); }

// Collects a run's events; safe for a sink called from another thread.
class Recorder {
 public:
  EventSink Sink() {
    return [this](const Event& e) {
      std::lock_guard lock(mu_);
      events_.push_back(e);
      // The hook runs after the event is stored and while the lock is still held, so Events()
      // taken later includes the event that triggered it.
      if (onEvent_) onEvent_(e);
    };
  }
  void OnEvent(std::function<void(const Event&)> fn) { onEvent_ = std::move(fn); }
  std::vector<Event> Events() const {
    std::lock_guard lock(mu_);
    return events_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Event> events_;
  std::function<void(const Event&)> onEvent_;
};

// Our own PATH and a tool folder that the search adds after it.
struct Fixture : testsupport::ToolFolder {
  Fixture() {
    env.Set("PATH", "/usr/bin:/bin");
    // CI is set to 0 here so the probe test can show that the step's CI=1 wins over the inherited
    // value.
    env.Set("CI", "0");
    folders.SetToolFolders({dir.path()});
  }
};

TEST(RunTest, TriesTheStepsUntilOneSucceeds) {
  Fixture f;
  Recorder rec;
  // The first step prints a line and then exits 3, and the second succeeds, so the third is never
  // started and produces no event.
  const std::vector<Step> steps = {Tool("first", {"line:one", "exit:3"}),
                                   Tool("second", {"line:two"}), Tool("third", {"line:three"})};
  ASSERT_TRUE(install::Run(core::Context::Background(), steps, rec.Sink(), f.tools));
  EXPECT_THAT(rec.Events(), ElementsAre(Event{0, "start", "first：tool line:one exit:3"},
                                        Event{0, "line", "one"}, Event{0, "fail", "exit status 3"},
                                        Event{1, "start", "second：tool line:two"},
                                        Event{1, "line", "two"}, Event{1, "done", "second"}));
  // Keys come out sorted by name, not in the order ToJSON lists them.
  EXPECT_EQ(json::Encode(ToJSON(Event{1, "done", "second"})).value(),
            R"({"kind":"done","step":1,"text":"second"})");
}

TEST(RunTest, FailuresAndWhatTheyReport) {
  struct Case {
    std::string name;
    std::vector<Step> steps;
    std::string error;
    std::vector<Event> events;
  };
  // A bare name that is in no tool folder is left to the platform's own PATH search, which fails
  // before the program starts.
  const Step missing{"missing", "no-such-tool-q1 install", "no-such-tool-q1", {"install"}};
  const std::vector<Case> cases = {
      {"nothing to run", {}, "nothing to run", {}},
      {"not installed",
       {missing},
       "no-such-tool-q1: exec: \"no-such-tool-q1\": " + NotFound(),
       {Event{0, "start", "missing：no-such-tool-q1 install"},
        Event{0, "fail", "no-such-tool-q1: exec: \"no-such-tool-q1\": " + NotFound()}}},
      {"last error wins",
       {Tool("a", {"exit:1"}), Tool("b", {"err:only on stderr", "exit:2"})},
       "exit status 2",
       {Event{0, "start", "a：tool exit:1"}, Event{0, "fail", "exit status 1"},
        Event{1, "start", "b：tool err:only on stderr exit:2"}, Event{1, "line", "only on stderr"},
        Event{1, "fail", "exit status 2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    Recorder rec;
    const auto st = install::Run(core::Context::Background(), c.steps, rec.Sink(), f.tools);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), c.error);
    EXPECT_THAT(rec.Events(), ElementsAreArray(c.events));
  }
  // Beyond their texts, the errors must wrap the sentinel errors so that callers can test them
  // with Is().
  Fixture f;
  const auto st = install::Run(
      core::Context::Background(), {}, [](const Event&) {}, f.tools);
  EXPECT_TRUE(st.error().Is(ErrNothingToRun));
  const auto notFound = install::Run(
      core::Context::Background(), {missing}, [](const Event&) {}, f.tools);
  EXPECT_TRUE(notFound.error().Is(platform::ErrExecutableNotFound));
}

TEST(RunTest, FindsBareNamesInTheSearchFoldersAndSetsTheEnvironment) {
  Fixture f;
  f.Stub("probe", {"env:NO_COLOR", "env:CI", "env:PATH"});
  Recorder rec;
  ASSERT_TRUE(install::Run(core::Context::Background(), {Step{"probe", "probe", "probe", {}}},
                           rec.Sink(), f.tools));
  // The tool folder is joined after this program's PATH with the platform's list separator, which
  // is ":" on POSIX systems.
  const char separator = platform::SystemProgramConvention().listSeparator;
  EXPECT_THAT(rec.Events(), ElementsAre(Event{0, "start", "probe：probe"},
                                        Event{0, "line", "NO_COLOR=1"}, Event{0, "line", "CI=1"},
                                        Event{0, "line",
                                              "PATH=/usr/bin:/bin" + std::string(1, separator) +
                                                  f.dir.path().string()},
                                        Event{0, "done", "probe"}));
}

std::vector<std::string> LinesOf(const std::vector<std::string>& chunks, bool* overflowed) {
  std::vector<std::string> out;
  Lines lines([&](std::string_view line) { out.emplace_back(line); });
  for (const auto& chunk : chunks) lines.Feed(chunk);
  lines.Finish();
  if (overflowed) *overflowed = lines.Overflowed();
  return out;
}

TEST(LinesTest, SplitsTrimsAndDropsEmptyLines) {
  // This is the longest line Lines accepts: kMaxBuffer leaves one byte for the line end.
  const std::string justFits(Lines::kMaxBuffer - 1, 'x');
  struct Case {
    std::string name;
    std::vector<std::string> chunks;
    std::vector<std::string> want;
    bool overflow = false;
  };
  // In "split across pieces", a lone "\r" ends "a", and the following "\n" yields an empty line
  // that is dropped; "progress rewrites" shows each carriage return ending a line of its own.
  const std::vector<Case> cases = {
      {"crlf, blank and spaces", {"a\r\nb\n\n  c  "}, {"a", "b", "c"}},
      {"split across pieces", {"a", "\r", "\nb", "\n", "\n  c", "  "}, {"a", "b", "c"}},
      {"progress rewrites", {"10%\r20%\r30%\n"}, {"10%", "20%", "30%"}},
      {"unterminated final line", {"one\ntwo"}, {"one", "two"}},
      {"only white space", {" \t\r\n \n"}, {}},
      {"a line that just fits",
       {justFits.substr(0, 1000), justFits.substr(1000) + "\nnext"},
       {justFits, "next"}},
      {"a line one byte too long", {"before\n", justFits + "x", "\nafter\n"}, {"before"}, true},
      {"too long in one piece", {"before\n" + justFits + "x\nafter"}, {"before"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool overflowed = false;
    EXPECT_EQ(LinesOf(c.chunks, &overflowed), c.want);
    EXPECT_EQ(overflowed, c.overflow);
  }
}

TEST(RunTest, AnOverlongLineEndsTheLinesButNotTheStep) {
  Fixture f;
  Recorder rec;
  // 4 MiB without a line end: far more than the pipe holds, so a reader that stopped reading
  // would leave the child blocked for ever.
  const Step step =
      Tool("long", {"line:before", "fill:4194304:a", "line:", "line:after", "exit:4"});
  const auto st = install::Run(core::Context::Background(), {step}, rec.Sink(), f.tools);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "exit status 4");
  const auto events = rec.Events();
  // Only the start, "before" and the fail arrive: after the overflow even the empty line and
  // "after" are discarded, yet exit status 4 is still reported, so the output was read to the end.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1], (Event{0, "line", "before"}));
  EXPECT_EQ(events[2], (Event{0, "fail", "exit status 4"}));
}

bool Gone(int pid) {
  // A hang guard, not a speed target.
  return testsupport::Eventually([pid] {
    // A process counts as alive while its /proc entry exists.
    return !std::filesystem::exists(core::PathFromUtf8("/proc/" + std::to_string(pid)));
  });
}

TEST(RunTest, CancelStopsTheStepWithWhatItStarted) {
  Fixture f;
  Recorder rec;
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  int grandchild = 0;
  // The grandchild inherits the output pipe and would keep it open for 30 s.
  rec.OnEvent([&](const Event& e) {
    if (e.Kind != "line") return;
    // The slow step's only line is the background sleep's process id from "echo $!", and
    // cancelling from inside the sink stops the run while that step is still running.
    grandchild = std::stoi(e.Text);
    cancel();
  });
  const std::vector<Step> steps = {Shell("ok", "exit 1"),
                                   Shell("slow", "sleep 30 & echo $!; sleep 30"),
                                   Shell("never", "echo never")};
  const auto st = install::Run(ctx, steps, rec.Sink(), f.tools);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(core::ErrCanceled));
  const auto events = rec.Events();
  // The four events are the start and fail of "ok", then the start of "slow" and its one line;
  // "never" is not started.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[2].Kind, "start");
  EXPECT_EQ(events[3].Kind, "line");
  ASSERT_GT(grandchild, 0);
  // The grandchild was started by the shell, not by Run, so its end shows that the whole process
  // group was killed.
  EXPECT_TRUE(Gone(grandchild));
}

TEST(RunTest, AFinishedStepDoesNotWaitForAGrandchildHoldingThePipe) {
  Fixture f;
  Recorder rec;
  // Without the bounded drain after the child's exit this step would take 20 s.
  const auto st =
      install::Run(core::Context::Background(), {Shell("daemon", "sleep 20 & echo started $!")},
                   rec.Sink(), f.tools);
  ASSERT_TRUE(st);
  const auto events = rec.Events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_THAT(events[1].Text, HasSubstr("started "));
  EXPECT_EQ(events[2], (Event{0, "done", "daemon"}));
  // substr(8) skips "started " and leaves the process id.
  const int daemon = std::stoi(events[1].Text.substr(8));
  // A finished step's leftover processes are not killed, so the daemon is still alive after Run
  // has returned.
  EXPECT_TRUE(std::filesystem::exists(core::PathFromUtf8("/proc/" + std::to_string(daemon))));
  // This cleans up the daemon through another run, whose result is not needed.
  std::ignore = install::Run(
      core::Context::Background(), {Step{"kill", "kill", "/bin/kill", {std::to_string(daemon)}}},
      [](const Event&) {}, f.tools);
}

}  // namespace
}  // namespace quorvex::install
