// A minimal HTTP/1.1 server on 127.0.0.1, for the browser sign-in's callback and the page served
// to the user's browser. It answers one request per connection, bounds what a request may send
// and how long it may take, tells the handler when the browser goes away while the handler is
// still deciding what to answer, and can stream an answer (a server-sent event stream) for as
// long as the browser keeps the connection.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/context.h"
#include "core/error.h"

namespace quorvex::platform {

struct HttpRequest {
  std::string method;
  std::string target;  // the request target as sent: path and query
  // The header fields in the order sent, names in lower case, values without surrounding blanks.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // by its Content-Length; empty without one

  // The value of the one field named `name` (lower case); nothing when it is absent or repeated,
  // so that two Host or Origin fields can never be read as either.
  std::optional<std::string_view> Header(std::string_view name) const;
};

// Writes one piece of a streamed answer; false once the peer is gone or took none of it in time.
using StreamWrite = std::function<bool(std::string_view bytes)>;

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When set, the answer is streamed: the head goes out without a length, `stream` writes the
  // body piece by piece and should return once `peerGone` ends, and the connection closes then.
  std::function<void(const StreamWrite& write, const core::Context& peerGone)> stream;
};

struct LoopbackOptions {
  // Time from accepting a connection to the end of its request headers and body (real time, as
  // a socket's own time-outs are).
  core::Duration headerTimeout = std::chrono::seconds(10);
  // Request line and headers together; a longer request is answered 431.
  std::size_t maxHeaderBytes = 64 * 1024;
  // A request body, by its Content-Length; a longer one is answered 413, and a body sent in
  // chunks (no length) 411. The body must arrive within `headerTimeout` too.
  std::size_t maxBodyBytes = 0;
  // Connections served at once. One more, while this many are served, takes the place of the
  // connection that has been sending its request the longest (which is closed unanswered), so
  // that clients slow to send cannot shut a prompt one out; with every connection past its
  // request, it is closed unanswered.
  std::size_t maxConnections = 32;
  // What a request that the server refuses itself gets (malformed, too large, sent in chunks):
  // without one, an answer of its own that says why.
  std::optional<HttpResponse> refusal;
  // How long Close lets requests in progress finish before dropping them (real time).
  core::Duration closeGrace = std::chrono::seconds(1);
};

// Answers one request. `peerGone` ends when the client closes its connection, or when the
// server drops it on Close; the handler may then give up and answer nothing (nullopt).
using LoopbackHandler = std::function<std::optional<HttpResponse>(const HttpRequest& request,
                                                                  const core::Context& peerGone)>;

class LoopbackServer {
 public:
  virtual ~LoopbackServer() = default;  // closes the server
  // The port chosen by the system.
  virtual int Port() const = 0;
  // Stops listening, lets handlers in progress finish within `closeGrace`, then drops every
  // connection left; returns once no connection and no task of the server remains. Harmless to
  // call again.
  virtual void Close() = 0;
};

class Loopback {
 public:
  virtual ~Loopback() = default;
  // Listens on 127.0.0.1 with a port chosen by the system and serves `handler` on background
  // tasks until Close.
  virtual core::Result<std::unique_ptr<LoopbackServer>> Listen(LoopbackOptions options,
                                                               LoopbackHandler handler) = 0;
};

// The operating system's sockets.
Loopback& SystemLoopback();

}  // namespace quorvex::platform
