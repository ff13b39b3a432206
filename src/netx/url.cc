/*
 * Parses web addresses into their parts, checks the host and port, writes them back as text,
 * resolves a reference against a base address, and escapes query texts. ParseURL takes the text
 * apart in a fixed order (fragment, scheme, query, then authority) and gives the authority to
 * CheckHost. ResolveReference combines two parsed URLs and passes each path it builds through
 * RemoveDotSegments. The URL accessors keep `host` as written and split it again on each call.
 * EncodeQuery builds on QueryEscape.
 */
#include "netx/url.h"

#include <algorithm>

#include "core/format.h"
#include "core/strings.h"

namespace quorvex::netx {
namespace {

using core::Errorf;

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Bytes below 0x20 and DEL count as control characters; the lambda takes unsigned char so UTF-8
// bytes from 0x80 up never match.
bool HasControl(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

// The scheme before the first ":", when the text starts with one; empty otherwise.
std::string_view SchemeOf(std::string_view raw) {
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (IsAlpha(c)) continue;
    if (IsDigit(c) || c == '+' || c == '-' || c == '.') {
      if (i == 0) return {};
      continue;
    }
    if (c == ':' && i > 0) return raw.substr(0, i);
    return {};
  }
  return {};
}

// An empty port passes all_of, so "host:" is accepted with an empty port.
bool ValidPort(std::string_view port) { return std::all_of(port.begin(), port.end(), IsDigit); }

// Characters a host may hold besides letters and digits; anything from 0x80 is part of an
// internationalised name.
bool HostChar(unsigned char c) {
  // Bytes from 0x80 up are accepted without being decoded, and '%' is allowed for escapes. ':',
  // '/', '@' and brackets are not allowed, so the bracketed branch of CheckHost admits ':' itself.
  if (c >= 0x80 || IsAlpha(static_cast<char>(c)) || IsDigit(static_cast<char>(c))) return true;
  return std::string_view("-_.~!$&'()*+,;=%").find(static_cast<char>(c)) != std::string_view::npos;
}

core::Status CheckHost(std::string_view host) {
  std::string_view name = host;
  std::string_view port;
  // In a bracketed host the address runs to the first ']', and what follows must be empty or ':'
  // and a port; "[::1]x" is refused.
  if (host.starts_with('[')) {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return std::unexpected(Errorf("missing ']' in host"));
    const std::string_view after = host.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::unexpected(Errorf("invalid port %q after host", after));
      port = after.substr(1);
    }
    // For "[::1]:80", close is 4, so the name is substr(1, 3), which is "::1".
    name = host.substr(1, close - 1);
    for (char c : name) {
      if (!HostChar(static_cast<unsigned char>(c)) && c != ':') {
        return std::unexpected(Errorf("invalid character %q in host name", std::string(1, c)));
      }
    }
  } else {
    // Without brackets the last colon starts the port. In "a:b:80" the name "a:b" then fails on
    // its ':', and in "host:80a" the port "80a" fails ValidPort.
    if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
      port = host.substr(colon + 1);
      name = host.substr(0, colon);
    }
    for (char c : name) {
      if (!HostChar(static_cast<unsigned char>(c))) {
        return std::unexpected(Errorf("invalid character %q in host name", std::string(1, c)));
      }
    }
  }
  if (!ValidPort(port)) {
    return std::unexpected(Errorf("invalid port %q after host", ":" + std::string(port)));
  }
  return core::Ok();
}

// RFC 3986 section 5.2.4.
std::string RemoveDotSegments(std::string_view path) {
  // The segments are views into `path`, and they are used only inside this function.
  std::vector<std::string_view> out;
  std::size_t start = 0;
  const bool absolute = path.starts_with('/');
  if (absolute) start = 1;
  bool trailingSlash = false;
  // The loop runs while start <= size, so the text after the last slash is still a segment even
  // when it is empty: "a/" yields "a" and "".
  while (start <= path.size()) {
    const auto end = std::min(path.find('/', start), path.size());
    const std::string_view seg = path.substr(start, end - start);
    trailingSlash = false;
    // ".." drops the last kept segment but never goes above the root. Trace of "/a/b/..": "a" and
    // "b" are kept, ".." pops "b" and sets the flag, so the result is "/a" plus '/', which is
    // "/a/".
    if (seg == "..") {
      if (!out.empty()) out.pop_back();
      trailingSlash = true;
    } else if (seg == ".") {
      trailingSlash = true;
    } else {
      out.push_back(seg);
    }
    start = end + 1;
  }
  std::string result = absolute ? "/" : "";
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i > 0) result += '/';
    result += out[i];
  }
  // A path ending in '/' leaves an empty last segment, so the joined text already ends with '/'
  // and no second one is added.
  if (trailingSlash && !result.ends_with('/')) result += '/';
  return result;
}

}  // namespace

