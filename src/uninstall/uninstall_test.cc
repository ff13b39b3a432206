#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "json/encode.h"
#include "uninstall/testbed.h"

namespace quorvex::uninstall {
namespace {

using testing::Bed;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::Link;
using testing::Make;
namespace fs = std::filesystem;

constexpr std::string_view kPreset = "无法确认此安装的来源，请用原安装方式卸载。";

std::vector<std::string> Kinds(const std::vector<install::Event>& events) {
  std::vector<std::string> out;
  for (const install::Event& e : events) out.push_back(std::to_string(e.Step) + e.Kind);
  return out;
}

TEST(PlanTest, UnknownOrUnresolvableCommandsKeepOnlyThePresetReason) {
  Bed bed;
  fs::create_directories(bed / "folder-command");
  Link(bed / "missing", bed / "dangling");
  for (const std::string& command :
       {std::string("bin/codex"), (bed / "nowhere/codex").string(), (bed / "dangling").string(),
        (bed / "folder-command").string()}) {
    SCOPED_TRACE(command);
    const Removal r = bed.U().Plan("grok", command, "");
    EXPECT_EQ(r.Path, command);
    EXPECT_EQ(r.Reason, kPreset);
    EXPECT_TRUE(r.Checks.empty());
    EXPECT_TRUE(r.Steps.empty());
    EXPECT_TRUE(r.Files.empty());
  }
}

TEST(PlanTest, StepsShowArgumentsWithSpacesInQuotes) {
  const install::Step step =
      detail::RemovalStep("卸载", "/opt/my node/node", {"a b", "c\td", "plain"});
  EXPECT_EQ(step.Display, "\"/opt/my node/node\" \"a b\" c\td plain");
  EXPECT_EQ(step.Program, "/opt/my node/node");
  EXPECT_THAT(step.Args, ElementsAre("a b", "c\td", "plain"));
}

TEST(PlanTest, SerialisedFormLeavesOutEmptyAndInternalFields) {
  Removal r{.Path = "/x", .Reason = "why", .Real = "/y", .CleanupHome = "/h"};
  auto text = json::Encode(ToJSON(r));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({"path":"/x","reason":"why"})");
}

// A Grok Build launcher of the native installer, with a link to it in ~/.local/bin.
class NativeRemovalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Make(command_, "grok binary");
    Link(command_, link_);
    bed.SetPath({bed.Home() / ".local/bin"});
  }
  Removal Plan() { return bed.U().Plan("grok", link_.string(), ""); }

  Bed bed;
  fs::path command_ = bed.Home() / ".grok/bin/grok-1.4.0";
  fs::path link_ = bed.Home() / ".local/bin/grok";
  std::vector<install::Event> events_;
  install::EventSink sink_ = [this](const install::Event& e) { events_.push_back(e); };
};

TEST_F(NativeRemovalTest, RemovesTheLinksAndTheLauncher) {
  const Removal r = Plan();
  ASSERT_EQ(r.Reason, "");
  EXPECT_THAT(r.Files, ElementsAre(link_.string(), command_.string()));
  EXPECT_EQ(Plan(), r) << "planning twice gives the same removal";

  ASSERT_TRUE(bed.U().Uninstall(core::Context::Background(), r, sink_));
  EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
  EXPECT_FALSE(fs::exists(command_));
  EXPECT_TRUE(fs::is_empty(command_.parent_path())) << "no staging name is left";
  EXPECT_TRUE(events_.empty());
}

TEST_F(NativeRemovalTest, ATouchedFileStopsEverythingBeforeAnyStep) {
  Removal r = Plan();
  const fs::path marker = bed / "ran";
  r.Steps.push_back(
      detail::RemovalStep("标记", "/bin/sh", {"-c", "/usr/bin/touch '" + marker.string() + "'"}));
  fs::last_write_time(command_, fs::last_write_time(command_) + std::chrono::seconds(1));

  const core::Status done = bed.U().Uninstall(core::Context::Background(), r, sink_);
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().Is(ErrInstallChanged));
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_TRUE(fs::exists(command_));
  EXPECT_TRUE(events_.empty());
}

TEST_F(NativeRemovalTest, AReasonIsTheErrorAndNothingRuns) {
  Removal r = Plan();
  r.Reason = "请用原安装方式卸载。";
  EXPECT_EQ(core::ErrorText(bed.U().Uninstall(core::Context::Background(), r, sink_)),
            "请用原安装方式卸载。");
  EXPECT_TRUE(fs::exists(command_));
}

