// What a self-update runs on: the system's processes, the clock its waits are measured on, the
// random source of work-directory names, and its time limits. Release builds use the defaults;
// tests put fakes in, and the end-to-end test program its own shorter limits.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/random.h"
#include "platform/handover.h"

namespace quorvex::update {

using namespace std::chrono_literals;

struct Timings {
  core::Duration checkLimit = 20s;     // one whole release check
  core::Duration helperReady = 10s;    // the helper's "helper.ready" after its start
  core::Duration oldExit = 30s;        // the old program's end after "helper.ready"
  core::Duration confirm = 45s;        // the new version's "app.ready" after its start
  core::Duration poll = 100ms;         // how often a marker is looked at
  core::Duration renameDelay = 200ms;  // between two attempts of a move
  int renameAttempts = 15;
  // Putting the old program back is worth a longer wait than moving it aside: without it there
  // is no program at the install path.
  int restoreAttempts = 75;
  core::Duration stopWait = 5s;       // a killed child's end
  core::Duration sweepPause = 500ms;  // between the passes after an update
  int sweepPasses = 10;
};

struct System {
  platform::Handover* handover = nullptr;  // the system's when unset
  core::Clock* clock = nullptr;            // the system's when unset
  core::Random* random = nullptr;          // the system's when unset
  // The platform whose rules the helper and the first start follow ("windows", "linux"); the
  // build's own when empty. The update client takes it from its OS field instead.
  std::string os;
  // Runs a background task (the sweep of finished work directories); a detached thread when
  // unset.
  std::function<void(std::function<void()>)> background;
  Timings timings;

  std::string_view OS() const { return os.empty() ? platform::ThisBuild().os : os; }
  void Background(std::function<void()> task) const;

  platform::Handover& Handover() const { return handover ? *handover : platform::SystemHandover(); }
  core::Clock& Clock() const { return clock ? *clock : core::SystemClock(); }
  core::Random& Random() const { return random ? *random : core::SystemRandom(); }
};

}  // namespace quorvex::update