// A bracketed host gives the text between the brackets (everything after '[' when there is no
// ']'); any other host is cut at its last colon. "API.Example.com:8443" gives "api.example.com".
std::string URL::Hostname() const {
  std::string_view h = host;
  if (h.starts_with('[')) {
    const auto close = h.find(']');
    return core::AsciiLower(
        h.substr(1, close == std::string_view::npos ? h.size() - 1 : close - 1));
  }
  if (const auto colon = h.rfind(':'); colon != std::string_view::npos) h = h.substr(0, colon);
  return core::AsciiLower(h);
}

std::string URL::Port() const {
  std::string_view h = host;
  // With brackets, only the text after ']' can hold a port: "[::1]:9" gives "9", and "[::1]" gives
  // an empty port.
  if (h.starts_with('[')) {
    const auto close = h.find(']');
    if (close == std::string_view::npos) return {};
    h = h.substr(close + 1);
  }
  const auto colon = h.rfind(':');
  return colon == std::string_view::npos ? std::string() : std::string(h.substr(colon + 1));
}

std::string URL::PortOrDefault() const {
  std::string port = Port();
  if (!port.empty()) return port;
  if (scheme == "https") return "443";
  if (scheme == "http") return "80";
  // A scheme other than http or https gives an empty default.
  return {};
}

std::string URL::Origin() const {
  const std::string name = Hostname();
  const bool v6 = name.find(':') != std::string::npos;
  return scheme + "://" + (v6 ? "[" + name + "]" : name) + ":" + PortOrDefault();
}

std::string URL::RequestURI() const {
  std::string uri = path.empty() ? "/" : path;
  if (hasQuery) uri += "?" + rawQuery;
  return uri;
}

std::string URL::String() const {
  std::string out;
  if (!scheme.empty()) out += scheme + ":";
  // An opaque part takes the place of both the authority and the path.
  if (!opaque.empty()) {
    out += opaque;
  } else {
    // "//" is written whenever there is a scheme, a host or userinfo, and a relative path after a
    // host gets a '/' in between.
    if (!scheme.empty() || !host.empty() || hasUserinfo) {
      out += "//";
      if (hasUserinfo) out += userinfo + "@";
      out += host;
    }
    if (!path.empty() && !path.starts_with('/') && !host.empty()) out += '/';
    out += path;
  }
  if (hasQuery) out += "?" + rawQuery;
  // An empty fragment is dropped along with its '#'.
  if (!fragment.empty()) out += "#" + fragment;
  return out;
}

core::Result<URL> ParseURL(std::string_view raw) {
  // The control check covers the whole text before anything is split, so CR or LF anywhere, even
  // in the fragment, refuses it.
  if (HasControl(raw)) return std::unexpected(Errorf("invalid control character in URL"));
  URL u;
  // The fragment is cut at the first '#', and the query later at the first '?', so neither
  // character ever reaches the host check.
  if (const auto hash = raw.find('#'); hash != std::string_view::npos) {
    u.fragment = std::string(raw.substr(hash + 1));
    raw = raw.substr(0, hash);
  }
  // A leading colon, as in "://x", means the scheme is empty.
  if (raw.starts_with(':')) return std::unexpected(Errorf("missing protocol scheme"));
  std::string_view rest = raw;
  if (const std::string_view scheme = SchemeOf(raw); !scheme.empty()) {
    u.scheme = core::AsciiLower(scheme);
    rest = raw.substr(scheme.size() + 1);
  }
  if (const auto q = rest.find('?'); q != std::string_view::npos) {
    u.rawQuery = std::string(rest.substr(q + 1));
    u.hasQuery = true;
    rest = rest.substr(0, q);
  }
  // A scheme not followed by '/' makes the rest opaque: "localhost:8080" gives scheme "localhost",
  // opaque "8080" and no host.
  if (!rest.starts_with('/') && !u.scheme.empty()) {
    u.opaque = std::string(rest);
    return u;
  }
  if (u.scheme.empty()) {
    const auto colon = rest.find(':');
    if (colon != std::string_view::npos && colon < rest.find('/')) {
      return std::unexpected(Errorf("first path segment in URL cannot contain colon"));
    }
  }
  // The authority ends at the first '/' after "//". The last '@' splits off the userinfo, so an
  // '@' inside the userinfo stays there. Only the host part is checked, not the userinfo.
  if (rest.starts_with("//")) {
    rest = rest.substr(2);
    const auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
      u.userinfo = std::string(authority.substr(0, at));
      u.hasUserinfo = true;
      authority = authority.substr(at + 1);
    }
    if (auto ok = CheckHost(authority); !ok) return std::unexpected(ok.error());
    u.host = std::string(authority);
  }
  // The path is kept escaped as written; dot segments are removed only when resolving.
  u.path = std::string(rest);
  return u;
}

