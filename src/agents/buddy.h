// WorkBuddy and CodeBuddy, which share one configuration format; one value serves each id.
#pragma once

#include <string>

#include "agents/pending.h"

namespace quorvex::agents {

class Buddy final : public PendingAdapter,
                    public PendingManagedSettings,
                    public credentialSummaryAgent {
 public:
  // `id` is "workbuddy" or "codebuddy".
  explicit Buddy(std::string id) : id(std::move(id)) {}

  // Stands in for the home folder when set (a test root); empty means the user's own.
  std::string Home;
  // The client this value serves.
  std::string id;

  agents::Info Info() const override;
};

}  // namespace quorvex::agents
