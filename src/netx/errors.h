// What the transport's failures say about the network: whether a request failed before it
// reached the server (so it may be sent again) and whether an error is a network problem at all,
// which the user is told apart from the relay's own refusals.
#pragma once

#include <string>

#include "core/error.h"

namespace quorvex::netx {

// The payload of a failure of the network layer.
struct NetError {
  // "dial" (resolving or connecting failed), "proxyconnect" (reaching or going through the
  // proxy failed), "tls" (the secure channel failed, certificates included), "read", "write".
  std::string op;
  bool timeout = false;
};

// The payload of every failure of an exchange that the HTTP client reports.
struct URLError {
  std::string op;  // the method, as "Get" or "Post"
  std::string url;
};

// The handshake of a secure connection took too long.
extern const core::Error ErrTLSHandshakeTimeout;  // "net: TLS handshake timeout"
// A redirect from a secure address to a plain one, which would expose what the request carries.
extern const core::Error ErrInsecureRedirect;
// Returned by a redirect policy to have the redirect answer itself given back.
extern const core::Error ErrUseLastResponse;

// An error of the network layer with its operation.
core::Error NetFailure(std::string op, std::string text, bool timeout = false);

// Whether the error proves that the request never reached the server.
bool BeforeSend(const core::Error& err);

// Whether the error is a network failure; a cancellation by the caller is not.
bool IsNetwork(const core::Error& err);

template <class T>
bool IsNetwork(const core::Result<T>& result) {
  return !result && IsNetwork(result.error());
}

}  // namespace quorvex::netx
