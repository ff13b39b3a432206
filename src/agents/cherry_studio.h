// Cherry Studio: takes the relay through its own import window; the toolkit writes none of its
// files.
#pragma once

#include "agents/pending.h"

namespace quorvex::agents {

class CherryStudio final : public PendingAdapter {
 public:
  explicit CherryStudio(Deps deps = Deps::System()) : PendingAdapter(std::move(deps)) {}

  agents::Info Info() const override;
};

}  // namespace quorvex::agents
