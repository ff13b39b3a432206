// Codex: the command-line agent and the ChatGPT desktop application.
#pragma once

#include "agents/pending.h"

namespace quorvex::agents {

class Codex final : public PendingAdapter {
 public:
  explicit Codex(Deps deps = Deps::System()) : PendingAdapter(std::move(deps)) {}

  agents::Info Info() const override;
};

}  // namespace quorvex::agents
