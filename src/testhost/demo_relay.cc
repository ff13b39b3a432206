// A local stand-in for the relay that a person can use: the test host's relay, whose demo
// accounts sign in at once and whose gateway serves model lists for their keys. It prints its
// origin and serves until it is ended. Never part of the program.
#include <csignal>
#include <cstdio>

#include "testhost/relay.h"

int main() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  quorvex::testhost::TestRelay relay(quorvex::testhost::RelayMode::kApprove);
  std::printf("%s\n", relay.Origin().c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&set, &sig);
  return 0;
}
