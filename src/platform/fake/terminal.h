// Terminals that tests script: every launch is recorded, and a scripted error fails the start.
#pragma once

#include <optional>
#include <vector>

#include "platform/terminal.h"

namespace quorvex::platform::fake {

class FakeTerminals final : public Terminals {
 public:
  core::Status Open(const TerminalLaunch& launch) override {
    launches.push_back(launch);
    if (failure) return std::unexpected(*failure);
    return core::Ok();
  }

  std::vector<TerminalLaunch> launches;
  std::optional<core::Error> failure;
};

}  // namespace quorvex::platform::fake
