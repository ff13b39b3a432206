// The thirteen clients in their fixed order, the lookup by id and the key-group rule.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "agents/adapter.h"
#include "agents/agent.h"
#include "desktop/facilities.h"

namespace quorvex::agents {

// New adapters over `deps` (by default the real machine), each for the user's own locations
// (empty Home, Cline without a backup store), in the order the services list, fetch and check
// them: codex, claude-code, opencode, pi, grok, hermes, openclaw, workbuddy, codebuddy,
// claude-desktop, deepseek-desktop, cline, cherry-studio. The desktop clients find their
// applications through the desktop discovery over `desktop`, and Cherry Studio opens its link
// through its shell.
std::vector<AgentPtr> All(const Deps& deps = Deps::System(),
                          const desktop::Facilities& desktop = desktop::SystemFacilities());

// How many clients All makes.
std::size_t ClientCount();

// The adapter of a fresh All whose id equals `id` exactly; null when none does.
AgentPtr Find(std::string_view id, const Deps& deps = Deps::System(),
              const desktop::Facilities& desktop = desktop::SystemFacilities());

// Whether a key restricted to the client group `only` may be imported into the adapter's
// client: any key without a restriction, else only a client of that very group.
bool Allowed(const Agent& agent, std::string_view only);

}  // namespace quorvex::agents
