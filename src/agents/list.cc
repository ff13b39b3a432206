/*
 * Builds the fixed table of client adapters and the functions that read it. Each entry of kClients
 * is a captureless function that makes one adapter from the deps and a DesktopLookups wrapping the
 * desktop facilities. All calls the entries in table order, ClientCount reports the table's size,
 * and Find builds a fresh list and picks one adapter from it by id. The desktop lookups are
 * closures that copy the facilities, so discovery runs when an adapter calls them, not when it is
 * made.
 */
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
#include "desktop/installations.h"
#include "desktop/lookups.h"

namespace quorvex::agents {

namespace {

// The lookups the desktop clients are given: the desktop discovery over the facilities.
struct DesktopLookups {
  // Each closure below copies this member (f = f), so a closure still works after the
  // DesktopLookups it came from is gone; All's lookups is a local of that call.
  desktop::Facilities f;

  // The returned function reruns discovery over every given spec each time it is called; nothing
  // is cached.
  std::function<std::vector<desktop::DesktopInstallation>()> Of(
      std::vector<desktop::DesktopSpec> specs) const {
    return [f = f, specs = std::move(specs)] { return desktop::DesktopInstallations(f, specs); };
  }
  std::function<desktop::DesktopInstallation()> One(desktop::DesktopSpec spec) const {
    return [f = f, spec = std::move(spec)] {
      // The single spec is passed as a one-element span, and front() requires the result to be
      // non-empty.
      return desktop::DesktopInstallations(f, std::span(&spec, 1)).front();
    };
  }
  // Three independent lazy queries: the registered package's family, the version, and the config
  // home of the installed app found by the Claude desktop spec.
  ClaudeDesktopLookups Claude() const {
    return {
        .registeredFamily = [f = f] { return desktop::ClaudeDesktopRegisteredPackage(f).family; },
        .version = [f = f] { return desktop::ClaudeDesktopVersion(f); },
        .configHome =
            [f = f] {
              return desktop::FindInstalledApp(f, desktop::ClaudeDesktopSpec()).configHome;
            }};
  }
  std::function<desktop::DesktopInstallation()> DeepSeek() const {
    return [f = f] { return desktop::DeepSeekDesktopInstallation(f); };
  }
};

// Each client's adapter over the machine, in the fixed order: the one list the clients' number
// is counted from.
using Make = AgentPtr (*)(const Deps&, const DesktopLookups&);
// The table's order is the order All returns, and its size is what ClientCount reports, so adding
// an entry changes both. The captureless lambdas convert to the plain function pointer Make.
constexpr Make kClients[] = {
    [](const Deps& d, const DesktopLookups& l) -> AgentPtr {
      // Codex takes the packages and system-folder facilities themselves rather than a discovery
      // closure.
      return std::make_shared<Codex>(d, l.f.packages, l.f.systemFolder);
    },
    [](const Deps& d, const DesktopLookups&) -> AgentPtr {
      return std::make_shared<ClaudeCode>(d);
    },
    [](const Deps& d, const DesktopLookups&) -> AgentPtr { return std::make_shared<OpenCode>(d); },
    [](const Deps& d, const DesktopLookups&) -> AgentPtr { return std::make_shared<Pi>(d); },
    [](const Deps& d, const DesktopLookups&) -> AgentPtr { return std::make_shared<Grok>(d); },
    [](const Deps& d, const DesktopLookups&) -> AgentPtr { return std::make_shared<Hermes>(d); },
    [](const Deps& d, const DesktopLookups&) -> AgentPtr { return std::make_shared<OpenClaw>(d); },
    [](const Deps& d, const DesktopLookups& l) -> AgentPtr {
      // Both Buddy entries share one adapter type; only the id string and the spec list tell them
      // apart.
      return std::make_shared<Buddy>("workbuddy", d, l.Of(desktop::WorkBuddyDesktopSpecs()));
    },
    [](const Deps& d, const DesktopLookups& l) -> AgentPtr {
      return std::make_shared<Buddy>("codebuddy", d, l.Of(desktop::CodeBuddyDesktopSpecs()));
    },
    [](const Deps& d, const DesktopLookups& l) -> AgentPtr {
      return std::make_shared<ClaudeDesktop>(d, l.Claude());
    },
    [](const Deps& d, const DesktopLookups& l) -> AgentPtr {
      return std::make_shared<DeepSeekDesktop>(d, l.DeepSeek());
    },
    [](const Deps& d, const DesktopLookups& l) -> AgentPtr {
      // Cline starts with no backup store (the nullptr); a bound copy comes from withBackupStore.
      return std::make_shared<Cline>(d, nullptr, l.One(desktop::ClineDesktopSpec()));
    },
    [](const Deps& d, const DesktopLookups& l) -> AgentPtr {
      // Besides its discovery closure, Cherry Studio gets the shell taken from the facilities.
      return std::make_shared<CherryStudio>(d, l.One(desktop::CherryStudioDesktopSpec()),
                                            l.f.shell);
    },
};

}  // namespace

std::vector<AgentPtr> All(const Deps& deps, const desktop::Facilities& desktop) {
  // One set of lookups per call; every adapter made below gets its own copies of the facilities
  // through its closures.
  const DesktopLookups lookups{desktop};
  std::vector<AgentPtr> all;
  all.reserve(std::size(kClients));
  // Each call runs every maker again, so the adapters returned are always new objects.
  for (Make make : kClients) all.push_back(make(deps, lookups));
  return all;
}

std::size_t ClientCount() { return std::size(kClients); }

// A whole fresh list is built on each call, even though at most one adapter is returned; the id
// comparison is exact, so case matters.
AgentPtr Find(std::string_view id, const Deps& deps, const desktop::Facilities& desktop) {
  for (AgentPtr& agent : All(deps, desktop)) {
    if (agent->Info().ID == id) return agent;
  }
  return nullptr;
}

// An empty `only` admits any adapter. Otherwise the match is exact against Info().Client, so an
// adapter whose Client is empty never matches a non-empty restriction.
bool Allowed(const Agent& agent, std::string_view only) {
  return only.empty() || only == agent.Info().Client;
}

}  // namespace quorvex::agents
