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

std::vector<AgentPtr> All() {
  return {
      std::make_shared<Codex>(),
      std::make_shared<ClaudeCode>(),
      std::make_shared<OpenCode>(),
      std::make_shared<Pi>(),
      std::make_shared<Grok>(),
      std::make_shared<Hermes>(),
      std::make_shared<OpenClaw>(),
      std::make_shared<Buddy>("workbuddy"),
      std::make_shared<Buddy>("codebuddy"),
      std::make_shared<ClaudeDesktop>(),
      std::make_shared<DeepSeekDesktop>(),
      std::make_shared<Cline>(),
      std::make_shared<CherryStudio>(),
  };
}

AgentPtr Find(std::string_view id) {
  for (AgentPtr& agent : All()) {
    if (agent->Info().ID == id) return agent;
  }
  return nullptr;
}

bool Allowed(const Agent& agent, std::string_view only) {
  return only.empty() || only == agent.Info().Client;
}

}  // namespace quorvex::agents
