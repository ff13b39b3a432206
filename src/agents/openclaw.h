// OpenClaw.
#pragma once

#include <string>

#include "agents/pending.h"

namespace quorvex::agents {

class OpenClaw final : public PendingAdapter,
                       public PendingManagedSettings,
                       public credentialSummaryAgent {
 public:
  // Stands in for the home folder when set (a test root); empty means the user's own.
  std::string Home;

  agents::Info Info() const override;
};

}  // namespace quorvex::agents
