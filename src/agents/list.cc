#include "agents/list.h"

#include "agents/buddy.h"
#include "agents/cherry_studio.h"
#include "agents/claude_code.h"
#include "agents/claude_desktop.h"
#include "agents/cline.h"
#include "agents/codex.h"
#include "agents/deepseek_desktop.h"
#include "agents/grok.h"
#include "agents/hermes.h"
#include "agents/openclaw.h"
#include "agents/opencode.h"
#include "agents/pi.h"

namespace quorvex::agents {

std::vector<AgentPtr> All(const Deps& deps) {
  return {
      std::make_shared<Codex>(deps),
      std::make_shared<ClaudeCode>(deps),
      std::make_shared<OpenCode>(deps),
      std::make_shared<Pi>(deps),
      std::make_shared<Grok>(deps),
      std::make_shared<Hermes>(deps),
      std::make_shared<OpenClaw>(deps),
      std::make_shared<Buddy>("workbuddy", deps),
      std::make_shared<Buddy>("codebuddy", deps),
      std::make_shared<ClaudeDesktop>(deps),
      std::make_shared<DeepSeekDesktop>(deps),
      std::make_shared<Cline>(deps),
      std::make_shared<CherryStudio>(deps),
  };
}

AgentPtr Find(std::string_view id, const Deps& deps) {
  for (AgentPtr& agent : All(deps)) {
    if (agent->Info().ID == id) return agent;
  }
  return nullptr;
}

bool Allowed(const Agent& agent, std::string_view only) {
  return only.empty() || only == agent.Info().Client;
}

}  // namespace quorvex::agents
