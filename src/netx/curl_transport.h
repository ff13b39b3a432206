// The base transport: libcurl driven by one I/O thread over one multi handle, which pools
// connections for every request of the process. Redirects are left to the client above it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "netx/http.h"
#include "netx/url.h"

namespace quorvex::netx {

using namespace std::chrono_literals;

struct CurlOptions {
  // The proxy of one request; nothing to go direct. An error fails the request.
  std::function<core::Result<std::optional<URL>>(const URL&)> proxy;
  core::Duration dialTimeout = 30s;
  core::Duration tlsHandshakeTimeout = 15s;
  // How long an unused pooled connection is kept.
  core::Duration idleTimeout = 90s;
  // The certificate authorities (PEM) a server's certificate must lead to, in place of the
  // system's; empty for the system's own, as the program always has it.
  std::string roots;
};

class CurlTransport final : public Transport {
 public:
  explicit CurlTransport(CurlOptions options);
  ~CurlTransport() override;
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  core::Result<Response> RoundTrip(const Request& req) override;

  // The I/O thread and its multi handle.
  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace quorvex::netx
