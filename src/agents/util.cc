/*
 * Shared helpers for client adapters. versionOutput runs a tool's "--version" directly under the
 * caller's limit or hands the run to the deps' version memory, which may keep it going until
 * kLateVersionLimit. Each run first takes a turn from one process-wide RunTurns, sized to the core
 * count with a floor of two. The other helpers are pure: install method from path markers, relay
 * detection by hostname, lookups in baseline JSON, and checks on configured paths.
 */
#include "agents/util.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/format.h"
#include "core/path.h"
#include "core/strings.h"
#include "edit/file.h"
#include "json/jsonc.h"
#include "json/query.h"
#include "netx/url.h"
#include "plan/stage.h"
#include "proc/proc.h"

namespace quorvex::agents::detail {
namespace {

// A method name and the lower-case, forward-slash path fragments that select it; any one matching
// fragment is enough.
struct MethodRule {
  std::string_view method;
  std::vector<std::string_view> markers;
};

// Turns for the version runs, taken while a caller's context lasts.
class RunTurns {
 public:
  // free_ starts at count and is the number of runs that may proceed at once.
  explicit RunTurns(unsigned count) : free_(count) {}

  // False when the context ended before a turn was free.
  bool Take(const core::Context& ctx) {
    std::unique_lock lock(mu_);
    // Waits in 50 ms slices rather than only for Give, so a context that ends while no turn frees
    // up is noticed within about 50 ms. It loops because a wakeup may be spurious or another taker
    // may claim the freed turn first.
    while (free_ == 0) {
      if (ctx.Done()) return false;
      given_.wait_for(lock, std::chrono::milliseconds(50));
    }
    --free_;
    return true;
  }
  // Must follow each successful Take exactly once. The lock is released before notifying so the
  // woken waiter can take it at once.
  void Give() {
    {
      std::lock_guard lock(mu_);
      ++free_;
    }
    given_.notify_one();
  }

