/*
 * Defines the transport's sentinel errors and sorts its failures. NetFailure attaches a NetError
 * payload that names the operation. BeforeSend reports whether a failure proves the request was
 * never sent. IsNetwork reports whether a failure counts as a network problem.
 */
#include "netx/errors.h"

#include "core/context.h"

namespace quorvex::netx {

const core::Error ErrTLSHandshakeTimeout("net: TLS handshake timeout");
const core::Error ErrInsecureRedirect("net: refusing to follow a redirect from https to http");
const core::Error ErrUseLastResponse("net: use last response");

core::Error NetFailure(std::string op, std::string text, bool timeout) {
  return core::Error::WithPayload(std::move(text), NetError{std::move(op), timeout});
}

bool BeforeSend(const core::Error& err) {
  // Cancellation and deadline are checked first, so they answer false even when they wrap a dial
  // or proxy failure.
  if (err.Is(core::ErrCanceled) || err.Is(core::ErrDeadlineExceeded)) return false;
  if (const auto* net = err.As<NetError>();
      net && (net->op == "dial" || net->op == "proxyconnect")) {
    return true;
  }
  // The handshake timeout is matched by its text, so any error whose message carries that phrase
  // counts, wrapped or not.
  return err.Text().find("TLS handshake timeout") != std::string::npos;
}

bool IsNetwork(const core::Error& err) {
  if (err.Is(core::ErrCanceled)) return false;
  if (err.As<URLError>() || err.As<NetError>() || err.Is(core::ErrDeadlineExceeded)) return true;
  return BeforeSend(err);
}

}  // namespace quorvex::netx
