// A local stand-in for the relay that a person can use: the test host's relay, whose demo
// accounts sign in at once and whose gateway serves model lists for their keys. It prints its
// origin and serves until it is ended (Ctrl+C, or a signal to end). Never part of the program;
// built for Windows too, for the walk a person runs there (scripts/windows-smoke.ps1).
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "testhost/relay.h"

namespace {

volatile std::sig_atomic_t ending = 0;

extern "C" void End(int) { ending = 1; }

}  // namespace

int main() {
  std::signal(SIGINT, End);
  std::signal(SIGTERM, End);
  quorvex::testhost::TestRelay relay(quorvex::testhost::RelayMode::kApprove);
  std::printf("%s\n", relay.Origin().c_str());
  std::fflush(stdout);
  while (!ending) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return 0;
}
