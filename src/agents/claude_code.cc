#include "agents/claude_code.h"

namespace quorvex::agents {

agents::Info ClaudeCode::Info() const {
  return {.ID = "claude-code", .Name = "Claude Code", .Client = "claude"};
}

}  // namespace quorvex::agents
