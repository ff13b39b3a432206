/*
 * Sends requests through a given or shared transport and follows redirects itself. Do checks the
 * method, headers and URL before anything is sent and sets one time limit over the whole exchange.
 * It then loops over RoundTrip, asking FollowUp for the next request and the CheckRedirect policy
 * whether to take it. Failures are wrapped to name the method and address. The time limit is
 * released when the exchange fails or when the returned body is destroyed. SharedTransport hands
 * out one process-wide StandardTransport unless a ScopedSharedTransport has put another in its
 * place.
 */
#include "netx/client.h"

#include <atomic>

#include "core/format.h"
#include "core/strings.h"
#include "netx/errors.h"

namespace quorvex::netx {
namespace {

// Only ScopedSharedTransport sets and restores this. It is atomic so that SharedTransport can read
// it from any thread.
std::atomic<Transport*> overrideTransport{nullptr};

// The operation's name as failures show it: "Get", "Post".
std::string OpName(const std::string& method) {
  if (method.empty()) return method;
  return method.substr(0, 1) + core::AsciiLower(std::string_view(method).substr(1));
}

// Every failure of an exchange names its method and address; a request refused before it
// went anywhere is not a network failure and carries no exchange payload.
core::Error ExchangeError(const Request& req, const core::Error& err) {
  std::string text = core::Sprintf("%s %q: %s", OpName(req.method), req.url, err.Text());
  // A local refusal keeps ErrInvalidRequest in its chain but gets no URLError payload, unlike
  // every other failure.
  if (err.Is(ErrInvalidRequest)) return core::Error::Wrap(std::move(text), {err});
  return core::Error::WithPayload(std::move(text), URLError{OpName(req.method), req.url}, {err});
}

// The answer's body, which also releases the exchange's time limit once it is gone.
class LimitedBody final : public Body {
 public:
  LimitedBody(std::unique_ptr<Body> inner, core::CancelFunc release)
      : inner_(std::move(inner)), release_(std::move(release)) {}
  // The inner body goes first and the time limit is released after it, so the limit covers all
  // reading of the body.
  ~LimitedBody() override {
    inner_.reset();
    release_();
  }
  core::Result<std::size_t> Read(std::span<char> buf) override { return inner_->Read(buf); }
  std::optional<std::uint64_t> Size() const override { return inner_->Size(); }

