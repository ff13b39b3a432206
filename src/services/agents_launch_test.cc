// The parts of installing and launching that run no installer: plans without a step, the
// ChatGPT desktop targets, the launch folder and the folder picker. They run on every system.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/path.h"
#include "json/encode.h"
#include "services/connect_testing.h"

namespace quorvex::services {
namespace {

using testing::ConnectBed;

// A tool search path of the test's own, with nothing in it.
class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override { bed.SetPath({bed.dir / "bin"}); }
  std::string Install(std::string_view id) {
    return bed.Text("Install", "[\"" + std::string(id) + "\",false,\"\"]");
  }

  ConnectBed bed;
};

TEST_F(LaunchTest, WithoutNpmAnNpmOnlyClientHasNoStepAndTheInstallSaysSo) {
  EXPECT_EQ(bed.Text("InstallPlan", R"(["cline",""])"), R"({"steps":[]})");
  EXPECT_EQ(Install("cline"), "error: nothing to run");
  EXPECT_EQ(bed.Text("InstallPlan", R"(["nobody",""])"), "error: unknown agent");
  EXPECT_EQ(Install("nobody"), "error: unknown agent");
  EXPECT_EQ(bed.Text("Install", R"(["cline","no",""])"),
            "error: " + CallName("Agents", "Install") + ": argument 2: want true or false");
}

TEST_F(LaunchTest, ChatGPTDesktopTargets) {
  EXPECT_EQ(bed.Text("InstallPlan", R"(["codex","26.101.1"])"), R"({"steps":[]})");
  EXPECT_EQ(bed.Text("InstallPlan", R"(["opencode","26.101.1"])"), R"({"steps":[]})");
  EXPECT_EQ(bed.Text("Install", R"(["codex",false,"26.101"])"),
            "error: 无效的 ChatGPT 桌面版升级目标");
  EXPECT_EQ(bed.Text("Install", R"(["opencode",false,"26.101.1"])"),
            "error: 无效的 ChatGPT 桌面版升级目标");
  // No ChatGPT package is registered here, and there is no WinGet.
  EXPECT_EQ(bed.Text("Install", R"(["codex",true,"26.101.1"])"),
            "error: 找不到可用的 ChatGPT 桌面版升级方式");
}

// A folder named in Chinese, as a user's often is, is a folder like any other.
TEST_F(LaunchTest, LaunchNeedsAnAbsoluteFolderAndAnInstalledTool) {
  testsupport::WriteFileOrDie(bed.dir / "file.txt", "");
  const std::filesystem::path project = bed.dir / "张三的项目";
  std::filesystem::create_directories(project);
  const std::string home = core::Utf8(bed.dir / "home");
  EXPECT_EQ(bed.Text("LaunchHome"), json::Quote(home));
  const auto args = [](std::string_view id, const std::filesystem::path& folder) {
    return "[" + json::Quote(id) + "," + json::Quote(core::Utf8(folder)) + "]";
  };
  struct Case {
    const char* name;
    std::string args;
    std::string want;
  };
  const Case cases[] = {
      {"relative folder", R"(["codex","home"])", "error: folder not found"},
      {"a file", args("codex", bed.dir / "file.txt"), "error: folder not found"},
      {"missing folder", args("codex", bed.dir / "gone"), "error: folder not found"},
      {"no tool", args("codex", bed.dir / "home"), "error: not installed"},
      {"no tool, a folder named in Chinese", args("codex", project), "error: not installed"},
      {"unknown client", args("nobody", bed.dir / "home"), "error: unknown agent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bed.Text("Launch", c.args), c.want);
  }
}

TEST_F(LaunchTest, ChooseFolderAnswersThePickersChoiceOrNothing) {
  bed.shell.SetFolder("/srv/project");
  EXPECT_EQ(bed.Text("ChooseFolder", R"(["","打开项目"])"), R"("/srv/project")");
  bed.shell.SetFolder("");
  EXPECT_EQ(bed.Text("ChooseFolder", R"(["/tmp","打开项目"])"), R"("")");
  bed.shell.SetExists(false);
  EXPECT_EQ(bed.Text("ChooseFolder", R"(["","打开项目"])"), "error: no app");
}

}  // namespace
}  // namespace quorvex::services
