// Whether a newer version of a detected client is offered: the checker picks the client's
// version feed from its install method (a package registry, a release page, a vendor's release
// pointer, a package manager or the client's own status command), reads the newest version
// there, keeps the answer for a while, and compares. Every check is best-effort: no error ever
// leaves it, and whatever goes wrong (a missing tool, a feed that is slow, down or answers
// nonsense) is the zero status, for which nothing is shown.
//
// Feeds are read over the shared transport, each request within 4 s and 1 MiB, a whole fetch
// within 8 s; redirects are followed to https addresses only. A valid answer is kept 10
// minutes, an empty one 30 s, so a failing feed is asked at most every 30 s.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/context.h"
#include "json/value.h"
#include "netx/client.h"
#include "proc/proc.h"

namespace quorvex::versions {

struct VersionStatus {
  // The newer version offered, without a leading "v"; set only when it is newer.
  std::string Latest;
  // The feed's version equals the installed one.
  bool UpToDate = false;
  bool operator==(const VersionStatus&) const = default;
};

// "latest" and "upToDate", each left out when empty or false.
json::Value ToJSON(const VersionStatus& status);

// Where the feeds are read. Only https addresses of the vendors by default; tests point them
// at a local server.
struct FeedAddresses {
  std::string npmRegistry = "https://registry.npmjs.org";
  std::string npmMirror = "https://registry.npmmirror.com";
  std::string githubAPI = "https://api.github.com";
  std::string storeCatalog = "https://displaycatalog.mp.microsoft.com";
  // Grok's release pointer ("/cli/<channel>") and its copy in the public artifact storage
  // ("/grok-build-public-artifacts/cli/<channel>").
  std::string grokPointer = "https://x.ai";
  std::string grokArtifacts = "https://storage.googleapis.com";
  // Claude Code's release pointer ("/claude-code-releases/<channel>").
  std::string claudeCodePointer =
      "https://storage.googleapis.com/claude-code-dist-86c565f3-f756-42ad-8dfa-d59b1c096819";
};

// What the Store catalog is asked with: the user's two-letter region, the native architecture
// ("x64" or "arm64") and the running Windows version packed as major << 48 | minor << 32 |
// build << 16.
struct StoreSystem {
  std::string market;
  std::string architecture;
  std::uint64_t osVersion = 0;
};

struct CheckerOptions {
  FeedAddresses feeds;
  netx::Transport* transport = nullptr;  // none: the shared transport
  core::Clock* clock = nullptr;          // none: the system clock
  proc::Tools* tools = nullptr;          // none: the process-wide tools
  // None: the region from the user's registry, the computer's processor and the running
  // Windows version; no answer on another system.
  std::function<std::optional<StoreSystem>()> storeSystem;
};

class VersionChecker {
 public:
  explicit VersionChecker(CheckerOptions options = {});

  // A client found by detection: its install method, command path, version and main
  // configuration file.
  VersionStatus Check(const core::Context& ctx, std::string_view clientID, std::string_view method,
                      std::string_view path, std::string_view version, std::string_view configPath);
  // The Claude desktop application, installed from the Store ("store") or its own installer
  // ("desktop").
  VersionStatus CheckClaudeDesktop(const core::Context& ctx, std::string_view method,
                                   std::string_view version);
  // The ChatGPT desktop application at its registered package version.
  VersionStatus CheckChatGPTDesktop(const core::Context& ctx, std::string_view version);

  // Where one client's newest version is read, and the key of the cache.
  struct VersionFeed {
    std::string kind;
    std::string target;
    std::string option;
    auto operator<=>(const VersionFeed&) const = default;
  };
  std::optional<VersionFeed> FeedFor(std::string_view clientID, std::string_view method,
                                     std::string_view path, std::string_view version,
                                     std::string_view configPath) const;

 private:
  struct CachedVersion {
    std::string version;
    core::TimePoint until;
  };

  std::string Latest(const core::Context& ctx, const VersionFeed& feed);
  std::string Fetch(const core::Context& ctx, const VersionFeed& feed);
  std::optional<std::string> ReadVersionFeed(const core::Context& ctx,
                                             const std::string& url) const;
  std::string NpmLatest(const core::Context& ctx, const std::string& package) const;
  std::string BrewVersion(const core::Context& ctx, const VersionFeed& feed) const;
  std::string WingetVersion(const core::Context& ctx, const VersionFeed& feed) const;
  std::string PointerVersion(const core::Context& ctx, const VersionFeed& feed) const;
  std::string ClaudeDesktopStoreVersion(const core::Context& ctx) const;
  VersionStatus ComparePackages(std::string_view latest, std::string_view installed) const;

  FeedAddresses feeds_;
  core::Clock& clock_;
  proc::Tools& tools_;
  std::function<std::optional<StoreSystem>()> storeSystem_;
  netx::HttpClient http_;
  std::mutex mu_;
  std::map<VersionFeed, CachedVersion> cache_;
};

// Whether package version `a` is at least `b`; false unless both are package versions.
bool DesktopVersionAtLeast(std::string_view a, std::string_view b);

namespace detail {

// The version OpenClaw's "update status --json" offers; "" when none.
std::string OpenClawStatusVersion(std::string_view output);
// The Available column of winget's list for the package at the installed version; "" when
// winget prints none (it prints none for an up-to-date package).
std::string WingetAvailableVersion(std::string_view output, std::string_view id,
                                   std::string_view installed);
// The greatest Claude package version of the Store catalog for this architecture that runs on
// this Windows version; "" when none.
std::string ClaudeStoreCatalogVersion(std::string_view body, std::string_view architecture,
                                      std::uint64_t osVersion);

}  // namespace detail
}  // namespace quorvex::versions
