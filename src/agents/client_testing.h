// The pinned real clients that scripts/setup installs in the cache, for the tests that run one
// against what an adapter wrote: the manager's test bed pointed at a fake relay on 127.0.0.1,
// the client run as a child process, and the checks of the request it sent the relay.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/manager_testing.h"
#include "core/clock.h"
#include "core/context.h"
#include "core/path.h"
#include "proc/proc.h"
#include "testsupport/fake_relay.h"
#include "testsupport/setup.h"

namespace quorvex::agents::testing {

class RealClientTest : public ::testing::Test {
 protected:
  // `name` is the client's own, `needed` the files it runs from (its program first).
  RealClientTest(std::string name, std::vector<std::filesystem::path> needed)
      : name_(std::move(name)), needed_(std::move(needed)) {
    bed.machine.relayOrigin = relay.Origin();
  }

  void SetUp() override {
    for (const std::filesystem::path& path : needed_) {
      if (std::filesystem::exists(path)) continue;
      return testsupport::MissingFromSetup(name_ + " at " + core::Utf8(path));
    }
  }

  // Runs `program` with `args` in `dir` through the bed's tools, ended after `limit`.
  proc::Outcome Run(const std::filesystem::path& program, std::vector<std::string> args,
                    const std::filesystem::path& dir, std::chrono::seconds limit) {
    auto [ctx, cancel] =
        core::Context::WithTimeout(core::Context::Background(), core::SystemClock(), limit);
    proc::Cmd cmd = bed.machine.tools.Command(ctx, program.string(), std::move(args));
    cmd.dir = dir;
    proc::Outcome outcome = cmd.Run();
    cancel();
    return outcome;
  }

  testsupport::FakeRelay relay;
  // Its adapters write `relay`'s origin.
  TestBed bed;

 private:
  std::string name_;
  std::vector<std::filesystem::path> needed_;
};

// Expects a run of a client to have ended well with "pong", the fake relay's answer, in its
// output.
inline void ExpectPong(const proc::Outcome& run) {
  EXPECT_TRUE(run.status.has_value()) << run.status.error().Text() << "\n" << run.err;
  EXPECT_NE(run.out.find("pong"), std::string::npos) << run.out << run.err;
}

// Expects `request` to carry `value` in `header` and to ask for `model`.
inline void ExpectKeyAndModel(const testsupport::FakeRelay::Request& request,
                              std::string_view header, std::string_view value,
                              std::string_view model) {
  EXPECT_EQ(request.Header(header), value);
  EXPECT_NE(request.body.find("\"model\":\"" + std::string(model) + "\""), std::string::npos)
      << request.body;
}

}  // namespace quorvex::agents::testing
