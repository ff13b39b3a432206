/*
 * Chooses a proxy for a target address from two sources: the current user's Windows Internet
 * Settings read through the registry, and the conventional HTTP_PROXY, HTTPS_PROXY and NO_PROXY
 * environment variables. WinProxy applies its bypass list with shell-style patterns, then picks
 * either a per-scheme server or a single shared one. EnvProxy parses its variables once, in the
 * constructor, and keeps any parse error to return from For on each request of that scheme.
 * Loopback targets go direct in both paths.
 */
#include "netx/proxy.h"

#include <algorithm>
#include <map>

#include "core/format.h"
#include "core/strings.h"
#include "netx/ip.h"

namespace quorvex::netx {
namespace {

using core::Errorf;

// Empty pieces are kept: "a;;b" gives three parts and an empty string gives one empty part.
// Callers skip the empty ones.
std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? s.npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

bool LoopbackHost(const std::string& host) {
  if (host == "localhost") return true;
  const auto ip = ParseIP(host);
  return ip && IsLoopback(*ip);
}

// The shell pattern, compiled; nothing when it is malformed.
struct PatternItem {
  // Star never matches a character through Matches; MatchPattern handles it by backtracking.
  enum Kind { Literal, One, Star, Class } kind;
  char c = 0;
  bool negated = false;
  std::vector<std::pair<char, char>> ranges;

