// Pi: the command-line coding agent.
#pragma once

#include <string>

#include "agents/pending.h"

namespace quorvex::agents {

class Pi final : public PendingAdapter, public PendingManagedSettings {
 public:
  // Stands in for the home folder when set (a test root); empty means the user's own.
  std::string Home;

  agents::Info Info() const override;
};

}  // namespace quorvex::agents