TEST_F(NativeRemovalTest, AFailedStepStopsTheRest) {
  Removal r = Plan();
  const fs::path marker = bed / "second";
  r.Steps = {
      detail::RemovalStep("第一步", "/bin/sh", {"-c", "exit 3"}),
      detail::RemovalStep("第二步", "/bin/sh", {"-c", "/usr/bin/touch '" + marker.string() + "'"})};
  const core::Status done = bed.U().Uninstall(core::Context::Background(), r, sink_);
  EXPECT_THAT(core::ErrorText(done), HasSubstr("第一步失败："));
  EXPECT_THAT(Kinds(events_), ElementsAre("0start", "0fail"));
  EXPECT_EQ(events_[1].Text, "第一步未完成");
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_TRUE(fs::exists(command_)) << "files are removed only after every step";
}

TEST_F(NativeRemovalTest, ACancelledStepEndsWithTheContextsError) {
  Removal r = Plan();
  r.Steps = {detail::RemovalStep("等待", "/bin/sh", {"-c", "exec /bin/sleep 30"})};
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel();
  });
  const core::Status done = bed.U().Uninstall(ctx, r, sink_);
  canceller.join();
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().Is(core::ErrCanceled)) << done.error().Text();
  EXPECT_THAT(Kinds(events_), ElementsAre("0start", "0fail"));
}

TEST_F(NativeRemovalTest, ALauncherLeftBehindAfterTheStepsFailsTheCall) {
  Removal r = Plan();
  r.Files.clear();
  r.Steps = {detail::RemovalStep("卸载", "/bin/true", {})};
  EXPECT_EQ(core::ErrorText(bed.U().Uninstall(core::Context::Background(), r, sink_)),
            "卸载后无法确认已移除 " + link_.string() + "，请用原安装渠道检查");
  EXPECT_THAT(Kinds(events_), ElementsAre("0start", "0done"));
}

// Real folders, except that renaming one chosen name fails, optionally after another program
// took back the first file's name.
class FailingRenames final : public platform::Directories {
 public:
  std::string failName;
  std::function<void()> beforeFailing;

  core::Result<std::unique_ptr<platform::Directory>> Open(const fs::path& path) override {
    auto dir = platform::SystemDirectories().Open(path);
    if (!dir) return dir;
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

TEST(StagedRemovalTest, AFailedThirdRenamePutsTheFirstTwoBack) {
  FailingRenames dirs;
  Bed bed(install::Host::kLinux, dirs);
  const fs::path command = bed.Home() / ".local/share/claude/versions/2.0.1";
  Make(command, "claude");
  Link(command, bed.Home() / ".local/bin/claude");
  Link(command, bed / "tools/claude");
  bed.SetPath({bed / "tools", bed.Home() / ".local/bin"});
  const Removal r = bed.U().Plan("claude-code", (bed.Home() / ".local/bin/claude").string(), "");
  ASSERT_EQ(r.Reason, "");
  ASSERT_EQ(r.Files.size(), 3u);
  EXPECT_EQ(r.Files.back(), command.string());

  dirs.failName = "2.0.1";
  const core::Status done =
      bed.U().Uninstall(core::Context::Background(), r, [](const install::Event&) {});
  EXPECT_THAT(core::ErrorText(done), HasSubstr("移动 " + command.string() +
                                               " 失败，请退出正在运行的客户端后重试：file in use"));
  for (const std::string& file : r.Files) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(fs::exists(fs::symlink_status(file)));
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(bed / "tools"), fs::directory_iterator()), 1);
}

TEST(StagedRemovalTest, ANameTakenAgainIsLeftStagedAndReported) {
  FailingRenames dirs;
  Bed bed(install::Host::kLinux, dirs);
  const fs::path command = bed.Home() / ".local/share/claude/versions/2.0.1";
  Make(command, "claude");
  const fs::path first = bed.Home() / ".local/bin/claude";
  Link(command, first);
  bed.SetPath({bed.Home() / ".local/bin"});
  const Removal r = bed.U().Plan("claude-code", first.string(), "");
  ASSERT_EQ(r.Files.size(), 2u);

  dirs.failName = "2.0.1";
  dirs.beforeFailing = [&] { Make(first, "someone else's"); };
  const core::Status done =
      bed.U().Uninstall(core::Context::Background(), r, [](const install::Event&) {});
  EXPECT_THAT(core::ErrorText(done),
              HasSubstr("无法恢复 " + first.string() + "，请检查暂存文件 " +
                        (bed.Home() / ".local/bin").string() + "/.quorvex-uninstall-"));
  EXPECT_EQ(testsupport::ReadFileOrDie(first), "someone else's");
}

}  // namespace
}  // namespace quorvex::uninstall
