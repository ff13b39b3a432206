/*
 * Finds the newest version offered for each detected client and compares it with the installed
 * one. Check, CheckClaudeDesktop and CheckChatGPTDesktop each build a VersionFeed, FeedFor doing
 * so for the command-line clients, and pass it to Latest. Latest answers from the mutex-guarded
 * cache or calls Fetch and stores the result with an expiry. Fetch dispatches on the feed's kind
 * to an HTTP read through ReadVersionFeed, a package-manager command or the client's own status
 * command. Every failure becomes an empty version, and an empty or invalid version becomes the
 * zero VersionStatus.
 */
#include "versions/checker.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "core/path.h"
#include "core/strings.h"
#include "delivery/sources.h"
#include "edit/file.h"
#include "edit/toml.h"
#include "json/decode.h"
#include "json/jsonc.h"
#include "netx/url.h"
#include "platform/host.h"
#include "platform/registry.h"
#include "versions/semver.h"

namespace quorvex::versions {
namespace {

using namespace std::chrono_literals;

// kRequestLimit bounds each HTTP request of http_; kFetchLimit bounds a whole Fetch, which can
// make two requests (npm registry then mirror, pointer then fallback), and it is also the time
// limit of the openclaw command.
constexpr auto kRequestLimit = 4s;
constexpr auto kFetchLimit = 8s;
constexpr auto kValidFor = 10min;
constexpr auto kEmptyFor = 30s;
constexpr std::size_t kBodyLimit = 1024 * 1024;
constexpr std::size_t kMaxRedirects = 10;
constexpr std::string_view kClaudeStoreID = "9P6K58THS811";

// Strips one leading "v" only: "v1.2.3" becomes "1.2.3", "vv1" keeps one v; Latest applies it to
// every feed's answer.
std::string_view WithoutV(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  return text;
}

// A three-part package version gets ".0", so "1.2.3" and "1.2.3.0" compare equal.
std::string Padded(std::string_view version) {
  std::string out(version);
  if (std::ranges::count(version, '.') == 2) out += ".0";
  return out;
}

// A followed redirect may only lead to https; the limit on their number stays.
netx::CheckRedirect HttpsRedirects() {
  return [limit = netx::MaxRedirects(kMaxRedirects)](
             const netx::Request& next, const std::vector<netx::Request>& via) -> core::Status {
    if (!core::AsciiLower(next.url).starts_with("https://")) {
      return std::unexpected(core::Error("redirect to a non-https address refused"));
    }
    return limit(next, via);
  };
}

std::optional<json::Value> DecodeJSON(std::string_view text) {
  // The decode error is dropped; callers treat nullopt the same as a missing member.
  auto value = json::Decode(text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// The member at a dotted path of objects, or nullptr.
const json::Value* At(const json::Value& value, std::initializer_list<std::string_view> path) {
  const json::Value* at = &value;
  for (std::string_view name : path) {
    // Each name descends one object level; an empty path returns value itself.
    at = at->Find(name);
    if (!at) return nullptr;
  }
  return at;
}

std::string TextAt(const json::Value& value, std::initializer_list<std::string_view> path) {
  const json::Value* at = At(value, path);
  // A member that exists but is not a string gives "", the same as a missing one.
  const std::string* text = at ? at->String() : nullptr;
  return text ? *text : std::string();
}

const json::Value* First(const json::Value* array) {
  const json::Array* items = array ? array->AsArray() : nullptr;
  // Only the first element is read; a null pointer, a non-array or an empty array gives nullptr.
  return items && !items->empty() ? &items->front() : nullptr;
}

std::optional<std::uint64_t> Unsigned(const json::Value* value) {
  if (!value) return std::nullopt;
  std::string text;
  // A number keeps its source text, which from_chars parses as uint64, so values above the int64
  // range still fit; a sign, fraction or exponent fails because the whole text must be consumed.
  if (const auto* n = value->Get<json::Number>()) {
    text = n->text;
  } else if (const auto i = value->Integer(); i && *i >= 0) {
    return static_cast<std::uint64_t>(*i);
  } else {
    return std::nullopt;
  }
  std::uint64_t out = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return out;
}

// Grok's release channel from "[cli] channel" of its configuration; "stable" unless it says
// "alpha" or "enterprise".
std::string GrokChannel(std::string_view configPath) {
  if (configPath.empty()) return "stable";
  // A table that cannot be read and a missing table both fall back to "stable".
  auto table = edit::GetTOMLTable(core::PathFromUtf8(configPath), "cli");
  if (!table || !*table) return "stable";
  const auto it = (*table)->find("channel");
  // Any other value, such as a typo, also gives "stable".
  if (it != (*table)->end() && (it->second == "alpha" || it->second == "enterprise")) {
    return it->second;
  }
  return "stable";
}

// Claude Code's release channel from "autoUpdatesChannel" of its settings: "latest" when the
// file or the setting is missing or empty; nothing for an unknown channel or a file that
// cannot be read as JSON with comments.
std::optional<std::string> ClaudeCodeChannel(std::string_view configPath) {
  if (configPath.empty()) return "latest";
  // A read error gives nullopt, and FeedFor then returns no feed; an empty inner value gives
  // "latest".
  auto content = edit::Read(core::PathFromUtf8(configPath));
  if (!content) return std::nullopt;
  if (!*content) return "latest";
  // json::ToJSON turns the JSON-with-comments text into plain JSON before decoding; a top level
  // that is not an object counts as unreadable.
  const auto settings = DecodeJSON(json::ToJSON(**content));
  if (!settings || !settings->AsObject()) return std::nullopt;
  const json::Value* channel = settings->Find("autoUpdatesChannel");
  if (!channel || channel->IsNull()) return "latest";
  const std::string* text = channel->String();
  if (!text) return std::nullopt;
  if (text->empty() || *text == "latest") return "latest";
  if (*text == "stable") return "stable";
  return std::nullopt;
}

// The user's region from the registry, and the computer's processor and running Windows version;
// none on a system without them.
std::optional<StoreSystem> SystemStoreSystem() {
  // The Windows version is checked first, so on other systems the registry is never opened.
  const auto windows = platform::RunningWindowsVersion();
  if (!windows) return std::nullopt;
  auto key = platform::SystemRegistry().Open(
      platform::RegistryRoot::CurrentUser, "Control Panel\\International\\Geo",
      platform::RegistryView::Bits64, platform::RegistryAccess::QueryValues);
  if (!key) return std::nullopt;
  auto market = (*key)->StringValue("Name");
  // Only a two-character region name is accepted; ClaudeDesktopStoreVersion checks this again
  // because storeSystem_ may be injected.
  if (!market || market->size() != 2) return std::nullopt;
  // The revision field stays 0. Example: Windows 10.0 build 22631 packs to 10<<48 | 0<<32 |
  // 22631<<16 = 0x000A000058670000, one number that is compared against the catalog's MinVersion.
  return StoreSystem{.market = *market,
                     .architecture = platform::NativeMachineIsArm64() ? "arm64" : "x64",
                     .osVersion = std::uint64_t{windows->major} << 48 |
                                  std::uint64_t{windows->minor} << 32 |
                                  std::uint64_t{windows->build} << 16};
}

}  // namespace

json::Value ToJSON(const VersionStatus& status) {
  json::Object out;
  // Members are left out rather than set to false or empty, so the zero status serializes to {}.
  if (!status.Latest.empty()) out.emplace("latest", status.Latest);
  if (status.UpToDate) out.emplace("upToDate", true);
  return out;
}

// Fields are initialized in declaration order, so clock_ is set before http_ receives it. clock_
// and tools_ are references, so an injected clock or tools object must outlive the checker.
VersionChecker::VersionChecker(CheckerOptions options)
    : feeds_(std::move(options.feeds)),
      clock_(options.clock ? *options.clock : core::SystemClock()),
      tools_(options.tools ? *options.tools : proc::CurrentTools()),
      storeSystem_(options.storeSystem ? std::move(options.storeSystem) : SystemStoreSystem),
      http_(options.transport ? *options.transport : netx::SharedTransport(), kRequestLimit,
            clock_) {
  // Replaces http_'s redirect policy, so every feed read refuses redirects to non-https addresses.
  http_.SetCheckRedirect(HttpsRedirects());
}

std::optional<VersionChecker::VersionFeed> VersionChecker::FeedFor(
    std::string_view clientID, std::string_view method, std::string_view path,
    std::string_view version, std::string_view configPath) const {
  // Without a source row for this client and version there is no feed for any method.
  const auto row = delivery::SourceFor(clientID, version);
  if (!row) return std::nullopt;
  if (method == "npm") {
    if (row->npm.empty()) return std::nullopt;
    return VersionFeed{"npm", row->npm, ""};
  }
  if (method == "brew") {
    const auto brew = delivery::BrewPackage(clientID, path, *row);
    // A brew package without an option is skipped because BrewVersion passes the option to `brew
    // info` and chooses casks or formulae by it.
    if (!brew || brew->option.empty()) return std::nullopt;
    return VersionFeed{"brew", brew->name, brew->option};
  }
  if (method != "native") return std::nullopt;
  if (clientID == "grok") {
    // The target is the pointer and the option its copy in artifact storage, which PointerVersion
    // reads only when the pointer gives no valid version.
    const std::string channel = GrokChannel(configPath);
    return VersionFeed{"pointer", feeds_.grokPointer + "/cli/" + channel,
                       feeds_.grokArtifacts + "/grok-build-public-artifacts/cli/" + channel};
  }
  // The option is the tag prefix that Fetch strips: tag "rust-v0.40.0" gives "0.40.0", and a tag
  // without the prefix gives "".
  if (clientID == "codex") return VersionFeed{"github", "openai/codex", "rust-v"};
  if (clientID == "hermes") return VersionFeed{"github", "NousResearch/hermes-agent", "v"};
  // The target is the command path and the option the installed version, so installs at different
  // paths or versions get separate cache entries.
  if (clientID == "openclaw")
    return VersionFeed{"openclaw", std::string(path), std::string(version)};
  // A native OpenCode install is still read from npm; its feed compares equal to the npm method's,
  // so both share one cache entry.
  if (clientID == "opencode") return VersionFeed{"npm", row->npm, ""};
  if (clientID == "claude-code") {
    const auto channel = ClaudeCodeChannel(configPath);
    if (!channel) return std::nullopt;
    return VersionFeed{"pointer", feeds_.claudeCodePointer + "/claude-code-releases/" + *channel,
                       ""};
  }
  return std::nullopt;
}

VersionStatus VersionChecker::Check(const core::Context& ctx, std::string_view clientID,
                                    std::string_view method, std::string_view path,
                                    std::string_view version, std::string_view configPath) {
  // Nothing is fetched without a command path or a valid installed version.
  if (path.empty() || !ValidVersion(version)) return {};
  const auto feed = FeedFor(clientID, method, path, version, configPath);
  if (!feed) return {};
  const std::string latest = Latest(ctx, *feed);
  // Latest returns "" on any failure, which fails this test.
  if (!ValidVersion(latest)) return {};
  // A new major line of OpenCode is a different product, not an upgrade.
  if (clientID == "opencode" && Major(latest) != Major(version)) return {};
  // Only the sign matters: above 0 means the feed is newer, and below 0 (an installed version
  // ahead of the feed) shows nothing.
  const int order = CompareVersions(latest, version);
  if (order > 0) return {.Latest = latest};
  if (order == 0) return {.UpToDate = true};
  return {};
}

VersionStatus VersionChecker::ComparePackages(std::string_view latest,
                                              std::string_view installed) const {
  // The callers validate the installed version first; here only latest is checked, since it is ""
  // after a failed fetch.
  if (!PackageVersion(latest)) return {};
  const int order = CompareParts(Padded(latest), Padded(installed));
  if (order > 0) return {.Latest = std::string(latest)};
  if (order == 0) return {.UpToDate = true};
  return {};
}

VersionStatus VersionChecker::CheckClaudeDesktop(const core::Context& ctx, std::string_view method,
                                                 std::string_view version) {
  if (!PackageVersion(version)) return {};
  VersionFeed feed;
  if (method == "store") {
    feed = VersionFeed{"claude-store", "", ""};
  } else if (method == "desktop") {
    // The installed version travels as the option because WingetAvailableVersion needs it to find
    // the matching row.
    feed = VersionFeed{"winget", "Anthropic.Claude", std::string(version)};
  } else {
    return {};
  }
  return ComparePackages(Latest(ctx, feed), version);
}

VersionStatus VersionChecker::CheckChatGPTDesktop(const core::Context& ctx,
                                                  std::string_view version) {
  if (!PackageVersion(version)) return {};
  return ComparePackages(Latest(ctx, VersionFeed{"winget", "OpenAI.ChatGPT", std::string(version)}),
                         version);
}

std::string VersionChecker::Latest(const core::Context& ctx, const VersionFeed& feed) {
  {
    // The lock is released before fetching, so a slow feed does not block other checks; two
    // concurrent misses on one feed may both fetch, and the last store wins.
    std::lock_guard lock(mu_);
    const auto it = cache_.find(feed);
    if (it != cache_.end() && it->second.until > clock_.Now()) return it->second.version;
  }
  // The deadline is derived from ctx, so an earlier deadline or cancellation by the caller still
  // applies; cancel releases the timer as soon as the fetch returns.
  auto [fetchCtx, cancel] = core::Context::WithTimeout(ctx, clock_, kFetchLimit);
  std::string version(WithoutV(Fetch(fetchCtx, feed)));
  cancel();
  // Desktop feeds answer with package versions, the others with semantic versions, so each answer
  // is validated by its own rule before it is cached.
  const bool packages = feed.kind == "winget" || feed.kind == "claude-store";
  const bool valid = packages ? PackageVersion(version) : ValidVersion(version);
  if (!valid) version.clear();
  std::lock_guard lock(mu_);
  // Example: an empty answer stored at time t is served until t+30s without touching the network.
  cache_[feed] =
      CachedVersion{version, clock_.Now() + (valid ? core::Duration(kValidFor) : kEmptyFor)};
  return version;
}

std::string VersionChecker::Fetch(const core::Context& ctx, const VersionFeed& feed) {
  if (feed.kind == "npm") return NpmLatest(ctx, feed.target);
  if (feed.kind == "brew") return BrewVersion(ctx, feed);
  if (feed.kind == "github") {
    const auto body =
        ReadVersionFeed(ctx, feeds_.githubAPI + "/repos/" + feed.target + "/releases/latest");
    const auto release = body ? DecodeJSON(*body) : std::nullopt;
    const std::string tag = release ? TextAt(*release, {"tag_name"}) : "";
    // A missing body, undecodable JSON or a missing tag_name gives "", which never starts with the
    // non-empty prefixes "v" or "rust-v".
    return tag.starts_with(feed.option) ? tag.substr(feed.option.size()) : "";
  }
  if (feed.kind == "winget") return WingetVersion(ctx, feed);
  if (feed.kind == "pointer") return PointerVersion(ctx, feed);
  if (feed.kind == "openclaw") {
    // OpenClaw's own 4-second timeout is passed along, while kFetchLimit bounds the whole process.
    const auto out = tools_.Output(ctx, kFetchLimit, feed.target,
                                   {"update", "status", "--json", "--timeout", "4"});
    return out ? detail::OpenClawStatusVersion(*out) : "";
  }
  if (feed.kind == "claude-store") return ClaudeDesktopStoreVersion(ctx);
  return "";
}

std::optional<std::string> VersionChecker::ReadVersionFeed(const core::Context& ctx,
                                                           const std::string& url) const {
  netx::Request req = netx::NewRequest(ctx, "GET", url);
  // GitHub's API refuses requests without a User-Agent header.
  req.headers.Set("User-Agent", "Quorvex-Toolkit");
  auto resp = http_.Do(std::move(req));
  // Any status other than 200 gives nullopt; the body is read up to kBodyLimit.
  if (!resp || resp->status != 200) return std::nullopt;
  auto body = netx::ReadBody(*resp->body, kBodyLimit);
  if (!body) return std::nullopt;
  return std::move(*body);
}

std::string VersionChecker::NpmLatest(const core::Context& ctx, const std::string& package) const {
  std::string name = package;
  // A scoped name has its slash encoded: "@scope/pkg" becomes "@scope%2fpkg"; the search resumes
  // at at+3, past the inserted "%2f".
  for (std::size_t at = name.find('/'); at != std::string::npos; at = name.find('/', at + 3)) {
    name.replace(at, 1, "%2f");
  }
  const std::string path = "/-/package/" + name + "/dist-tags";
  const auto latestAt = [&](const std::string& base) {
    const auto body = ReadVersionFeed(ctx, base + path);
    const auto tags = body ? DecodeJSON(*body) : std::nullopt;
    return tags ? TextAt(*tags, {"latest"}) : std::string();
  };
  // The mirror is asked only when the registry's answer is not a valid version, for example when
  // it is unreachable or has no "latest" tag.
  std::string latest = latestAt(feeds_.npmRegistry);
  if (ValidVersion(latest)) return latest;
  return latestAt(feeds_.npmMirror);
}

std::string VersionChecker::BrewVersion(const core::Context& ctx, const VersionFeed& feed) const {
  const auto brew = tools_.LookPath("brew");
  if (!brew) return "";
  proc::Cmd cmd = tools_.Command(ctx, *brew, {"info", "--json=v2", feed.option, feed.target});
  // The variables keep brew from updating itself and from printing hints while it answers.
  cmd.env.emplace_back("HOMEBREW_NO_AUTO_UPDATE=1");
  cmd.env.emplace_back("HOMEBREW_NO_ENV_HINTS=1");
  const proc::Outcome outcome = cmd.Run();
  if (!outcome.status) return "";
  const auto info = DecodeJSON(outcome.out);
  if (!info) return "";
  if (feed.option == "--cask") {
    const json::Value* cask = First(info->Find("casks"));
    const std::string version = cask ? TextAt(*cask, {"version"}) : "";
    // Only the part before the first comma is kept: "1.2.3,456" gives "1.2.3"; without a comma
    // find returns npos and the whole text stays.
    return version.substr(0, version.find(','));
  }
  const json::Value* formula = First(info->Find("formulae"));
  return formula ? TextAt(*formula, {"versions", "stable"}) : "";
}

std::string VersionChecker::WingetVersion(const core::Context& ctx, const VersionFeed& feed) const {
  const auto winget = tools_.LookPath("winget");
  if (!winget) return "";
  const proc::Outcome outcome = tools_
                                    .Command(ctx, *winget,
                                             {"list", "--id", feed.target, "--exact", "--source",
                                              "winget", "--disable-interactivity"})
                                    .Run();
  if (!outcome.status) return "";
  // The list is limited to the exact id from the winget source, and the tool's rows are parsed by
  // WingetAvailableVersion.
  return detail::WingetAvailableVersion(outcome.out, feed.target, feed.option);
}

std::string VersionChecker::PointerVersion(const core::Context& ctx,
                                           const VersionFeed& feed) const {
  const auto body = ReadVersionFeed(ctx, feed.target);
  std::string version(body ? core::TrimSpace(*body) : "");
  // The fallback is read only when the first answer is invalid and a fallback address exists (Grok
  // only); its answer is returned unchecked, and Latest validates it.
  if (ValidVersion(version) || feed.option.empty()) return version;
  const auto fallback = ReadVersionFeed(ctx, feed.option);
  return std::string(fallback ? core::TrimSpace(*fallback) : "");
}

std::string VersionChecker::ClaudeDesktopStoreVersion(const core::Context& ctx) const {
  const auto system = storeSystem_();
  // The market is checked again here because an injected storeSystem_ may return any text.
  if (!system || system->market.size() != 2) return "";
  const std::string query = netx::EncodeQuery({{"bigIds", std::string(kClaudeStoreID)},
                                               {"languages", "en-us"},
                                               {"market", system->market}});
  const auto body = ReadVersionFeed(ctx, feeds_.storeCatalog + "/v7.0/products?" + query);
  if (!body) return "";
  return detail::ClaudeStoreCatalogVersion(*body, system->architecture, system->osVersion);
}

bool DesktopVersionAtLeast(std::string_view a, std::string_view b) {
  // When either text is not a package version the result is false, even if the two texts are
  // equal.
  if (!PackageVersion(a) || !PackageVersion(b)) return false;
  return CompareParts(Padded(a), Padded(b)) >= 0;
}

namespace detail {

std::string OpenClawStatusVersion(std::string_view output) {
  const auto status = DecodeJSON(output);
  const json::Value* update = status ? status->Find("update") : nullptr;
  // An error member on update means no version, whatever the install kind.
  if (!update || update->Find("error")) return "";
  const std::string kind = TextAt(*update, {"installKind"});
  // Git installs offer the preferred target's tag and package installs the registry's
  // latestVersion; any other kind gives "".
  if (kind == "git") return TextAt(*update, {"git", "preferredTarget", "tag"});
  if (kind == "package") {
    if (At(*update, {"registry", "error"})) return "";
    return TextAt(*update, {"registry", "latestVersion"});
  }
  return "";
}

std::string WingetAvailableVersion(std::string_view output, std::string_view id,
                                   std::string_view installed) {
  const std::string want = Padded(installed);
  // Every row and position is scanned for the id followed by two fields, so a multi-word name
  // column does not matter. Example: row "Claude Anthropic.Claude 0.9.3 0.10.0 winget" with
  // installed "0.9.3" gives "0.10.0".
  for (std::string_view row : core::Split(output, '\n')) {
    const auto fields = core::Fields(row);
    for (std::size_t i = 0; i + 2 < fields.size(); ++i) {
      if (fields[i] != id) continue;
      const std::string_view version = fields[i + 1];
      const std::string_view available = fields[i + 2];
      if (PackageVersion(version) && PackageVersion(available) && Padded(version) == want) {
        return std::string(available);
      }
    }
  }
  return "";
}

std::string ClaudeStoreCatalogVersion(std::string_view body, std::string_view architecture,
                                      std::uint64_t osVersion) {
  const auto catalog = DecodeJSON(body);
  const json::Value* products = catalog ? catalog->Find("Products") : nullptr;
  const json::Array* list = products ? products->AsArray() : nullptr;
  if (!list) return "";
  const json::Value* product = nullptr;
  for (const json::Value& p : *list) {
    // Only the first product with this ID is used.
    if (TextAt(p, {"ProductId"}) == kClaudeStoreID) {
      product = &p;
      break;
    }
  }
  if (!product) return "";
  // Gives the MinVersion of the first "Windows.Desktop" dependency; nothing when there is none or
  // it does not parse.
  const auto minVersion = [](const json::Value& package) -> std::optional<std::uint64_t> {
    const json::Value* deps = package.Find("PlatformDependencies");
    const json::Array* list = deps ? deps->AsArray() : nullptr;
    if (!list) return std::nullopt;
    for (const json::Value& dep : *list) {
      if (TextAt(dep, {"PlatformName"}) == "Windows.Desktop")
        return Unsigned(dep.Find("MinVersion"));
    }
    return std::nullopt;
  };
  std::string best;
  const json::Value* skus = product->Find("DisplaySkuAvailabilities");
  const json::Array* skuList = skus ? skus->AsArray() : nullptr;
  // A missing array is replaced by an empty temporary, so absent SKUs or packages simply add
  // nothing.
  for (const json::Value& sku : skuList ? *skuList : json::Array{}) {
    const json::Value* packages = At(sku, {"Sku", "Properties", "Packages"});
    const json::Array* packageList = packages ? packages->AsArray() : nullptr;
    for (const json::Value& package : packageList ? *packageList : json::Array{}) {
      const std::string fullName = TextAt(package, {"PackageFullName"});
      // A package full name has five underscore-separated parts: name, version, architecture,
      // resource id and publisher id.
      const auto parts = core::Split(fullName, '_');
      if (parts.size() != 5) continue;
      // The family is the name joined to the publisher id, compared against one fixed family.
      const bool family = std::string(parts[0]) + "_" + std::string(parts[4]) ==
                          "AnthropicPBC.Claude_fnn82j28hfe8t";
      const auto min = minVersion(package);
      // Skipped: other families, other architectures, resource packages (non-empty resource id),
      // and packages whose MinVersion is missing, 0 or above osVersion or whose version is
      // invalid; MinVersion 0x000A000058670000 passes on build 22631 and fails on build 19045.
      if (!family || parts[2] != architecture || !parts[3].empty() || !min || *min == 0 ||
          *min > osVersion || !PackageVersion(parts[1])) {
        continue;
      }
      // The first valid package sets best, and each later one replaces it only when CompareParts
      // finds it greater.
      if (best.empty() || CompareParts(parts[1], best) > 0) best = std::string(parts[1]);
    }
  }
  return best;
}

}  // namespace detail
}  // namespace quorvex::versions
