// The HTTP clients of the program and the one transport they all send through.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/clock.h"
#include "netx/curl_transport.h"
#include "netx/http.h"
#include "netx/proxy.h"
#include "netx/retry.h"
#include "platform/environment.h"
#include "platform/registry.h"

namespace quorvex::netx {

// The proxy of one request: the environment's, else the user's Windows settings'.
core::Result<std::optional<URL>> ProxyFor(const EnvProxy& env, const platform::Registry& registry,
                                          const URL& target);

struct TransportOptions {
  const platform::Environment* env = &platform::SystemEnvironment();
  const platform::Registry* registry = &platform::SystemRegistry();
  core::Clock* clock = &core::SystemClock();
  core::Duration dialTimeout = 30s;
  core::Duration tlsHandshakeTimeout = 15s;
};

// Proxy selection, retries before sending and the pooled connections, as one transport.
class StandardTransport final : public Transport {
 public:
  explicit StandardTransport(TransportOptions options = {});
  core::Result<Response> RoundTrip(const Request& req) override;

 private:
  EnvProxy env_;
  const platform::Registry& registry_;
  CurlTransport base_;
  RetryTransport retry_;
};

// The one transport of the process, made at first use with the system's environment, registry
// and clock, and never replaced.
Transport& SharedTransport();

// Has SharedTransport return another transport while it lives (for tests).
class ScopedSharedTransport {
 public:
  explicit ScopedSharedTransport(Transport& transport);
  ~ScopedSharedTransport();
  ScopedSharedTransport(const ScopedSharedTransport&) = delete;
  ScopedSharedTransport& operator=(const ScopedSharedTransport&) = delete;

 private:
  Transport* previous_;
};

// Decides whether to follow a redirect to `next`; `via` holds the requests made so far, oldest
// first. ErrUseLastResponse gives the redirect answer back to the caller; any other error fails.
using CheckRedirect =
    std::function<core::Status(const Request& next, const std::vector<Request>& via)>;

// Follows at most `count` redirects.
CheckRedirect MaxRedirects(std::size_t count);
// Follows none: the redirect answer itself is returned.
CheckRedirect NoRedirects();

// A client over a transport: the overall time limit of an exchange (the body's reading
// included) and the redirect policy. Redirects are never followed from https to http, and one
// that changes origin carries neither the Authorization header nor the request body.
class HttpClient {
 public:
  explicit HttpClient(Transport& transport, core::Duration timeout = {},
                      core::Clock& clock = core::SystemClock());

  HttpClient& SetCheckRedirect(CheckRedirect check);

  core::Result<Response> Do(Request req) const;

 private:
  Transport* transport_;
  core::Duration timeout_;
  core::Clock* clock_;
  CheckRedirect checkRedirect_;
};

// A client over SharedTransport with this overall time limit (zero: none), following at most
// ten redirects.
HttpClient Client(core::Duration timeout);

}  // namespace quorvex::netx
