// Which proxy a request goes through: the standard proxy environment variables first, else the
// user's Windows Internet settings with their bypass list.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "netx/ip.h"
#include "netx/url.h"
#include "platform/environment.h"
#include "platform/registry.h"

namespace quorvex::netx {

// The proxy environment variables, read once: HTTPS_PROXY, HTTP_PROXY and NO_PROXY, each
// name in upper case taking precedence over its lower-case form.
class EnvProxy {
 public:
  explicit EnvProxy(const platform::Environment& env);

  // The environment's proxy for this address: none when no variable names one or NO_PROXY
  // excludes the host; an error when the variable holds no usable proxy address.
  core::Result<std::optional<URL>> For(const URL& target) const;

 private:
  struct Proxy {
    std::string variable;
    std::optional<URL> url;
    std::optional<core::Error> err;
  };
  struct Exclusion {
    enum Kind { Any, Address, Network, Domain } kind = Any;
    IP ip{};                 // Address: the address; Network: the network
    int bits = 0;            // Network: the prefix length
    std::string domain;      // Domain: ".example.com"
    bool matchHost = false;  // Domain: "example.com" itself matches too
    std::string port;        // empty: any port
  };
  static Proxy Parse(const platform::Environment& env, std::string_view upper,
                     std::string_view lower);
  void ParseNoProxy(std::string_view list);
  bool Excluded(const URL& target) const;

  Proxy https_;
  Proxy http_;
  std::vector<Exclusion> exclusions_;
};

// The Windows proxy settings read for one decision.
struct WinProxy {
  bool enabled = false;
  std::string server;    // "ProxyServer"
  std::string override;  // "ProxyOverride", the bypass list

  // The proxy for a request to `target`, if any.
  std::optional<URL> Pick(const URL& target) const;
  // Whether the host (no port, no brackets) is reached directly.
  bool Bypass(std::string_view host) const;
};

// `scheme` "://" `value` (or `value` when it names its own scheme) as a proxy address; none
// when it does not parse or names no host.
std::optional<URL> ProxyURL(std::string_view scheme, std::string_view value);

// The current user's Windows proxy for a request, read afresh from the registry.
std::optional<URL> SystemProxy(const platform::Registry& registry, const URL& target);

// Matches a whole text against a shell pattern: "*" any run, "?" one character, "[...]" a
// class ("^" negates, "a-z" a range), "\" quotes the next character. A malformed pattern
// matches nothing.
bool MatchPattern(std::string_view pattern, std::string_view text);

}  // namespace quorvex::netx