  bool Matches(char x) const {
    switch (kind) {
      case Literal:
        return x == c;
      case One:
        return true;
      case Class: {
        const bool in = std::any_of(ranges.begin(), ranges.end(),
                                    [&](const auto& r) { return r.first <= x && x <= r.second; });
        return in != negated;
      }
      case Star:
        return false;
    }
    return false;
  }
};

// One character of a class, with its escape; false when the class ends too early.
bool ClassChar(std::string_view& p, char& out) {
  // A leading dash or closing bracket cannot start a member, so "[]" and "[-a]" are malformed. The
  // member must be followed by more pattern, since the class still needs its closing bracket.
  if (p.empty() || p[0] == '-' || p[0] == ']') return false;
  if (p[0] == '\\') {
    p.remove_prefix(1);
    if (p.empty()) return false;
  }
  out = p[0];
  p.remove_prefix(1);
  return !p.empty();
}

// Gives nothing for a trailing backslash or for an unterminated or empty class; a backslash makes
// the next character literal. Example: "[^a-c]x" compiles to a negated class with the range a..c,
// followed by the literal x.
std::optional<std::vector<PatternItem>> CompilePattern(std::string_view p) {
  std::vector<PatternItem> items;
  while (!p.empty()) {
    const char c = p[0];
    p.remove_prefix(1);
    if (c == '*') {
      items.push_back({PatternItem::Star});
    } else if (c == '?') {
      items.push_back({PatternItem::One});
    } else if (c == '\\') {
      if (p.empty()) return std::nullopt;
      items.push_back({PatternItem::Literal, p[0]});
      p.remove_prefix(1);
    } else if (c == '[') {
      PatternItem item{PatternItem::Class};
      if (p.starts_with('^')) {
        item.negated = true;
        p.remove_prefix(1);
      }
      for (;;) {
        // A closing bracket ends the class only after at least one member, so an empty class
        // cannot compile.
        if (p.starts_with(']') && !item.ranges.empty()) {
          p.remove_prefix(1);
          break;
        }
        char lo = 0, hi = 0;
        if (!ClassChar(p, lo)) return std::nullopt;
        hi = lo;
        // ClassChar returned true only with text left, so p[0] can be read here.
        if (p[0] == '-') {
          p.remove_prefix(1);
          if (!ClassChar(p, hi)) return std::nullopt;
        }
        item.ranges.emplace_back(lo, hi);
      }
      items.push_back(std::move(item));
    } else {
      items.push_back({PatternItem::Literal, c});
    }
  }
  return items;
}

}  // namespace

// A malformed pattern matches nothing. Example: "*.corp" against "a.b.corp": the star first takes
// nothing and the literal dot fails on 'a'. The star then absorbs one more character and the match
// retries, until the tail lines up at ".corp".
bool MatchPattern(std::string_view pattern, std::string_view text) {
  const auto items = CompilePattern(pattern);
  if (!items) return false;
  // Greedy matching with a return to the last star, which is enough for one kind of star.
  std::size_t pi = 0, ti = 0;
  std::optional<std::size_t> starItem, starText;
  while (ti < text.size()) {
    if (pi < items->size() && (*items)[pi].kind == PatternItem::Star) {
      starItem = pi++;
      starText = ti;
    } else if (pi < items->size() && (*items)[pi].Matches(text[ti])) {
      ++pi;
      ++ti;
    } else if (starItem) {
      pi = *starItem + 1;
      ti = ++*starText;
    } else {
      return false;
    }
  }
  while (pi < items->size() && (*items)[pi].kind == PatternItem::Star) ++pi;
  return pi == items->size();
}

// A value without "://" gets the given scheme prepended. A value that parses but has no host gives
// nothing.
std::optional<URL> ProxyURL(std::string_view scheme, std::string_view value) {
  const std::string text = value.find("://") != std::string_view::npos
                               ? std::string(value)
                               : std::string(scheme) + "://" + std::string(value);
  auto url = ParseURL(text);
  if (!url || url->host.empty()) return std::nullopt;
  return *url;
}

// Matching ignores case because both sides are lower-cased. <local> bypasses any host without a
// dot. A scheme prefix on an entry is dropped, and when SplitHostPort splits the entry only its
// host part is matched, so its port plays no part.
bool WinProxy::Bypass(std::string_view rawHost) const {
  const std::string host = core::AsciiLower(rawHost);
  if (LoopbackHost(host)) return true;
  for (std::string_view entry : Split(override, ';')) {
    const std::string item = core::AsciiLower(core::TrimSpace(entry));
    if (item.empty()) continue;
    if (item == "<local>") {
      if (host.find('.') == std::string::npos) return true;
      continue;
    }
    std::string_view pattern = item;
    if (const auto sep = pattern.find("://"); sep != std::string_view::npos) {
      pattern.remove_prefix(sep + 3);
    }
    const auto split = SplitHostPort(pattern);
    if (MatchPattern(split ? std::string_view(split->first) : pattern, host)) return true;
  }
  return false;
}

// A server value without '=' is one http proxy for every scheme. Otherwise entries such as
// "http=h1:80;https=h2:443" are mapped by lower-cased scheme, and later duplicates replace earlier
// ones. The target's own scheme is tried first, then https, then http. The socks entry is used
// only when none of those is set, and it is taken as socks5.
std::optional<URL> WinProxy::Pick(const URL& target) const {
  const std::string_view trimmed = core::TrimSpace(server);
  if (!enabled || trimmed.empty() || target.host.empty()) return std::nullopt;
  if (Bypass(target.Hostname())) return std::nullopt;
  if (trimmed.find('=') == std::string_view::npos) return ProxyURL("http", trimmed);
  std::map<std::string, std::string> byScheme;
  for (std::string_view entry : Split(trimmed, ';')) {
    const auto eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view value = core::TrimSpace(entry.substr(eq + 1));
    if (value.empty()) continue;
    byScheme.insert_or_assign(core::AsciiLower(core::TrimSpace(entry.substr(0, eq))),
                              std::string(value));
  }
  for (const std::string& name : {target.scheme, std::string("https"), std::string("http")}) {
    if (auto it = byScheme.find(name); it != byScheme.end()) return ProxyURL("http", it->second);
  }
  if (auto it = byScheme.find("socks"); it != byScheme.end()) {
    return ProxyURL("socks5", it->second);
  }
  return std::nullopt;
}

// Reads the 64-bit view of the current user's Internet Settings; a key that cannot be opened means
// a direct connection. Missing values read as disabled or empty, which also leads to direct.
std::optional<URL> SystemProxy(const platform::Registry& registry, const URL& target) {
  auto key = registry.Open(platform::RegistryRoot::CurrentUser,
                           "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
                           platform::RegistryView::Bits64, platform::RegistryAccess::QueryValues);
  if (!key) return std::nullopt;
  WinProxy settings;
  const auto enable = (*key)->IntegerValue("ProxyEnable");
  settings.enabled = enable && *enable != 0;
  settings.server = (*key)->StringValue("ProxyServer").value_or("");
  settings.override = (*key)->StringValue("ProxyOverride").value_or("");
  return settings.Pick(target);
}

// Upper-case names are read first, and lower-case only when the upper one is unset or empty;
// NO_PROXY follows the same rule.
EnvProxy::EnvProxy(const platform::Environment& env)
    : https_(Parse(env, "HTTPS_PROXY", "https_proxy")),
      http_(Parse(env, "HTTP_PROXY", "http_proxy")) {
  std::string noProxy = env.Get("NO_PROXY").value_or("");
  if (noProxy.empty()) noProxy = env.Get("no_proxy").value_or("");
  ParseNoProxy(noProxy);
}

EnvProxy::Proxy EnvProxy::Parse(const platform::Environment& env, std::string_view upper,
                                std::string_view lower) {
  // variable records which name supplied the value, so error messages can name it.
  Proxy proxy{std::string(upper)};
  std::string value = env.Get(std::string(upper)).value_or("");
  if (value.empty()) {
    proxy.variable = std::string(lower);
    value = env.Get(std::string(lower)).value_or("");
  }
  // An empty value leaves neither url nor err, which For treats as going direct.
  if (value.empty()) return proxy;
  // A value without a scheme ("host:port") means an http proxy.
  auto url = ParseURL(value.find("://") == std::string::npos ? "http://" + value : value);
  // The value itself stays out of the message: it may hold the proxy's password.
  if (!url) {
    proxy.err = Errorf("invalid proxy address in %s: %w", proxy.variable, url.error());
  } else if (url->scheme != "http" && url->scheme != "https" && url->scheme != "socks5" &&
             url->scheme != "socks5h") {
    proxy.err = Errorf("invalid proxy address in %s: unsupported proxy scheme %q", proxy.variable,
                       url->scheme);
  } else if (url->host.empty()) {
    proxy.err = Errorf("invalid proxy address in %s: no host", proxy.variable);
  } else {
    proxy.url = std::move(*url);
  }
  return proxy;
}

// Entry forms: "*" excludes everything and ends parsing; addr/bits is a network; a literal address
// may carry a port; anything else is a domain suffix. A network entry with a bad address,
// non-digit bits or too many bits is dropped.
void EnvProxy::ParseNoProxy(std::string_view list) {
  for (std::string_view raw : Split(list, ',')) {
    const std::string entry = core::AsciiLower(core::TrimSpace(raw));
    if (entry.empty()) continue;
    if (entry == "*") {
      exclusions_ = {Exclusion{Exclusion::Any}};
      return;
    }
    if (const auto slash = entry.find('/'); slash != std::string::npos) {
      const auto ip = ParseIP(std::string_view(entry).substr(0, slash));
      const std::string bitsText = entry.substr(slash + 1);
      const bool digits = !bitsText.empty() && bitsText.size() <= 3 &&
                          std::all_of(bitsText.begin(), bitsText.end(),
                                      [](char c) { return c >= '0' && c <= '9'; });
      if (ip && digits) {
        const int max = IsIPv4(*ip) ? 32 : 128;
        const int bits = std::stoi(bitsText);
        if (bits <= max) {
          Exclusion e{Exclusion::Network};
          e.ip = *ip;
          e.bits = bits + (max == 32 ? 96 : 0);
          exclusions_.push_back(std::move(e));
        }
      }
      continue;
    }
    std::string host = entry;
    std::string port;
    if (auto split = SplitHostPort(entry)) {
      // An entry such as ":80", whose host is empty, is skipped.
      if (split->first.empty()) continue;
      host = split->first;
      port = split->second;
    }
    if (const auto ip = ParseIP(host)) {
      Exclusion e{Exclusion::Address};
      e.ip = *ip;
      e.port = port;
      exclusions_.push_back(std::move(e));
      continue;
    }
    // "*.example.com" becomes ".example.com", which matches only subdomains. Without a leading
    // dot, a dot is prepended and matchHost is set, so the bare host matches too. Example:
    // "example.com" matches example.com and a.example.com, but not badexample.com.
    if (host.starts_with("*.")) host.erase(0, 1);
    Exclusion e{Exclusion::Domain};
    e.matchHost = !host.starts_with('.');
    e.domain = e.matchHost ? "." + host : host;
    e.port = port;
    exclusions_.push_back(std::move(e));
  }
}

// The first matching exclusion wins. Network entries ignore the port; other entries compare with
// the target's port or the scheme's default port.
bool EnvProxy::Excluded(const URL& target) const {
  const std::string host = target.Hostname();
  const std::string port = target.PortOrDefault();
  const auto ip = ParseIP(host);
  for (const Exclusion& e : exclusions_) {
    const bool portOk = e.port.empty() || e.port == port;
    switch (e.kind) {
      case Exclusion::Any:
        return true;
      case Exclusion::Address:
        if (ip && *ip == e.ip && portOk) return true;
        break;
      case Exclusion::Network:
        if (ip && SamePrefix(*ip, e.ip, e.bits)) return true;
        break;
      case Exclusion::Domain:
        if ((host.ends_with(e.domain) || (e.matchHost && host == e.domain.substr(1))) && portOk) {
          return true;
        }
        break;
    }
  }
  return false;
}

// Only http and https targets can use an environment proxy. A stored parse error fails every
// request of that scheme, even one that would be excluded, because the error is checked before the
// exclusions.
core::Result<std::optional<URL>> EnvProxy::For(const URL& target) const {
  const Proxy* proxy = target.scheme == "https"  ? &https_
                       : target.scheme == "http" ? &http_
                                                 : nullptr;
  if (!proxy) return std::nullopt;
  if (proxy->err) return std::unexpected(*proxy->err);
  if (!proxy->url) return std::nullopt;
  if (target.host.empty() || LoopbackHost(target.Hostname()) || Excluded(target)) {
    return std::nullopt;
  }
  return proxy->url;
}

}  // namespace quorvex::netx
