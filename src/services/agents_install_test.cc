#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <future>

#include "json/decode.h"
#include "services/connect_testing.h"
#include "services/fixture_testing.h"
#include "services/lifecycle.h"

namespace quorvex::services {
namespace {

namespace fs = std::filesystem;
using testing::ConnectBed;

void Script(const fs::path& path, const std::string& body) {
  // The script's own tools come from the system; the search path it was given holds only the
  // test's.
  testsupport::WriteFileOrDie(path, "#!/bin/sh\nPATH=/usr/bin:/bin\n" + body);
  ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
}

// "<step> <kind>" of each "install" event, and the texts of the lines.
struct Seen {
  std::vector<std::string> steps;
  std::vector<std::string> lines;
};
Seen Decode(const std::vector<std::string>& events) {
  Seen seen;
  for (const std::string& data : events) {
    auto v = json::Decode(data);
    EXPECT_TRUE(v) << data;
    if (!v) continue;
    const std::string kind = *v->Find("kind")->Get<std::string>();
    seen.steps.push_back(std::to_string(*v->Find("step")->Integer()) + " " + kind);
    if (kind == "line") seen.lines.push_back(*v->Find("text")->Get<std::string>());
  }
  return seen;
}

// A machine whose only tools are in the test's "bin": here an "npm" of the test's that installs
// a Codex printing its version. The vendor's installer (bash) is not found there, so the plan's
// first step fails and npm's mirror step is the one that runs.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override { bed.SetPath({bed.dir / "prefix/bin", bed.dir / "bin"}); }
  void FakeNpm(const std::string& beforeInstall) {
    const fs::path codex = bed.dir / "prefix/bin/codex";
    Script(bed.dir / "bin/npm", beforeInstall + "mkdir -p '" + codex.parent_path().string() +
                                    "'\n" + "printf '#!/bin/sh\\necho codex-cli 1.2.3\\n' >'" +
                                    codex.string() + "'\n" + "chmod 755 '" + codex.string() +
                                    "'\necho added 1 package\n");
  }
  std::string Install(std::string_view id = "codex") {
    return bed.Text("Install", "[\"" + std::string(id) + "\",false,\"\"]");
  }

  ConnectBed bed;
};

TEST_F(InstallTest, StreamsEachStepWhileItRunsAndAnswersTheVersionFoundAfterwards) {
  // npm waits for the page to have seen its first line before it goes on.
  const fs::path seen = bed.dir / "seen";
  FakeNpm("echo fetching @openai/codex\nwhile [ ! -e '" + seen.string() +
          "' ]; do sleep 0.05; done\necho \"args: $*\"\n");
  bed.shell.OnEmit([&](std::string_view, std::string_view data) {
    if (data.find("fetching") != std::string_view::npos) testsupport::WriteFileOrDie(seen, "");
  });

  auto plan = json::Decode(bed.Text("InstallPlan", R"(["codex",""])"));
  ASSERT_TRUE(plan);
  std::vector<std::string> labels;
  for (const json::Value& step : *plan->Find("steps")->AsArray()) {
    labels.push_back(*step.Find("label")->Get<std::string>());
    EXPECT_NE(step.Find("display"), nullptr);
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"官方安装器", "npm（国内镜像）", "npm（官方源）"}));
  EXPECT_EQ(plan->Find("nodeWarning"), nullptr);

  EXPECT_EQ(Install(), R"("1.2.3")");
  const Seen got = Decode(bed.Events("install"));
  EXPECT_EQ(got.steps, (std::vector<std::string>{"0 start", "0 fail", "1 start", "1 line", "1 line",
                                                 "1 line", "1 done"}));
  ASSERT_EQ(got.lines.size(), 3u);
  EXPECT_EQ(got.lines[1],
            "args: install -g @openai/codex@latest --registry=https://registry.npmmirror.com");
  EXPECT_EQ(got.lines[2], "added 1 package");
}

// The plan as the page reads it: the page's tests read the same record.
TEST_F(InstallTest, ThePlanIsTheRecordThePageReads) {
  FakeNpm("");
  EXPECT_EQ(bed.Text("InstallPlan", R"(["codex",""])"),
            testing::Fixture("agents/install_plan.json"));
}

TEST_F(InstallTest, CancelEndsTheInstallAsCanceledAndFreesTheLock) {
  Script(bed.dir / "bin/npm", "echo downloading\nexec sleep 60\n");
  EXPECT_EQ(bed.Text("CancelInstall"), "null") << "nothing to cancel";
  bed.shell.OnEmit([&](std::string_view, std::string_view data) {
    if (data.find("downloading") != std::string_view::npos) bed.agents->CancelInstall();
  });
  EXPECT_EQ(Install(), "error: canceled");
  EXPECT_TRUE(bed.agents->Lifecycle().TryLock(Operation::kApply)) << "the lock is free again";
  EXPECT_EQ(Decode(bed.Events("install")).steps.back(), "1 line") << "no fail after a cancel";
  EXPECT_FALSE((*bed.agents->Find("codex"))->Detect(core::Context::Background()).Installed);
}

TEST_F(InstallTest, ASecondInstallOrAnApplyIsRefusedWhileOneRuns) {
  const fs::path release = bed.dir / "release";
  FakeNpm("echo started\nwhile [ ! -e '" + release.string() + "' ]; do sleep 0.05; done\n");
  std::promise<void> started;
  bed.shell.OnEmit([&](std::string_view, std::string_view data) {
    if (data.find("started") != std::string_view::npos) started.set_value();
  });
  auto first = std::async(std::launch::async, [&] { return Install(); });
  started.get_future().wait();
  EXPECT_EQ(Install("pi"), "error: 已有智能体正在安装、升级或卸载");
  auto apply = bed.agents->Lifecycle().TryLock(Operation::kApply);
  ASSERT_FALSE(apply);
  EXPECT_EQ(apply.error().Text(), "工具箱正在处理另一项操作，请稍后重试。");
  testsupport::WriteFileOrDie(release, "");
  EXPECT_EQ(first.get(), R"("1.2.3")");
}

// An OpenClaw that a too old Node.js cannot run tells no version: the listing says why, and
// one that runs tells nothing more.
TEST_F(InstallTest, AListedOpenClawWithoutAVersionCarriesTheNodeWarning) {
  Script(bed.dir / "bin/node", "echo v20.11.0\n");
  Script(bed.dir / "bin/openclaw",
         "echo 'openclaw: Node.js v24.16.0 or newer is required' >&2\nexit 1\n");
  // The row's members as "name=value" lines, the warning's inside it.
  const auto openclaw = [&] {
    std::vector<std::string> got;
    const std::string text = bed.Text("List");
    auto list = json::Decode(text);
    EXPECT_TRUE(list) << text;
    for (const json::Value& row : *list->AsArray()) {
      if (row.StringOr("id") != "openclaw") continue;
      got.push_back("version=" + row.StringOr("version"));
      if (const json::Value* w = row.Find("nodeWarning")) {
        for (const char* name : {"status", "requirement", "version"}) {
          got.push_back(std::string("warning.") + name + "=" + w->StringOr(name));
        }
      }
    }
    return got;
  };
  EXPECT_EQ(openclaw(), (std::vector<std::string>{"version=", "warning.status=unsupported",
                                                  "warning.requirement=>=24.16.0 <25 || >=26.1.0",
                                                  "warning.version=v20.11.0"}));

  Script(bed.dir / "bin/openclaw", "echo 2026.3.1\n");
  EXPECT_EQ(openclaw(), (std::vector<std::string>{"version=2026.3.1"}));
}

}  // namespace
}  // namespace quorvex::services
