// The test host started in its own process over a Linux home laid out as a user has it, and the
// page's calls sent to it over HTTP, for the tests of what the host process itself does.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context.h"
#include "json/decode.h"
#include "json/encode.h"
#include "platform/process.h"
#include "services/registry.h"
#include "testsupport/linux_apps.h"

namespace quorvex::testhost::testing {

// The host started in its own process over the layout's home; stopped when this ends.
class RunningHost {
 public:
  // `env` ("NAME=value") is added to the host's environment, over what it sets itself.
  explicit RunningHost(const testsupport::LinuxLayout& machine, std::vector<std::string> env = {}) {
    const std::filesystem::path home = machine.home;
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
    spec.env.insert(spec.env.end(), env.begin(), env.end());
    running_ = std::async(std::launch::async,
                          [this, spec] { (void)platform::SystemProcesses().Run(ctx_, spec); });
  }
  ~RunningHost() {
    cancel_();
    running_.wait();
  }

  // The host's first line: {"origin","token","relay"}; none when it never printed one.
  std::optional<json::Value> Started() {
    using namespace std::chrono_literals;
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

  // Whether the host process has ended, waiting for it up to `limit`.
  bool Ended(std::chrono::seconds limit) {
    return running_.wait_for(limit) == std::future_status::ready;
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
inline json::Value Call(httplib::Client& client, const std::string& token, std::string_view method,
                        json::Array args) {
  static std::int64_t id = 0;
  const auto body = json::Encode(json::Value(json::Object{
      {"id", ++id}, {"name", services::CallName("Agents", method)}, {"args", std::move(args)}}));
  if (!body) return json::Value();
  auto answer = client.Post("/host/call", {{"X-Quorvex-Token", token}}, *body, "application/json");
  if (!answer) return json::Value();
  return json::Decode(answer->body).value_or(json::Value());
}

}  // namespace quorvex::testhost::testing
