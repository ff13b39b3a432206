#include "agents/codex.h"

namespace quorvex::agents {

agents::Info Codex::Info() const {
  return {.ID = "codex", .Name = "Codex / ChatGPT 桌面版", .Client = "codex"};
}

}  // namespace quorvex::agents
