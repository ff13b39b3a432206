#include "agents/opencode.h"

namespace quorvex::agents {

agents::Info OpenCode::Info() const {
  return {.ID = "opencode", .Name = "OpenCode", .RemoveProvider = true};
}

}  // namespace quorvex::agents