 private:
  std::mutex mu_;
  std::condition_variable given_;
  unsigned free_;
};

RunTurns& VersionRuns() {
  // Built once, with thread-safe initialisation. hardware_concurrency may report 0, so the max
  // guarantees at least two turns; an 8-core machine gets 8.
  static RunTurns turns(std::max(2u, std::thread::hardware_concurrency()));
  return turns;
}

core::Result<std::string> runVersion(const core::Context& ctx, proc::Tools& tools,
                                     core::Clock& clock, const std::string& executable,
                                     core::Duration limit, const std::vector<std::string>& env) {
  // Take fails only once ctx is done, and that context's error is returned without running
  // anything.
  if (!VersionRuns().Take(ctx)) return std::unexpected(*ctx.Err());
  // The timeout starts after the turn is taken, so in this direct path the time spent waiting for
  // a turn is not counted against limit.
  auto [child, cancel] = core::Context::WithTimeout(ctx, clock, limit);
  proc::Cmd cmd = tools.Command(child, executable, {"--version"});
  cmd.env.insert(cmd.env.end(), env.begin(), env.end());
  const proc::Outcome run = cmd.Run();
  // Cancel releases the child timer before the turn is given back.
  cancel();
  // Given back before the status check, so failed runs also free their turn.
  VersionRuns().Give();
  // A failed run, whether from a non-zero exit or a timeout, yields its error even if standard
  // error held a version.
  if (!run.status) return std::unexpected(run.status.error());
  // Some tools (Pi) print their version on standard error and nothing on standard output.
  const std::string_view out = core::TrimSpace(run.out);
  return std::string(out.empty() ? core::TrimSpace(run.err) : out);
}

}  // namespace

core::Result<std::string> versionOutput(const core::Context& ctx, const Deps& deps,
                                        const std::string& executable, core::Duration limit,
                                        const std::vector<std::string>& env) {
  // With no version memory, the run is bounded only by limit.
  if (!deps.versions) return runVersion(ctx, deps.tools, deps.clock, executable, limit, env);
  // The caller waits `limit`; the run itself may go on to kLateVersionLimit, for the memory.
  auto [wait, cancel] = core::Context::WithTimeout(ctx, deps.clock, limit);
  return deps.versions->Output(
      wait, executable,
      [&tools = deps.tools, &clock = deps.clock, executable, env](const core::Context& own) {
        return runVersion(own, tools, clock, executable, kLateVersionLimit, env);
      });
}

Detection detectCLI(const core::Context& ctx, const Deps& deps, std::string_view tool,
                    const std::string& configPath, core::Duration limit) {
  // If the tool is not on the search path, the Detection carries only Config, with Installed
  // false.
  auto found = deps.tools.LookPath(tool);
  if (!found) return Detection{.Config = configPath};
  return detectCLIPath(ctx, deps, *found, configPath, limit);
}

Detection detectCLIPath(const core::Context& ctx, const Deps& deps, const std::string& executable,
                        const std::string& configPath, core::Duration limit) {
  Detection d{.Installed = true, .Path = executable, .Config = configPath};
  auto out = versionOutput(ctx, deps, executable, limit);
  // firstVersion picks the version out of the output, for example "1.4.2" from "grok 1.4.2 (build
  // 9)".
  if (out) d.Version = firstVersion(*out);
  // Only ErrVersionPending marks the version as pending. Any other failure leaves both Version
  // empty and VersionPending false.
  d.VersionPending = !out && out.error().Is(ErrVersionPending);
  d.Method = resolvedInstallMethod(deps.fs, executable);
  return d;
}

std::string resolvedInstallMethod(platform::FileSystem& fs, const std::string& executable) {
  auto resolved = fs.ResolveLinks(core::PathFromUtf8(executable));
  // The link target is tried only when it resolves to a different path. If the target names no
  // method, the link's own path still decides.
  if (resolved && core::Utf8(*resolved) != executable) {
    if (std::string method = installMethod(core::Utf8(*resolved)); !method.empty()) return method;
  }
  return installMethod(executable);
}

std::string installMethod(std::string_view path) {
  // Rules are checked in this order and the first matching marker wins, so
  // "/homebrew/lib/node_modules/x" is brew rather than npm.
  static const std::array<MethodRule, 5> kRules = {{
      {"brew", {"/homebrew/", "/cellar/", "/caskroom/"}},
      {"npm",
       {"/node_modules/", "/appdata/roaming/npm/", "/.npm-global/", "/nvm/", "/.nvm/", "/nodejs/"}},
      {"bun", {"/.bun/"}},
      {"pnpm", {"/pnpm/"}},
      {"native",
       {"/.local/bin/", "/.local/share/claude/versions/", "/.claude/local/",
        "/programs/openai/codex/", "/.codex/packages/", "/.opencode/bin/"}},
  }};
  std::string normal = core::AsciiLower(path);
  std::ranges::replace(normal, '\\', '/');
  for (const MethodRule& rule : kRules) {
    for (std::string_view marker : rule.markers) {
      if (normal.find(marker) != std::string::npos) return std::string(rule.method);
    }
  }
  return "";
}

std::string stateOf(std::string_view baseURL, std::string_view relayOrigin) {
  const std::string_view address = core::TrimSpace(baseURL);
  if (address.empty()) return "none";
  auto url = netx::ParseURL(address);
  auto relay = netx::ParseURL(relayOrigin);
  // Scheme and port are ignored; only hostnames are compared. Requiring a non-empty relay hostname
  // stops two host-less strings, such as a bare host without a scheme, from counting as a match.
  if (url && relay && !relay->Hostname().empty() &&
      core::AsciiLower(url->Hostname()) == core::AsciiLower(relay->Hostname())) {
    return "ours";
  }
  return "other";
}

const core::Error errNoHome("找不到用户主目录");

std::string jsonTextAt(std::string_view plainJSON, std::string_view path) {
  auto found = json::Query(plainJSON, path);
  // Text gives a string value without its quotes, unlike the raw form baselineJSON returns.
  return found ? found->Text() : std::string();
}

std::string baselineOf(const Baselines& baselines, const std::filesystem::path& path) {
  // Baselines are keyed by the cleaned path string, so the lookup key is cleaned the same way.
  auto it = baselines.find(plan::Clean(path).string());
  return it == baselines.end() ? std::string() : it->second;
}

std::string baselinePlainJSON(std::string_view bytes) { return json::ToJSON(edit::TrimBOM(bytes)); }

std::string baselineJSON(std::string_view bytes, std::string_view path) {
  // Empty bytes return "" before any parsing happens.
  if (bytes.empty()) return "";
  const std::string plain = baselinePlainJSON(bytes);
  auto found = json::Query(plain, path);
  return found ? std::string(found->raw) : std::string();
}

core::Result<std::filesystem::path> resolveConfigPath(const std::filesystem::path& home,
                                                      std::string_view variable,
                                                      std::string_view value) {
  std::filesystem::path resolved;
  // A lone "~" returns home uncleaned. If home is empty, the result is not absolute and is refused
  // below.
  if (value == "~") {
    resolved = home;
  } else if (value.size() >= 2 && value[0] == '~' && (value[1] == '/' || value[1] == '\\')) {
    resolved = plan::Clean(home / core::PathFromUtf8(value.substr(2)));
  } else {
    resolved = plan::Clean(core::PathFromUtf8(value));
  }
  // On Windows, "\etc\grok" and "D:grok" count as not absolute, so they are refused too.
  if (!resolved.is_absolute()) {
    return std::unexpected(core::Errorf("%s 必须是绝对路径", variable));
  }
  return resolved;
}

// Excluding ':' also rejects drive-style names such as "c:".
bool validPathComponent(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\:") == std::string_view::npos;
}

}  // namespace quorvex::agents::detail
