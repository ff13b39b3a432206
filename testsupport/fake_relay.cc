/*
 * Runs a cpp-httplib server on a loopback port in its own thread, and every GET, POST, PUT, PATCH
 * and DELETE goes to State::Serve. Serve records the request, looks up a route by exact method and
 * path, and writes the handler's Reply. It may first wait out a delay that the destructor cuts
 * short, or it may drop the connection instead. Handle and HandleAPI add routes, the latter under
 * the API prefix, and Requests and RequestsTo read the record. Ok, Fail and Envelope build JSON in
 * one envelope shape, and ChatStream builds an event stream.
 */
#include "fake_relay.h"

#include <httplib.h>

#include <condition_variable>
#include <stdexcept>
#include <thread>

#include "raw_socket.h"

namespace quorvex::testsupport {
namespace {

constexpr std::string_view kAPIPrefix = "/api/v1/quor/toolkit";

// Case-insensitive over ASCII, because HTTP header names are; for example, "content-type" matches
// "Content-Type".
bool EqualFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// The server's handler lambdas hold a raw pointer to this state, which stays valid because the
// destructor joins the server thread before state_ goes away.
struct FakeRelay::State {
  httplib::Server server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mu;
  std::condition_variable stopping;
  bool stopped = false;
  std::map<std::pair<std::string, std::string>, Handler> routes;
  std::vector<Request> received;

  void Serve(const httplib::Request& in, httplib::Response& out) {
    Request req;
    req.method = in.method;
    req.target = in.target;
    // Splits at the first '?': "/a?b=1" gives the path "/a" and the query "b=1", and a target with
    // no '?' leaves the query empty.
    const auto q = in.target.find('?');
    req.path = in.target.substr(0, q);
    if (q != std::string::npos) req.query = in.target.substr(q + 1);
    for (const auto& [name, value] : in.headers) req.headers.emplace_back(name, value);
    req.body = in.body;
    req.remotePort = in.remote_port;

    Handler handler;
    {
      std::lock_guard lock(mu);
      // Recorded before the route lookup, so requests with no route also show up in Requests().
      received.push_back(req);
      // The handler is copied out so that it runs without holding mu; a handler that calls Handle
      // or Requests would otherwise lock the same non-recursive mutex twice.
      if (auto it = routes.find({req.method, req.path}); it != routes.end()) handler = it->second;
    }
    // With no route, the reply is a 404 with reason "not_found" and code 404 in the envelope.
    const Reply reply = handler ? handler(req) : Fail(404, "not_found", "no such route", 404);
    if (reply.delay.count() > 0) {
      std::unique_lock lock(mu);
      // The wait is on the condition variable, so the destructor's setting of stopped ends a long
      // delay early instead of leaving server.stop to wait on it.
      stopping.wait_for(lock, reply.delay, [&] { return stopped; });
    }
    if (reply.drop) {
      // The server library does not hand out a request's socket.
      ShutConnection(port, in.remote_port);
      return;
    }
    out.status = reply.status;
    for (const auto& [name, value] : reply.headers) out.set_header(name, value);
    out.set_content(reply.body, reply.contentType);
  }
};

std::string FakeRelay::Request::Header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (EqualFold(n, name)) return v;
  }
  return {};
}

bool FakeRelay::Request::HasHeader(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (EqualFold(n, name)) return true;
  }
  return false;
}

