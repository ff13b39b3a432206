// Web addresses as the transport needs them: parsed strictly enough to refuse what could change
// a request's meaning (control characters, a bad host or port), resolved against a redirect's
// base, and the form escaping of query texts.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace quorvex::netx {

struct URL {
  std::string scheme;    // lower case
  std::string opaque;    // "scheme:opaque" addresses without "//"
  std::string userinfo;  // "user:password", without "@"
  bool hasUserinfo = false;
  std::string host;  // "host", "host:port" or "[v6]:port", as written
  std::string path;  // escaped, as written
  std::string rawQuery;
  bool hasQuery = false;
  std::string fragment;

  // The host without port and brackets, lower case.
  std::string Hostname() const;
  // The port text; empty when none is written.
  std::string Port() const;
  // The port, or the scheme's default one.
  std::string PortOrDefault() const;
  // Scheme, host and port: requests to the same origin may share credentials.
  std::string Origin() const;
  // The path and query as sent in a request line ("/" when empty).
  std::string RequestURI() const;
  std::string String() const;
};

// Parses an absolute or relative address.
core::Result<URL> ParseURL(std::string_view raw);

// The address `ref` names when read relative to `base`.
URL ResolveReference(const URL& base, const URL& ref);

// Splits "host:port" or "[host]:port" as the network layer does.
core::Result<std::pair<std::string, std::string>> SplitHostPort(std::string_view hostport);

// Escapes a text for a form or query: space as "+", reserved characters as %XX.
std::string QueryEscape(std::string_view text);

// name=value pairs in ascending byte order of their names, joined by "&".
std::string EncodeQuery(std::vector<std::pair<std::string, std::string>> values);

}  // namespace quorvex::netx
