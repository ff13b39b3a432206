// The whole self-update with real processes: a program of version 0.1.10 installed in a
// temporary folder updates itself to 0.1.11 from a download area on 127.0.0.1, and then, put
// back, through each way the new version can fail to confirm, which must end with the old one
// in place and started again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/path.h"
#include "core/strings.h"
#include "crypto/sha256.h"
#include "platform/desktop.h"
#include "platform/environment.h"
#include "platform/handover.h"
#include "platform/process.h"
#include "testsupport/eventually.h"
#include "testsupport/temp_dir.h"
#include "update/client.h"
#include "update/handover.h"
#include "update/testing/download_area.h"

namespace quorvex::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::ReadFileOrDie;

class UpdateEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(install);
    Install(oldBuild);
    const platform::BuildTarget build = platform::ThisBuild();
    area.Publish("0.1.11", {{*AssetName(build.os, build.arch), ReadFileOrDie(newBuild)}});
  }

  // Puts a build at the install path, as an installer would (0755).
  void Install(const fs::path& build) {
    const fs::path staged = install / ".staged";
    fs::copy_file(build, staged, fs::copy_options::overwrite_existing);
    fs::permissions(staged, static_cast<fs::perms>(0755));
    // Windows refuses to replace a program's file while it runs, and the last start may still
    // be finishing its sweep: wait for it to end.
    std::error_code replaced;
    (void)testsupport::Eventually([&] {
      fs::rename(staged, installed, replaced);
      return !replaced;
    });
    ASSERT_FALSE(replaced) << replaced.message();
  }

  // Runs the installed program's update; it ends as soon as the helper is ready.
  void StartUpdate(const std::string& behaviour) {
    for (const char* report : {"starts.log", "helper.log", "helper-fds.txt", "markers.txt"}) {
      fs::remove(root / report);
    }
    testsupport::WriteFileOrDie(root / "behaviour", behaviour);
    platform::ProcessSpec spec{.program = installed, .args = {"update", area.Base()}};
    if (OnWindows()) {
      // A Windows program needs the system's variables (SystemRoot among them) for its sockets.
      for (const auto& [name, value] : platform::SystemEnvironment().All()) {
        spec.env.push_back(name + "=" + value);
      }
    } else {
      spec.env = {"PATH=/usr/bin:/bin"};
    }
    auto exit = platform::SystemProcesses().Run(core::Context::Background(), spec);
    ASSERT_TRUE(exit) << exit.error().Text();
    ASSERT_EQ(exit->code, 0) << exit->err;
  }

  std::vector<std::string> WorkDirs() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(install)) {
      const std::string name = core::Utf8(e.path().filename());
      if (name.starts_with(kWorkPrefix)) out.push_back(name);
    }
    return out;
  }
  std::vector<std::string> Lines(const fs::path& path) const {
    std::vector<std::string> out;
    if (!fs::exists(path)) return out;
    const std::string text = ReadFileOrDie(path);
    for (auto line : core::Split(text, '\n')) {
      if (!line.empty()) out.emplace_back(line);
    }
    return out;
  }

  // Waits (bounded) until the start `last` has been logged and no work directory is left, and
  // for a failed update until the helper has written down why.
  void AwaitEnd(const std::string& last, bool failed = false) {
    const bool ended = testsupport::Eventually([&] {
      const auto starts = Lines(root / "starts.log");
      return !starts.empty() && starts.back() == last && WorkDirs().empty() &&
             (!failed || !Lines(root / "helper.log").empty());
    });
    if (ended) return;
    FAIL() << "not ended with " << last << "; starts: " << ReadFileOrDie(root / "starts.log");
  }

  std::string Digest(const fs::path& path) const { return crypto::Sha256Hex(ReadFileOrDie(path)); }

  static bool OnWindows() { return platform::ThisBuild().os == "windows"; }
  // The two builds of the program, beside this test.
  static fs::path Build(std::string_view version) {
    return platform::ExecutablePath().value_or("").parent_path() /
           core::PathFromUtf8("update_e2e_" + std::string(version) +
                              platform::SystemProgramConvention().suffixes.front());
  }

  const fs::path oldBuild = Build("0_1_10");
  const fs::path newBuild = Build("0_1_11");
  testsupport::TempDir root;
  const fs::path install = root / "app";
  const fs::path installed =
      install /
      core::PathFromUtf8("quorvex-toolkit" + platform::SystemProgramConvention().suffixes.front());
  const fs::path key = QUORVEX_E2E_KEY_PEM;
  testing::DownloadArea area{&key};
};

TEST_F(UpdateEndToEnd, UpdatesAndRollsBack) {
  // The mode the installer gave (0755 on Linux; Windows keeps none) is the one that stays.
  const std::uint32_t installedMode = testsupport::ModeOf(installed);
  StartUpdate("");
  AwaitEnd("0.1.11 --quorvex-update-ready");
  EXPECT_EQ(Digest(installed), Digest(newBuild));
  EXPECT_EQ(testsupport::ModeOf(installed), installedMode);
  EXPECT_FALSE(fs::exists(root / "helper.log")) << ReadFileOrDie(root / "helper.log");

  // The helper held its input pipe and nothing else of ours, in a session of its own.
  if (!OnWindows()) {
    auto fds = Lines(root / "helper-fds.txt");
    std::sort(fds.begin(), fds.end());
    ASSERT_EQ(fds.size(), 4u) << ReadFileOrDie(root / "helper-fds.txt");
    EXPECT_TRUE(fds[0].starts_with("0 pipe:")) << fds[0];
    EXPECT_EQ(fds[1], "1 /dev/null");
    EXPECT_EQ(fds[2], "2 /dev/null");
    EXPECT_EQ(fds[3], "own session");
  }

  // What the work directory held when the helper had seen the confirmation.
  auto markers = Lines(root / "markers.txt");
  std::sort(markers.begin() + 1, markers.end());
  EXPECT_EQ(markers,
            (std::vector<std::string>{"app.ready=0.1.11", "app.ready", "completed", "helper.ready",
                                      installed.filename().string() + ".old",
                                      "update-helper" + installed.extension().string()}));

  struct Variant {
    const char* behaviour;
    const char* helperError;
  };
  const Variant variants[] = {
      {"exit", "更新程序提前退出。"},
      {"wrong", "context deadline exceeded"},
      {"silent", "context deadline exceeded"},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.behaviour);
    Install(oldBuild);
    StartUpdate(v.behaviour);
    AwaitEnd("0.1.10 --quorvex-update-rollback", /*failed=*/true);
    EXPECT_EQ(Lines(root / "starts.log"),
              (std::vector<std::string>{"0.1.11 --quorvex-update-ready",
                                        "0.1.10 --quorvex-update-rollback"}));
    EXPECT_EQ(Digest(installed), Digest(oldBuild));
    EXPECT_EQ(testsupport::ModeOf(installed), installedMode);
    const auto errors = Lines(root / "helper.log");
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0], v.helperError);
  }
}

}  // namespace
}  // namespace quorvex::update