FakeRelay::FakeRelay() : state_(std::make_shared<State>()) {
  auto* state = state_.get();
  auto serve = [state](const httplib::Request& in, httplib::Response& out) {
    state->Serve(in, out);
  };
  state->server.Get(".*", serve);
  state->server.Post(".*", serve);
  state->server.Put(".*", serve);
  state->server.Patch(".*", serve);
  state->server.Delete(".*", serve);
  // One connection serves any number of requests, as a real server's would.
  state->server.set_keep_alive_max_count(1'000'000);
  state->server.set_tcp_nodelay(true);
  // Each kept-alive connection holds a worker while it waits for its next request, so a client
  // with many pooled connections would starve new ones with the default (one per core).
  state->server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  // Binding happens before the thread starts, so Port() is known once the constructor returns; a
  // failed bind throws, and no thread is started.
  state->port = state->server.bind_to_any_port("127.0.0.1");
  if (state->port <= 0) throw std::runtime_error("fake relay: cannot listen on 127.0.0.1");
  state->thread = std::thread([state] { state->server.listen_after_bind(); });
  while (!state->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeRelay::~FakeRelay() {
  {
    std::lock_guard lock(state_->mu);
    // Set under mu before server.stop, so that any reply still in its delay wakes and finishes.
    state_->stopped = true;
    state_->stopping.notify_all();
  }
  state_->server.stop();
  state_->thread.join();
}

std::string FakeRelay::Origin() const { return "http://127.0.0.1:" + std::to_string(Port()); }

int FakeRelay::Port() const { return state_->port; }

void FakeRelay::Handle(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(state_->mu);
  // Registering the same method and path again replaces the earlier handler.
  state_->routes.insert_or_assign({method, path}, std::move(handler));
}

void FakeRelay::HandleAPI(const std::string& method, const std::string& path, Handler handler) {
  Handle(method, std::string(kAPIPrefix) + path, std::move(handler));
}

void FakeRelay::HandleAPI(const std::string& method, const std::string& path, Reply reply) {
  // The reply is captured by value, so each request gets its own copy.
  HandleAPI(method, path, [reply](const Request&) { return reply; });
}

std::vector<FakeRelay::Request> FakeRelay::Requests() const {
  std::lock_guard lock(state_->mu);
  return state_->received;
}

// The path is given without the API prefix and is compared without the query, so only routes under
// the prefix match.
std::vector<FakeRelay::Request> FakeRelay::RequestsTo(const std::string& method,
                                                      const std::string& path) const {
  std::vector<Request> out;
  // Requests() returns a copy, which is why its elements can be moved out of.
  for (Request& r : Requests()) {
    if (r.method == method && r.path == std::string(kAPIPrefix) + path) out.push_back(std::move(r));
  }
  return out;
}

std::string FakeRelay::Envelope(int code, std::string_view message, std::string_view reason,
                                std::string_view dataJSON) {
  // Escapes only '"' and '\\', so a"b becomes "a\"b"; dataJSON goes in as is and must already be
  // JSON.
  auto quote = [](std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out + "\"";
  };
  return "{\"code\":" + std::to_string(code) + ",\"message\":" + quote(message) +
         ",\"reason\":" + quote(reason) + ",\"data\":" + std::string(dataJSON) + "}";
}

FakeRelay::Reply FakeRelay::Ok(std::string dataJSON) {
  return Reply{.body = Envelope(0, "ok", "", dataJSON)};
}

FakeRelay::Reply FakeRelay::Fail(int status, std::string reason, std::string message, int code) {
  // Envelope takes the message before the reason, the reverse of this function's parameters, and
  // the data is null.
  return Reply{.status = status, .body = Envelope(code, message, reason, "null")};
}

// Sends two chunks, the first carrying the text as the assistant's content and the second an empty
// delta with finish_reason "stop", followed by the [DONE] marker; model and text go in unescaped.
FakeRelay::Reply FakeRelay::ChatStream(std::string_view model, std::string_view text) {
  const std::string chunk = R"({"id":"c1","object":"chat.completion.chunk","created":0,"model":")" +
                            std::string(model) + R"(","choices":[{"index":0,"delta":)";
  return Reply{.body = "data: " + chunk + R"({"role":"assistant","content":")" + std::string(text) +
                       R"("},"finish_reason":null}]})" + "\n\ndata: " + chunk +
                       R"({},"finish_reason":"stop"}]})" + "\n\ndata: [DONE]\n\n",
               .contentType = "text/event-stream"};
}

// Returns the first pair whose raw name equals `name`, with '+' turned into a space and %XX into
// one byte: in "a=1&state=x%2By+z", "state" gives "x+y z". Pairs with no '=' are skipped, and a
// missing name returns the same empty string as an empty value.
std::string FakeRelay::QueryValue(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const auto eq = pair.find('=');
    if (eq == std::string_view::npos || pair.substr(0, eq) != name) continue;
    std::string value;
    for (std::size_t i = eq + 1; i < pair.size(); ++i) {
      if (pair[i] == '+') {
        value += ' ';
      } else if (pair[i] == '%' && i + 2 < pair.size()) {
        value += static_cast<char>(std::stoi(std::string(pair.substr(i + 1, 2)), nullptr, 16));
        i += 2;
      } else {
        value += pair[i];
      }
    }
    return value;
  }
  return {};
}

}  // namespace quorvex::testsupport
