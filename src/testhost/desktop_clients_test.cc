// The test host over a Linux home laid out as a user has it: the desktop clients installed as
// AppImages, ".desktop" entries and launchers on the desktop are listed with their versions and
// can be launched, through the real services and the real discovery of the host process.
#include <gtest/gtest.h>

#include <string>

#include "testhost/running_host_testing.h"
#include "testsupport/eventually.h"
#include "testsupport/linux_apps.h"
#include "testsupport/temp_dir.h"

namespace quorvex::testhost {
namespace {

namespace fs = std::filesystem;
using testing::Call;
using testing::RunningHost;

TEST(TestHostDesktopClients, AreListedWithTheirVersionsAndLaunched) {
  testsupport::TempDir dir;
  const testsupport::LinuxLayout m(dir.path());
  m.Program("home/Applications/WorkBuddy-2.3.0-x86_64.AppImage");
  m.Entry("home/.local/share/applications/codebuddy.desktop",
          "Name=CodeBuddy\nExec=" + m.Program("home/opt/CodeBuddy/codebuddy") + " %F");
  m.Entry("home/Desktop/cline.desktop",
          "Name=Cline\nExec=" + m.Program("home/Downloads/Cline-1.0.4.AppImage"));
  // Cherry Studio, once started, leaves a mark.
  const fs::path started = dir / "cherry-started";
  const std::string cherry = (dir / "home/cherry/Cherry Studio").string();
  testsupport::WriteFileOrDie(cherry, "#!/bin/sh\n: > '" + started.string() + "'\n");
  fs::permissions(cherry, fs::perms::owner_all);
  m.Entry("usr/share/applications/cherry-studio.desktop",
          "Name=Cherry Studio\nExec=\"" + cherry + "\" %U");

  RunningHost host(m);
  const auto line = host.Started();
  ASSERT_TRUE(line) << "the test host did not start";
  const std::string origin = line->StringOr("origin");
  const std::string token = line->StringOr("token");
  httplib::Client client(origin);
  client.set_read_timeout(120, 0);

  const json::Value launched = Call(client, token, "LaunchDesktop", {"cherry-studio"});
  EXPECT_EQ(launched.Find("error"), nullptr) << launched.StringOr("error");
  EXPECT_TRUE(testsupport::Eventually([&] { return fs::exists(started); }))
      << "the launch started Cherry Studio's program";

  const json::Value listed = Call(client, token, "List", {});
  const json::Array* clients = listed.Find("result") ? listed.Find("result")->AsArray() : nullptr;
  ASSERT_NE(clients, nullptr) << "Agents.List answered no list";
  struct Want {
    std::string id, desktop;
  } wants[] = {{"workbuddy", "2.3.0"}, {"codebuddy", "?"},     {"cline", "1.0.4"},
               {"cherry-studio", "?"}, {"claude-desktop", ""}, {"deepseek-desktop", ""}};
  for (const Want& want : wants) {
    SCOPED_TRACE(want.id);
    const json::Value* row = nullptr;
    for (const json::Value& c : *clients) {
      if (c.StringOr("id") == want.id) row = &c;
    }
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->StringOr("desktop"), want.desktop);
    EXPECT_EQ(row->BoolOr("canLaunchDesktop"), !want.desktop.empty());
  }
}

}  // namespace
}  // namespace quorvex::testhost