// The fragment always comes from `ref`, because `out` starts as a copy of it. A scheme in `ref`
// keeps all of ref's parts. An authority in `ref` takes only the base's scheme. An empty path
// takes the base's path, and its query too unless `ref` has one. Any other path is absolute or is
// merged with the base's directory.
URL ResolveReference(const URL& base, const URL& ref) {
  URL out = ref;
  if (!ref.scheme.empty()) {
    out.path = RemoveDotSegments(ref.path);
    return out;
  }
  out.scheme = base.scheme;
  if (!ref.host.empty() || ref.hasUserinfo) {
    out.path = RemoveDotSegments(ref.path);
    return out;
  }
  out.host = base.host;
  out.userinfo = base.userinfo;
  out.hasUserinfo = base.hasUserinfo;
  if (ref.path.empty()) {
    out.path = base.path;
    if (!ref.hasQuery) {
      out.rawQuery = base.rawQuery;
      out.hasQuery = base.hasQuery;
    }
    return out;
  }
  if (ref.path.starts_with('/')) {
    out.path = RemoveDotSegments(ref.path);
    return out;
  }
  const auto slash = base.path.rfind('/');
  // A base path with no '/' merges from "/". Trace: "/dir/page" with "../up" gives "/dir/" +
  // "../up", which becomes "/up".
  const std::string dir = slash == std::string::npos ? "/" : base.path.substr(0, slash + 1);
  out.path = RemoveDotSegments(dir + ref.path);
  return out;
}

core::Result<std::pair<std::string, std::string>> SplitHostPort(std::string_view hostport) {
  // The last colon splits off the port, which is not checked and may be empty. "[::1]:80" gives
  // "::1" and "80", while "a:b:80" is refused for too many colons.
  const auto colon = hostport.rfind(':');
  if (colon == std::string_view::npos) {
    return std::unexpected(Errorf("address %s: missing port in address", hostport));
  }
  std::string_view host = hostport.substr(0, colon);
  const std::string_view port = hostport.substr(colon + 1);
  if (host.starts_with('[')) {
    if (!host.ends_with(']')) {
      return std::unexpected(Errorf("address %s: missing ']' in address", hostport));
    }
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return std::unexpected(Errorf("address %s: too many colons in address", hostport));
  }
  // Brackets left over after stripping one pair, as in "[a]b]:1", are refused.
  if (host.find_first_of("[]") != std::string_view::npos) {
    return std::unexpected(Errorf("address %s: unexpected bracket in address", hostport));
  }
  return std::pair{std::string(host), std::string(port)};
}

std::string QueryEscape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Only letters, digits and "-_.~" pass unchanged. Every other byte gets its own %XX, so a
  // character of two UTF-8 bytes becomes two escapes.
  for (unsigned char c : text) {
    if (IsAlpha(static_cast<char>(c)) || IsDigit(static_cast<char>(c)) || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      // The high nibble is written first, then the low one, both in upper-case hex.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string EncodeQuery(std::vector<std::pair<std::string, std::string>> values) {
  // The sort compares names only and is stable, so pairs with the same name keep their given
  // order. The vector is taken by value, so the caller's copy stays unsorted.
  std::stable_sort(values.begin(), values.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [name, value] : values) {
    if (!out.empty()) out += '&';
    out += QueryEscape(name) + "=" + QueryEscape(value);
  }
  return out;
}

}  // namespace quorvex::netx
