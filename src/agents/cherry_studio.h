// Cherry Studio: takes the relay through its own import window; the toolkit writes none of its
// files.
#pragma once

#include <string>

#include "agents/pending.h"

namespace quorvex::agents {

class CherryStudio final : public PendingAdapter {
 public:
  agents::Info Info() const override;
};

}  // namespace quorvex::agents
