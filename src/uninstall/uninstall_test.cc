/*
 * Tests planning, carrying out and confirming uninstalls against real files in a Bed. GrokInstall
 * builds a native installation whose layout depends on whether the running system's programs end
 * in ".exe": elsewhere a versioned launcher linked from ~/.local/bin, on Windows grok.exe with
 * agent.exe beside it. NativeRemovalTest shares one bed and a sink that records every step event,
 * which Kinds turns into short strings. FailingRenames wraps the system's folders to make one
 * chosen rename fail, optionally after changing the folder first, and StagedNames looks for
 * staging names left beside the listed files. The confirmation tests drive StillAsPreviewed and
 * AsksOnlyWhatWasOffered through tables of cases.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "core/path.h"
#include "json/encode.h"
#include "testsupport/tool_folder.h"
#include "uninstall/config_file.h"
#include "uninstall/testbed.h"

namespace quorvex::uninstall {
namespace {

using testing::Bed;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::Exe;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::Link;
using testing::Make;
using ::testing::StartsWith;
using testing::Text;
namespace fs = std::filesystem;

// Written out in full so the tests compare the exact notice the planner presets.
constexpr std::string_view kUnknownSourceNotice = "无法确认此安装的来源，请用原安装方式卸载。";

// Joins each event's step index and kind, so the first step starting then failing reads "0start",
// "0fail".
std::vector<std::string> Kinds(const std::vector<install::Event>& events) {
  std::vector<std::string> out;
  for (const install::Event& e : events) out.push_back(std::to_string(e.Step) + e.Kind);
  return out;
}

// The planner's record for a command it cannot place: the command as given and the preset.
void ExpectPresetOnly(const Removal& r, const std::string& command) {
  EXPECT_EQ(r.Path, command);
  EXPECT_EQ(r.Reason, kUnknownSourceNotice);
  // No checks means Plan stopped before stamping anything, so there is nothing Uninstall could act
  // on.
  EXPECT_TRUE(r.Checks.empty());
  EXPECT_TRUE(r.Steps.empty());
  EXPECT_TRUE(r.Files.empty());
}

TEST(PlanTest, UnknownOrUnresolvableCommandsKeepOnlyThePresetReason) {
  Bed bed;
  fs::create_directories(bed / "folder-command");
  // A relative command fails the absolute-path test, a missing one fails to resolve, and a folder
  // resolves but cannot be stamped; all three stop at the preset.
  for (const std::string& command :
       {std::string("bin/codex"), Text(bed / "nowhere/codex"), Text(bed / "folder-command")}) {
    SCOPED_TRACE(command);
    ExpectPresetOnly(bed.U().Plan("grok", command, ""), command);
  }
}

TEST(PlanTest, ADanglingLinkKeepsOnlyThePresetReason) {
  Bed bed;
  // The link's target never exists, so resolving the command fails before any stamp.
  Link(bed / "missing", bed / "dangling");
  ExpectPresetOnly(bed.U().Plan("grok", Text(bed / "dangling"), ""), Text(bed / "dangling"));
}

TEST(PlanTest, StepsShowArgumentsWithSpacesInQuotes) {
  const install::Step step =
      detail::RemovalStep("卸载", "/opt/my node/node", {"a b", "c\td", "plain"});
  // Only arguments containing a space are quoted: the tab in c<tab>d leaves it bare.
  EXPECT_EQ(step.Display, "\"/opt/my node/node\" \"a b\" c\td plain");
  EXPECT_EQ(step.Program, "/opt/my node/node");
  EXPECT_THAT(step.Args, ElementsAre("a b", "c\td", "plain"));
}

TEST(PlanTest, SerialisedFormLeavesOutEmptyAndInternalFields) {
  // Internal fields are set to show they are left out; empty Steps and Files are left out too.
  Removal r{.Path = "/x", .Reason = "why", .Real = "/y", .CleanupHome = "/h"};
  auto text = json::Encode(ToJSON(r));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({"path":"/x","reason":"why"})");
}

// The stand-in tool (testsupport/stub_tool.cc) as a removal step doing `steps`.
install::Step Tool(std::string label, std::vector<std::string> steps) {
  // Runs the test tool with `steps` as its arguments.
  return detail::RemovalStep(std::move(label), core::Utf8(testsupport::StubTool()),
                             std::move(steps));
}

// A native Grok Build installation whose removal lists two files, the launcher last. On Linux a
// versioned launcher and the link to it in ~/.local/bin, which detection found; on Windows,
// where the tests cannot make links, "grok.exe" with the identical "agent.exe" beside it.
struct GrokInstall {
  // Exe() follows the running system, not the bed's host.
  explicit GrokInstall(Bed& bed) : bin(bed.Home() / ".grok" / "bin") {
    if (Exe().empty()) {
      launcher = bin / "grok-1.4.0";
      command = bed.Home() / ".local" / "bin" / "grok";
      Make(launcher, "grok binary");
      Link(launcher, command);
      // PATH holds only the link's folder, where detection finds the command.
      bed.SetPath({command.parent_path()});
      files = {Text(command), Text(launcher)};
    } else {
      // Command and launcher are one file here; agent.exe has the same content and is listed
      // first.
      launcher = command = bin / "grok.exe";
      Make(launcher, "grok binary");
      Make(bin / "agent.exe", "grok binary");
      files = {Text(bin / "agent.exe"), Text(launcher)};
    }
  }

  fs::path bin;
  fs::path launcher;
  // The command as detection found it.
  fs::path command;
  // What its removal lists, in order.
  std::vector<std::string> files;
};

class NativeRemovalTest : public ::testing::Test {
 protected:
  // Plans from the command's path as text, as the planner receives it.
  Removal Plan() { return bed.U().Plan("grok", Text(grok_.command), ""); }

  Bed bed;
  // Declared after bed, so members are built in order and the installation goes into a finished
  // bed.
  GrokInstall grok_{bed};
  std::vector<install::Event> events_;
  install::EventSink sink_ = [this](const install::Event& e) { events_.push_back(e); };
};

TEST_F(NativeRemovalTest, RemovesTheLinksAndTheLauncher) {
  const Removal r = Plan();
  ASSERT_EQ(r.Reason, "");
  EXPECT_THAT(r.Files, ElementsAreArray(grok_.files));
  // Equality covers Checks, so planning again must stamp the same entries with the same times and
  // identities.
  EXPECT_EQ(Plan(), r) << "planning twice gives the same removal";

  ASSERT_TRUE(bed.U().Uninstall(core::Context::Background(), r, sink_));
  for (const std::string& file : grok_.files) {
    SCOPED_TRACE(file);
    EXPECT_FALSE(fs::exists(fs::symlink_status(core::PathFromUtf8(file))));
  }
  // grok_.bin held the launcher, and on Windows agent.exe too; an empty folder shows the staged
  // copies were deleted as well.
  EXPECT_TRUE(fs::is_empty(grok_.bin)) << "no staging name is left";
  // No steps, so no events.
  EXPECT_TRUE(events_.empty());
}

TEST_F(NativeRemovalTest, ATouchedFileStopsEverythingBeforeAnyStep) {
  Removal r = Plan();
  r.Steps.push_back(Tool("标记", {}));
  // Moving the time forward by one second changes only the stamp's Modified field.
  fs::last_write_time(grok_.launcher,
                      fs::last_write_time(grok_.launcher) + std::chrono::seconds(1));

  const core::Status done = bed.U().Uninstall(core::Context::Background(), r, sink_);
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().Is(ErrInstallChanged));
  EXPECT_TRUE(fs::exists(grok_.launcher));
  // Stamps are compared before the first step's start event is sent.
  EXPECT_TRUE(events_.empty()) << "a step is announced before it runs";
}

TEST_F(NativeRemovalTest, AReasonIsTheErrorAndNothingRuns) {
  Removal r = Plan();
  // Uninstall returns the reason verbatim, before any stamp is compared.
  r.Reason = "请用原安装方式卸载。";
  EXPECT_EQ(core::ErrorText(bed.U().Uninstall(core::Context::Background(), r, sink_)),
            "请用原安装方式卸载。");
  EXPECT_TRUE(fs::exists(grok_.launcher));
}

TEST_F(NativeRemovalTest, AFailedStepStopsTheRest) {
  Removal r = Plan();
  // The first step is expected to fail, so the second must never start.
  r.Steps = {Tool("第一步", {"exit:3"}), Tool("第二步", {})};
  const core::Status done = bed.U().Uninstall(core::Context::Background(), r, sink_);
  EXPECT_THAT(core::ErrorText(done), HasSubstr("第一步失败："));
  // Only step 0's start and fail; no event is sent for the second step.
  EXPECT_THAT(Kinds(events_), ElementsAre("0start", "0fail"));
  EXPECT_EQ(events_[1].Text, "第一步未完成");
  EXPECT_TRUE(fs::exists(grok_.launcher)) << "files are removed only after every step";
}

TEST_F(NativeRemovalTest, ACancelledStepEndsWithTheContextsError) {
  Removal r = Plan();
  // A shell that sleeps 30 seconds; the context is cancelled after about 100 ms, long before the
  // sleep ends.
  r.Steps = {detail::RemovalStep("等待", "/bin/sh", {"-c", "exec /bin/sleep 30"})};
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel();
  });
  const core::Status done = bed.U().Uninstall(ctx, r, sink_);
  canceller.join();
  ASSERT_FALSE(done);
  // The cancelled context's error is returned, not the step's failure wrapped with its label.
  EXPECT_TRUE(done.error().Is(core::ErrCanceled)) << done.error().Text();
  EXPECT_THAT(Kinds(events_), ElementsAre("0start", "0fail"));
}

TEST_F(NativeRemovalTest, ALauncherLeftBehindAfterTheStepsFailsTheCall) {
  Removal r = Plan();
  // With no files to remove the command stays, and only the final presence check can catch it.
  r.Files.clear();
  r.Steps = {Tool("卸载", {})};
  EXPECT_EQ(core::ErrorText(bed.U().Uninstall(core::Context::Background(), r, sink_)),
            "卸载后无法确认已移除 " + Text(grok_.command) + "，请用原安装渠道检查");
  // The step itself succeeded; the failure comes from the check after it.
  EXPECT_THAT(Kinds(events_), ElementsAre("0start", "0done"));
}

// Real folders, except that renaming one chosen name fails, optionally after another program
// took back the first file's name.
class FailingRenames final : public platform::Directories {
 public:
  // Matched against the `from` name of a rename, so renaming a staged name back never fails.
  std::string failName;
  // Runs just before the failing rename returns its error, while earlier files are already staged.
  std::function<void()> beforeFailing;

  core::Result<std::unique_ptr<platform::Directory>> Open(const fs::path& path) override {
    auto dir = platform::SystemDirectories().Open(path);
    if (!dir) return dir;
    // Every folder RemoveNative opens is wrapped, so the same rule holds in each of them.
    return std::make_unique<Wrapped>(std::move(*dir), *this);
  }
  std::optional<std::uint64_t> FreeBytes(const fs::path& path) override {
    return platform::SystemDirectories().FreeBytes(path);
  }

 private:
  class Wrapped final : public platform::Directory {
   public:
    Wrapped(std::unique_ptr<platform::Directory> base, FailingRenames& owner)
        : base_(std::move(base)), owner_(owner) {}
    core::Result<platform::FileInfo> Info() override { return base_->Info(); }
    core::Result<platform::FileInfo> Lstat(std::string_view n) override { return base_->Lstat(n); }
    core::Result<std::unique_ptr<platform::Directory>> OpenDir(std::string_view n) override {
      return base_->OpenDir(n);
    }
    core::Result<platform::OpenedFile> ReadFile(std::string_view n) override {
      return base_->ReadFile(n);
    }
    core::Result<std::vector<platform::DirEntry>> List() override { return base_->List(); }
    // The one changed operation; every other one forwards to the system folder.
    core::Status Rename(std::string_view from, std::string_view to) override {
      if (from == owner_.failName) {
        if (owner_.beforeFailing) owner_.beforeFailing();
        return std::unexpected(core::Error("file in use"));
      }
      return base_->Rename(from, to);
    }
    core::Status Remove(std::string_view n) override { return base_->Remove(n); }

   private:
    std::unique_ptr<platform::Directory> base_;
    FailingRenames& owner_;
  };
};

// The planner names files by the program's UTF-8 text, and the system by its own: a home that is
// not ASCII is planned, checked, staged and removed as any other.
TEST(StagedRemovalTest, AHomeNamedBeyondASCIIIsRemovedAsAnyOther) {
  // A home name with non-ASCII characters and a space goes through planning, stamping, staging and
  // removal.
  Bed bed(install::SystemHost(), platform::SystemDirectories(), "用户 张三");
  const GrokInstall grok(bed);
  const Removal r = bed.U().Plan("grok", Text(grok.command), "");
  ASSERT_EQ(r.Reason, "");
  EXPECT_THAT(r.Files, ElementsAreArray(grok.files));
  const core::Status done =
      bed.U().Uninstall(core::Context::Background(), r, [](const install::Event&) {});
  ASSERT_TRUE(done) << done.error().Text();
  EXPECT_TRUE(fs::is_empty(grok.bin));
}

// The names in the folders of `files` that are staging names.
std::vector<std::string> StagedNames(const std::vector<std::string>& files) {
  // A set keeps each folder once when several files share it.
  std::set<fs::path> folders;
  for (const std::string& file : files) folders.insert(core::PathFromUtf8(file).parent_path());
  std::vector<std::string> staged;
  for (const fs::path& folder : folders) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = core::Utf8(entry.path().filename());
      // Matched by prefix only, so any leftover staged name counts, valid or not.
      if (name.starts_with(".quorvex-uninstall-")) staged.push_back(name);
    }
  }
  return staged;
}

TEST(StagedRemovalTest, AFailedThirdRenamePutsTheFirstTwoBack) {
  FailingRenames dirs;
  // A Linux host whatever the running system, with renames failing by name.
  Bed bed(install::Host::kLinux, dirs);
  const fs::path command = bed.Home() / ".local/share/claude/versions/2.0.1";
  Make(command, "claude");
  // Two links to one versioned file, and PATH lists the tools folder first.
  Link(command, bed.Home() / ".local/bin/claude");
  Link(command, bed / "tools/claude");
  bed.SetPath({bed / "tools", bed.Home() / ".local/bin"});
  const Removal r = bed.U().Plan("claude-code", (bed.Home() / ".local/bin/claude").string(), "");
  ASSERT_EQ(r.Reason, "");
  // Both links and the versioned file are listed, the file itself last, so its rename is the
  // third.
  ASSERT_EQ(r.Files.size(), 3u);
  EXPECT_EQ(r.Files.back(), command.string());

  // The versioned file's own name, so only the final rename fails.
  dirs.failName = "2.0.1";
  const core::Status done =
      bed.U().Uninstall(core::Context::Background(), r, [](const install::Event&) {});
  EXPECT_THAT(core::ErrorText(done), HasSubstr("移动 " + command.string() +
                                               " 失败，请退出正在运行的客户端后重试：file in use"));
  for (const std::string& file : r.Files) {
    SCOPED_TRACE(file);
    // symlink_status looks at each listed entry itself, so a link counts as restored without
    // following it.
    EXPECT_TRUE(fs::exists(fs::symlink_status(core::PathFromUtf8(file))));
  }
  // Rollback left no staged name in any of the folders.
  EXPECT_THAT(StagedNames(r.Files), IsEmpty());
}

TEST(StagedRemovalTest, AFailedLastRenamePutsTheOthersBack) {
  FailingRenames dirs;
  Bed bed(install::SystemHost(), dirs);
  const GrokInstall grok(bed);
  const Removal r = bed.U().Plan("grok", Text(grok.command), "");
  ASSERT_THAT(r.Files, ElementsAreArray(grok.files));

  // The launcher's rename is the second and last, after the link or agent.exe.
  dirs.failName = core::Utf8(grok.launcher.filename());
  const core::Status done =
      bed.U().Uninstall(core::Context::Background(), r, [](const install::Event&) {});
  EXPECT_THAT(core::ErrorText(done), HasSubstr("移动 " + Text(grok.launcher) +
                                               " 失败，请退出正在运行的客户端后重试：file in use"));
  for (const std::string& file : r.Files) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(fs::exists(fs::symlink_status(core::PathFromUtf8(file))));
  }
  EXPECT_THAT(StagedNames(r.Files), IsEmpty());
}

TEST(StagedRemovalTest, ANameTakenAgainIsLeftStagedAndReported) {
  FailingRenames dirs;
  Bed bed(install::SystemHost(), dirs);
  const GrokInstall grok(bed);
  const Removal r = bed.U().Plan("grok", Text(grok.command), "");
  ASSERT_THAT(r.Files, ElementsAreArray(grok.files));
  const fs::path first = core::PathFromUtf8(r.Files.front());

  dirs.failName = core::Utf8(grok.launcher.filename());
  // Fills the first file's name after it was staged, so rollback finds that name taken.
  dirs.beforeFailing = [&] { Make(first, "someone else's"); };
  const core::Status done =
      bed.U().Uninstall(core::Context::Background(), r, [](const install::Event&) {});
  EXPECT_THAT(core::ErrorText(done), HasSubstr("无法恢复 " + Text(first) + "，请检查暂存文件 " +
                                               Text(first.parent_path() / ".quorvex-uninstall-")));
  // The other program's file is left as it was.
  EXPECT_EQ(testsupport::ReadFileOrDie(first), "someone else's");
  // Exactly one staged name remains, the first file's; the launcher was never renamed.
  EXPECT_THAT(StagedNames(r.Files), ElementsAre(StartsWith(".quorvex-uninstall-")));
}

// A removal cut short after its renames leaves the launchers under staging names: the start's
// sweep deletes them in the native launchers' folders, and the next removal in the folders of its
// own launchers. Nothing else with a like name goes.
TEST(StagedRemovalTest, LaunchersLeftStagedByACrashAreSweptAway) {
  Bed bed;
  const fs::path bin = bed.Home() / ".local/bin";
  const fs::path versions = bed.Home() / ".local/share/claude/versions";
  // 26 valid Base32 characters after the prefix, so this is a staging name.
  const std::string staged = ".quorvex-uninstall-ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  Make(bin / core::PathFromUtf8(staged), "claude");
  // A link to a missing target under another valid name, made only where the tests can create
  // links.
  if (Exe().empty()) Link(bed / "elsewhere", bin / ".quorvex-uninstall-234567ABCDEFGHIJKLMNOPQRST");
  // The last two characters become "27", still valid, in the versions folder.
  Make(versions / core::PathFromUtf8(staged.substr(0, staged.size() - 2) + "27"), "a version");
  // Too short, lowercase, and an ordinary name: none of them is a staging name.
  const std::vector<std::string> kept = {".quorvex-uninstall-short",
                                         ".quorvex-uninstall-" + std::string(26, 'a'), "claude"};
  for (const std::string& name : kept) Make(bin / core::PathFromUtf8(name));
  // A directory under a valid staging name, which RemoveStaged skips.
  fs::create_directories(bin / core::PathFromUtf8(staged.substr(0, staged.size() - 1) + "2"));

  bed.U().SweepStaged();
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(bin)) left.insert(Text(entry.path().filename()));
  // Only the names that are not staging names and the directory remain; both files and the link
  // are gone.
  EXPECT_THAT(left, ElementsAre(".quorvex-uninstall-ABCDEFGHIJKLMNOPQRSTUVWXY2",
                                ".quorvex-uninstall-aaaaaaaaaaaaaaaaaaaaaaaaaa",
                                ".quorvex-uninstall-short", "claude"));
  EXPECT_TRUE(fs::is_empty(versions));

  // Made after the sweep, so its staged file can only go with the removal.
  const GrokInstall grok(bed);
  const fs::path grokStaged = grok.bin / core::PathFromUtf8(staged);
  Make(grokStaged, "grok");
  const Removal r = bed.U().Plan("grok", Text(grok.command), "");
  ASSERT_TRUE(bed.U().Uninstall(core::Context::Background(), r, [](const install::Event&) {}));
  // The removal swept the folder of its launcher and took the staged file made there.
  EXPECT_FALSE(fs::exists(grokStaged));
}

// A confirmed uninstall goes ahead only as previewed: the options the preview offered, the same
// plan made again, and the same configuration file to delete.
TEST(ConfirmationTest, GoesAheadOnlyAsPreviewed) {
  // Same Path and Files; `moved` differs only in Real, which shows that internal fields count.
  const Removal previewed{.Path = "/bin/x", .Files = {"/bin/x"}, .Real = "/opt/x/x"};
  Removal moved = previewed;
  moved.Real = "/opt/y/x";
  Removal refused = previewed;
  refused.Reason = "请用系统的包管理器卸载";
  const std::string config = "/home/u/.x/config.json";
  struct Case {
    std::string name;
    const Removal* previewed;
    const Removal* now;
    bool deleteConfig;
    std::string configNow;
    std::string error;  // empty: goes ahead with `now`; "changed": ErrInstallChanged
  };
  // The second case differs only in Real; the fourth path holds a "./" that cleaning removes; the
  // last names another file but keeps it, so it is not compared.
  const std::vector<Case> cases = {
      {"as previewed", &previewed, &previewed, false, "", ""},
      {"planned differently now", &previewed, &moved, false, "", "changed"},
      {"the plan's reason", &refused, &refused, false, "", "请用系统的包管理器卸载"},
      {"the same file to delete", &previewed, &previewed, true, "/home/u/.x/./config.json", ""},
      {"another file to delete", &previewed, &previewed, true, "/home/u/.y/config.json", "changed"},
      {"another file kept", &previewed, &previewed, false, "/home/u/.y/config.json", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The preview holds the file's cleaned path, in the system's own form.
    const Confirmation confirmed{.previewed = *c.previewed,
                                 .previewedConfig = CleanPath(config),
                                 .deleteConfig = c.deleteConfig};
    auto still = StillAsPreviewed(confirmed, *c.now, c.configNow);
    if (c.error.empty()) {
      ASSERT_TRUE(still) << still.error().Text();
      EXPECT_EQ(*still, *c.now);
    } else if (c.error == "changed") {
      ASSERT_FALSE(still);
      EXPECT_TRUE(still.error().Is(ErrInstallChanged));
    } else {
      ASSERT_FALSE(still);
      EXPECT_EQ(still.error().Text(), c.error);
    }
  }
}

TEST(ConfirmationTest, AsksOnlyWhatThePreviewOffered) {
  // The preview plays no part in this check.
  const Removal previewed;
  struct Case {
    std::string name;
    bool cleanupOffered, configOffered, cleanup, deleteConfig;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"nothing extra", false, false, false, false, true},
      {"offered clean-up", true, false, true, false, true},
      {"clean-up not offered", false, false, true, false, false},
      {"offered file", false, true, false, true, true},
      {"file not offered", false, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Confirmation confirmed{.previewed = previewed,
                           .cleanupOffered = c.cleanupOffered,
                           .cleanup = c.cleanup,
                           .deleteConfig = c.deleteConfig};
    // Any value marks the file as offered; only its presence matters.
    if (c.configOffered) confirmed.previewedConfig = "/c";
    EXPECT_EQ(AsksOnlyWhatWasOffered(confirmed), c.allowed);
  }
}

}  // namespace
}  // namespace quorvex::uninstall
