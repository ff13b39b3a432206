// The test host over a Linux home laid out as a user has it: the desktop clients installed as
// AppImages, ".desktop" entries and launchers on the desktop are listed with their versions and
// can be launched, through the real services and the real discovery of the host process.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/clock.h"
#include "json/decode.h"
#include "json/encode.h"
#include "platform/process.h"
#include "services/registry.h"
#include "testsupport/eventually.h"
#include "testsupport/linux_apps.h"
#include "testsupport/temp_dir.h"

namespace quorvex::testhost {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The host started in its own process over the layout's home; stopped when this ends.
class RunningHost {
 public:
  explicit RunningHost(const testsupport::LinuxLayout& machine) {
    const fs::path home = machine.home;
    platform::ProcessSpec spec{
        .program = QUORVEX_TESTHOST,
        .args = {"--relay=approve"},
        .env = {"HOME=" + home.string(), "XDG_DATA_HOME=" + (home / ".local/share").string(),
                "XDG_CONFIG_HOME=" + (home / ".config").string(),
                "XDG_DATA_DIRS=" + (machine.root / "usr/share").string(),
                "QUORVEX_TOOLKIT_DATA=" + (machine.root / "data").string(), "PATH=/usr/bin:/bin",
                "NO_PROXY=127.0.0.1"},
        .onOutput = [this](std::string_view piece) {
          std::lock_guard lock(mu_);
          out_ += piece;
        }};
    running_ = std::async(std::launch::async,
                          [this, spec] { (void)platform::SystemProcesses().Run(ctx_, spec); });
  }
  ~RunningHost() {
    cancel_();
    running_.wait();
  }

  // The host's first line: {"origin","token","relay"}; none when it never printed one.
  std::optional<json::Value> Started() {
    for (int i = 0; i < 1200; ++i) {
      {
        std::lock_guard lock(mu_);
        if (const auto end = out_.find('\n'); end != std::string::npos) {
          auto line = json::Decode(out_.substr(0, end));
          if (line) return *line;
          return std::nullopt;
        }
      }
      if (running_.wait_for(100ms) == std::future_status::ready) return std::nullopt;
    }
    return std::nullopt;
  }

 private:
  std::pair<core::Context, core::CancelFunc> started_ =
      core::Context::WithCancel(core::Context::Background());
  core::Context ctx_ = started_.first;
  core::CancelFunc cancel_ = started_.second;
  std::mutex mu_;
  std::string out_;
  std::future<void> running_;
};

// One call of an Agents method through the host: its answer object.
json::Value Call(httplib::Client& client, const std::string& token, std::string_view method,
                 json::Array args) {
  static std::int64_t id = 0;
  const auto body = json::Encode(json::Value(json::Object{
      {"id", ++id}, {"name", services::CallName("Agents", method)}, {"args", std::move(args)}}));
  if (!body) return json::Value();
  auto answer = client.Post("/host/call", {{"X-Quorvex-Token", token}}, *body, "application/json");
  if (!answer) return json::Value();
  return json::Decode(answer->body).value_or(json::Value());
}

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
