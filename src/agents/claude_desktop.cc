#include "agents/claude_desktop.h"

namespace quorvex::agents {

agents::Info ClaudeDesktop::Info() const {
  return {.ID = "claude-desktop", .Name = "Claude 桌面版", .Client = "claude"};
}

}  // namespace quorvex::agents