 private:
  std::unique_ptr<Body> inner_;
  core::CancelFunc release_;
};

// Reads a little of a redirect's body, so its connection can serve the next request.
void Discard(Response& resp) {
  if (!resp.body) return;
  (void)ReadBody(*resp.body, 4096);
  resp.body.reset();
}

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The request that follows a redirect answer; none when the answer is to be returned as it is.
core::Result<std::optional<Request>> FollowUp(const Request& cur, const Response& resp) {
  if (!IsRedirect(resp.status)) return std::nullopt;
  const std::string location = resp.headers.Get("Location");
  if (location.empty()) return std::nullopt;
  auto base = ParseURL(cur.url);
  auto ref = ParseURL(location);
  if (!base || !ref) {
    return std::unexpected(core::Errorf("failed to parse Location header %q", location));
  }
  const URL target = ResolveReference(*base, *ref);
  if (base->scheme == "https" && target.scheme != "https") {
    return std::unexpected(ErrInsecureRedirect);
  }
  const bool sameOrigin = base->Origin() == target.Origin();

  Request next;
  next.ctx = cur.ctx;
  next.url = target.String();
  next.headers = cur.headers;
  const bool keepsMethod = resp.status == 307 || resp.status == 308;
  if (keepsMethod) {
    next.method = cur.method;
    if (cur.body) {
      // The body goes only where it was meant to go, and only if it can be made again.
      if (!cur.getBody || !sameOrigin) return std::nullopt;
      auto body = cur.getBody();
      if (!body) return std::unexpected(body.error());
      next.body = std::move(*body);
      next.getBody = cur.getBody;
    }
  } else {
    // 301, 302 and 303 turn anything but HEAD into a GET with no body, so the content headers are
    // dropped as well.
    next.method = cur.method == "HEAD" ? "HEAD" : "GET";
    next.headers.Del("Content-Type");
    next.headers.Del("Content-Length");
  }
  if (!sameOrigin) {
    for (const char* name : {"Authorization", "Cookie", "Cookie2", "WWW-Authenticate"}) {
      next.headers.Del(name);
    }
  }
  return next;
}

}  // namespace

core::Result<std::optional<URL>> ProxyFor(const EnvProxy& env, const platform::Registry& registry,
                                          const URL& target) {
  auto fromEnv = env.For(target);
  // An environment error, or a proxy the environment names, is returned as it is. Only an empty
  // answer falls through to the registry.
  if (!fromEnv || *fromEnv) return fromEnv;
  return SystemProxy(registry, target);
}

StandardTransport::StandardTransport(TransportOptions options)
    : env_(*options.env),
      registry_(*options.registry),
      base_(CurlOptions{
          .proxy = [this](const URL& target) { return ProxyFor(env_, registry_, target); },
          .dialTimeout = options.dialTimeout,
          .tlsHandshakeTimeout = options.tlsHandshakeTimeout,
      }),
      retry_(base_, *options.clock) {}

core::Result<Response> StandardTransport::RoundTrip(const Request& req) {
  return retry_.RoundTrip(req);
}

Transport& SharedTransport() {
  if (Transport* t = overrideTransport.load()) return *t;
  // Made once and kept to the end of the process: requests may still run while it exits.
  static auto* shared = new StandardTransport();
  return *shared;
}

ScopedSharedTransport::ScopedSharedTransport(Transport& transport)
    : previous_(overrideTransport.exchange(&transport)) {}

ScopedSharedTransport::~ScopedSharedTransport() { overrideTransport.store(previous_); }

CheckRedirect MaxRedirects(std::size_t count) {
  return [count](const Request&, const std::vector<Request>& via) -> core::Status {
    // via holds every request sent so far. With count 10, the eleventh redirect fails after 11
    // requests went out.
    if (via.size() > count) {
      return std::unexpected(core::Errorf("stopped after %d redirects", count));
    }
    return core::Ok();
  };
}

CheckRedirect NoRedirects() {
  return [](const Request&, const std::vector<Request>&) -> core::Status {
    // ErrUseLastResponse makes Do return the redirect answer itself, with its body.
    return std::unexpected(ErrUseLastResponse);
  };
}

HttpClient::HttpClient(Transport& transport, core::Duration timeout, core::Clock& clock)
    : transport_(&transport), timeout_(timeout), clock_(&clock), checkRedirect_(MaxRedirects(10)) {}

HttpClient& HttpClient::SetCheckRedirect(CheckRedirect check) {
  checkRedirect_ = std::move(check);
  return *this;
}

core::Result<Response> HttpClient::Do(Request req) const {
  if (auto ok = CheckMethod(req.method); !ok)
    return std::unexpected(ExchangeError(req, ok.error()));
  if (auto ok = CheckHeaders(req.headers); !ok) {
    return std::unexpected(ExchangeError(req, ok.error()));
  }
  if (auto url = ParseURL(req.url); !url) {
    return std::unexpected(
        ExchangeError(req, core::Errorf("%w: %w", ErrInvalidRequest, url.error())));
  }
  core::CancelFunc release;
  if (timeout_ > core::Duration::zero()) {
    auto [ctx, cancel] = core::Context::WithTimeout(req.ctx, *clock_, timeout_);
    req.ctx = ctx;
    release = cancel;
  }
  std::vector<Request> via;
  for (;;) {
    auto result = transport_->RoundTrip(req);
    if (!result) {
      // The request named here is the last one sent, so a failure after redirects names the last
      // address tried.
      release();
      return std::unexpected(ExchangeError(req, result.error()));
    }
    Response resp = std::move(*result);
    auto next = FollowUp(req, resp);
    if (next && *next) {
      via.push_back(req);
      // The request just answered is added before the policy runs, so via.size() counts the
      // requests already sent.
      if (auto ok = checkRedirect_(**next, via); !ok) {
        if (ok.error().Is(ErrUseLastResponse))
          next = std::optional<Request>();
        else
          next = std::unexpected(ok.error());
      }
    }
    // FollowUp failed (a bad Location, https to http) or the policy refused. The redirect answer's
    // body is discarded, and the error names the request just sent.
    if (!next) {
      Discard(resp);
      release();
      return std::unexpected(ExchangeError(via.empty() ? req : via.back(), next.error()));
    }
    // No further request follows: the answer goes back with release tied to its body, so the time
    // limit lasts until the body is destroyed.
    if (!*next) {
      resp.body = std::make_unique<LimitedBody>(std::move(resp.body), release);
      return resp;
    }
    // A followed redirect's body is drained before the next round trip. The same time limit keeps
    // running across every hop, because req.ctx carries it.
    Discard(resp);
    req = std::move(**next);
  }
}

HttpClient Client(core::Duration timeout) { return HttpClient(SharedTransport(), timeout); }

}  // namespace quorvex::netx
