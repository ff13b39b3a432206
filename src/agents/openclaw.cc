#include "agents/openclaw.h"

namespace quorvex::agents {

agents::Info OpenClaw::Info() const {
  return {.ID = "openclaw", .Name = "OpenClaw", .RemoveProvider = true};
}

}  // namespace quorvex::agents
