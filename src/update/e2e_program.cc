// A small program that updates itself the way the toolkit does, built twice (two versions) for
// the end-to-end test. Its download area comes from its command line and its key and version
// from its build; it leaves reports beside its install folder for the test to read.
//
//   <program> update <download area>   check, prepare the hand-over, then end at once
//   <program> --quorvex-update-helper  the helper (reports its descriptors and session first)
//   <program> [first-start flags]      a start: confirms and sweeps, as the "behaviour" file says
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/context.h"
#include "core/path.h"
#include "platform/arguments.h"
#include "platform/handover.h"
#include "update/e2e_report.h"
#include "update/handover.h"
#include "update/startup.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace quorvex;

// Short waits keep the test quick; the protocol is the same.
update::System TestSystem() {
  update::System s;
  s.timings.confirm = 6s;
  s.timings.poll = 50ms;
  s.timings.sweepPause = 200ms;
  return s;
}

fs::path Root() {
  auto exe = platform::SystemHandover().Executable();
  fs::path install = exe->parent_path();
  if (core::Utf8(install.filename()).starts_with(update::kWorkPrefix)) {
    install = install.parent_path();
  }
  return install.parent_path();
}

// The reports are written in binary mode: the test reads the same lines on every system.
void Append(const fs::path& path, const std::string& line) {
  std::ofstream(path, std::ios::app | std::ios::binary) << line << "\n";
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int Update(const std::string& base) {
  const platform::BuildTarget build = platform::ThisBuild();
  const update::Client client{.Base = base,
                              .Key = QUORVEX_E2E_KEY,
                              .Version = QUORVEX_E2E_VERSION,
                              .OS = std::string(build.os),
                              .Arch = std::string(build.arch),
                              .system = TestSystem()};
  auto release = client.Check(core::Context::Background());
  if (!release || !*release) {
    std::fprintf(stderr, "check: %s\n", release ? "no release" : release.error().Text().c_str());
    return 1;
  }
  auto handoff = client.Prepare(core::Context::Background(), **release);
  if (!handoff) {
    std::fprintf(stderr, "prepare: %s\n", handoff.error().Text().c_str());
    return 1;
  }
  return 0;  // the end of this process is the helper's signal
}

// The sweep waits until the markers have been looked at, so that it cannot take them first.
std::promise<void> looked;

int Start(const std::vector<std::string>& args) {
  update::System system = TestSystem();
  system.background = [seen = looked.get_future().share()](std::function<void()> task) {
    std::thread([seen, task = std::move(task)] {
      seen.wait();
      task();
    }).detach();
  };
  const update::Startup startup = update::ReadStartup(args, system);
  const fs::path root = Root();
  Append(root / "starts.log",
         std::string(QUORVEX_E2E_VERSION) + " " + (args.empty() ? std::string("plain") : args[0]));
  const std::string behaviour = Slurp(root / "behaviour");
  const bool confirming = !startup.JobDir().empty() && !startup.RolledBack();
  if (confirming && behaviour == "exit") return 0;
  if (confirming && behaviour == "wrong") {
    std::ofstream(core::PathFromUtf8(startup.JobDir()) / core::PathFromUtf8(update::kAppReady),
                  std::ios::binary)
        << "9.9.9";
  }
  if (confirming && (behaviour == "wrong" || behaviour == "silent")) {
    std::this_thread::sleep_for(30s);  // until the helper kills it
    return 0;
  }
  if (auto ready = startup.Ready(QUORVEX_E2E_VERSION); !ready) {
    Append(root / "starts.log", "ready failed: " + ready.error().Text());
    return 1;
  }
  if (confirming) {
    // What the helper left once it saw the confirmation, before the sweep takes it away.
    const fs::path work = core::PathFromUtf8(startup.JobDir());
    for (int i = 0; i < 500 && !fs::exists(work / core::PathFromUtf8(update::kCompleted)); ++i) {
      std::this_thread::sleep_for(20ms);
    }
    std::string markers = "app.ready=" + Slurp(work / core::PathFromUtf8(update::kAppReady)) + "\n";
    for (const auto& e : fs::directory_iterator(work))
      markers += core::Utf8(e.path().filename()) + "\n";
    std::ofstream(root / "markers.txt", std::ios::binary) << markers;
  }
  looked.set_value();
  // Long enough for every pass of the sweep.
  std::this_thread::sleep_for(system.timings.sweepPause * (system.timings.sweepPasses + 2));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = platform::ProgramArguments(argc, argv);
  if (!args.empty() && args[0] == update::kHelperFlag) {
    update::testing::ReportHelper(Root() / "helper-fds.txt");
    auto result = update::RunHelper(args, TestSystem());
    if (result && !*result) {
      Append(Root() / "helper.log", result->error().Text());
      return 1;
    }
    return 0;
  }
  if (args.size() == 2 && args[0] == "update") return Update(args[1]);
  return Start(args);
}
