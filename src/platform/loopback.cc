#include "platform/loopback.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <list>
#include <mutex>
#include <string_view>
#include <thread>

#include "core/format.h"
#include "core/strings.h"
#include "platform/loopback_socket.h"

namespace quorvex::platform {
namespace {

using detail::Ready;
using detail::Socket;
using detail::SocketHandle;
using detail::Wake;

// A peer that takes none of an answer for this long is dropped.
constexpr std::chrono::seconds kSendLimit{5};

std::string_view ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 411:
      return "Length Required";
    case 413:
      return "Content Too Large";
    case 431:
      return "Request Header Fields Too Large";
    default:
      return "";
  }
}

// The head of an answer; a streamed one has no length, its end being the connection's.
std::string Head(const HttpResponse& response) {
  std::string out =
      core::Sprintf("HTTP/1.1 %d %s\r\n", response.status, ReasonPhrase(response.status));
  for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
  if (!response.stream) out += core::Sprintf("Content-Length: %d\r\n", response.body.size());
  out += "Connection: close\r\n\r\n";
  return out;
}

// The end of the header block (after its empty line), accepting bare line feeds as browsers'
// tolerant servers do; npos while it has not arrived.
std::size_t HeaderEnd(std::string_view data) {
  for (std::size_t i = data.find('\n'); i != std::string_view::npos; i = data.find('\n', i + 1)) {
    if (data.substr(i + 1, 1) == "\n") return i + 2;
    if (data.substr(i + 1, 2) == "\r\n") return i + 3;
  }
  return std::string_view::npos;
}

// "METHOD SP target SP HTTP/x.y"; nothing when the line is not of that form.
std::optional<HttpRequest> ParseRequestLine(std::string_view head) {
  std::string_view line = head.substr(0, head.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  const auto sp1 = line.find(' ');
  const auto sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp1 == 0 || sp2 == sp1 + 1 || sp2 == sp1) {
    return std::nullopt;
  }
  if (!line.substr(sp2 + 1).starts_with("HTTP/1.")) return std::nullopt;
  HttpRequest request{std::string(line.substr(0, sp1)),
                      std::string(line.substr(sp1 + 1, sp2 - sp1 - 1))};
  if (request.target.find(' ') != std::string::npos) return std::nullopt;
  return request;
}

// The header fields after the request line; false for a line that is no "name: value" field (a
// folded continuation line included, which HTTP/1.1 no longer allows).
bool ParseHeaders(std::string_view head, HttpRequest& request) {
  head.remove_prefix(std::min(head.size(), head.find('\n') + 1));
  while (!head.empty()) {
    std::string_view line = head.substr(0, head.find('\n'));
    head.remove_prefix(std::min(head.size(), line.size() + 1));
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) break;
    const auto colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos || line.front() == ' ' ||
        line.front() == '\t' || line.substr(0, colon).find_first_of(" \t") != line.npos) {
      return false;
    }
    request.headers.emplace_back(core::AsciiLower(line.substr(0, colon)),
                                 std::string(core::TrimSpace(line.substr(colon + 1))));
  }
  return true;
}

// The body's length by Content-Length: 0 without one, nothing when it is not a plain count.
std::optional<std::size_t> BodyLength(const HttpRequest& request) {
  const auto count = std::ranges::count_if(
      request.headers, [](const auto& field) { return field.first == "content-length"; });
  if (count == 0) return 0;
  const auto value = request.Header("content-length");
  if (!value || value->empty() || value->size() > 12) return std::nullopt;
  std::size_t n = 0;
  for (char c : *value) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n;
}

void Send(SocketHandle socket, const HttpResponse& response) {
  // A peer gone gets nothing.
  (void)detail::SendAll(socket, Head(response) + response.body, kSendLimit);
}

HttpResponse PlainText(int status, std::string text) {
  return {status, {{"Content-Type", "text/plain; charset=utf-8"}}, std::move(text)};
}

class SystemLoopbackServer final : public LoopbackServer {
 public:
  SystemLoopbackServer(detail::Listener listener, Wake stopping, Wake dropping,
                       LoopbackOptions options, LoopbackHandler handler)
      : listener_(std::move(listener)),
        stopping_(std::move(stopping)),
        dropping_(std::move(dropping)),
        options_(options),
        handler_(std::move(handler)) {
    acceptThread_ = std::thread([this] { AcceptLoop(); });
  }

  ~SystemLoopbackServer() override { Close(); }

  int Port() const override { return listener_.port; }

  void Close() override {
    std::call_once(closeOnce_, [this] { CloseNow(); });
  }

 private:
  struct Connection {
    Socket socket;
    std::thread thread;
    bool reading = true;   // its request has not all come yet
    bool evicted = false;  // closed to make room for a newer connection
    bool done = false;
  };
  using Connections = std::list<Connection>;

  void AcceptLoop() {
    while (true) {
      const Ready ready = detail::WaitReadable(listener_.socket.get(), {&stopping_}, std::nullopt);
      if (ready == Ready::kWoken || ready == Ready::kFailed) return;
      ReapFinished();
      if (Socket socket = detail::Accept(listener_.socket.get())) Admit(std::move(socket));
    }
  }

  void Admit(Socket socket) {
    std::lock_guard lock(mu_);
    const auto served = std::ranges::count_if(
        connections_, [](const Connection& c) { return !c.done && !c.evicted; });
    if (static_cast<std::size_t>(served) >= options_.maxConnections && !EvictSlowest()) {
      return;  // closed unanswered
    }
    auto it = connections_.insert(connections_.end(), Connection{std::move(socket), {}});
    it->thread = std::thread([this, it] { Serve(it); });
  }

  // Closes the connection that has been sending its request the longest (the oldest, since
  // connections are kept in the order they came); false when every one is past its request.
  // A browser sends its request at once, so the slowest is a client that dawdles. With mu_.
  bool EvictSlowest() {
    const auto slowest = std::ranges::find_if(
        connections_, [](const Connection& c) { return c.reading && !c.done && !c.evicted; });
    if (slowest == connections_.end()) return false;
    slowest->evicted = true;
    detail::ShutdownBoth(slowest->socket.get());  // ends its wait for more of the request
    return true;
  }

  void ReapFinished() {
    Connections finished;
    {
      std::lock_guard lock(mu_);
      for (auto it = connections_.begin(); it != connections_.end();) {
        auto next = std::next(it);
        if (it->done) finished.splice(finished.end(), connections_, it);
        it = next;
      }
    }
    for (auto& c : finished) c.thread.join();
  }

  void Serve(Connections::iterator self) {
    const SocketHandle socket = self->socket.get();
    std::optional<HttpRequest> request = ReadRequest(socket);
    {
      std::lock_guard lock(mu_);
      if (self->evicted) request.reset();  // made room for another while its request came
      self->reading = false;
    }
    if (request) Answer(socket, *request);
    detail::ShutdownWrite(socket);
    std::lock_guard lock(mu_);
    self->socket.Reset();
    self->done = true;
    changed_.notify_all();
  }

  // The request, or nothing when the connection was closed, timed out, was dropped or was
  // answered here because the request was malformed or too large.
  std::optional<HttpRequest> ReadRequest(SocketHandle socket) {
    const auto deadline = std::chrono::steady_clock::now() + options_.headerTimeout;
    std::string data;
    std::optional<HttpRequest> request;
    std::size_t bodyStart = 0, bodyLength = 0;
    while (true) {
      if (request && data.size() - bodyStart >= bodyLength) {
        request->body = data.substr(bodyStart, bodyLength);
        return request;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      if (detail::WaitReadable(socket, {&stopping_}, left) != Ready::kSocket) return std::nullopt;
      std::array<char, 4096> buffer;
      const std::ptrdiff_t n = detail::Receive(socket, buffer);
      if (n <= 0) return std::nullopt;
      data.append(buffer.data(), static_cast<std::size_t>(n));
      if (request) continue;
      const std::size_t end = HeaderEnd(data);
      if (std::min(end, data.size()) > options_.maxHeaderBytes) {
        Refuse(socket, 431, "header too large");
        return std::nullopt;
      }
      if (end == std::string::npos) continue;
      const std::string_view head = std::string_view(data).substr(0, end);
      request = ParseRequestLine(head);
      if (!request || !ParseHeaders(head, *request)) {
        Refuse(socket, 400, "bad request");
        return std::nullopt;
      }
      if (request->Header("transfer-encoding")) {
        Refuse(socket, 411, "length required");
        return std::nullopt;
      }
      const auto length = BodyLength(*request);
      if (!length) {
        Refuse(socket, 400, "bad request");
        return std::nullopt;
      }
      if (*length > options_.maxBodyBytes) {
        Refuse(socket, 413, "body too large");
        return std::nullopt;
      }
      bodyStart = end;
      bodyLength = *length;
    }
  }

  void Refuse(SocketHandle socket, int status, std::string text) {
    Send(socket, options_.refusal ? *options_.refusal : PlainText(status, std::move(text)));
  }

  // Runs the handler and sends its answer while watching the connection, so the handler and a
  // stream learn when the client goes.
  void Answer(SocketHandle socket, const HttpRequest& request) {
    auto [peerGone, markGone] = core::Context::WithCancel(core::Context::Background());
    auto answered = Wake::Make();
    if (!answered) return;
    std::thread watcher([this, socket, &answered, markGone = markGone] {
      if (WatchPeer(socket, *answered)) markGone();
    });
    auto response = handler_(request, peerGone);
    if (response && !peerGone.Done()) {
      if (!response->stream) {
        Send(socket, *response);
      } else if (detail::SendAll(socket, Head(*response), kSendLimit)) {
        response->stream(
            [socket](std::string_view bytes) { return detail::SendAll(socket, bytes, kSendLimit); },
            peerGone);
      }
    }
    answered->Raise();
    watcher.join();
  }

  // True when the client closed or reset the connection, or Close dropped it; false once
  // `answered` is raised.
  bool WatchPeer(SocketHandle socket, const Wake& answered) {
    while (true) {
      switch (detail::WaitReadable(socket, {&answered, &dropping_}, std::nullopt)) {
        case Ready::kWoken:
          return !answered.Raised();
        case Ready::kSocket:
          break;
        case Ready::kTimedOut:
        case Ready::kFailed:
          return true;
      }
      // Bytes after the one request this server answers are read and dropped.
      std::array<char, 4096> buffer;
      if (detail::Receive(socket, buffer) <= 0) return true;
    }
  }

  void CloseNow() {
    stopping_.Raise();
    acceptThread_.join();
    listener_.socket.Reset();
    std::unique_lock lock(mu_);
    changed_.wait_for(lock, options_.closeGrace, [this] { return AllDone(); });
    dropping_.Raise();
    for (auto& c : connections_) {
      if (!c.done) detail::ShutdownBoth(c.socket.get());
    }
    Connections all;
    all.swap(connections_);
    lock.unlock();
    for (auto& c : all) c.thread.join();
  }

  bool AllDone() const {
    return std::ranges::all_of(connections_, [](const Connection& c) { return c.done; });
  }

  detail::Listener listener_;
  // Raised first on Close: no more connections, and requests still arriving are dropped.
  Wake stopping_;
  // Raised once Close's grace is over: handlers still deciding learn that their peer is gone.
  Wake dropping_;
  const LoopbackOptions options_;
  const LoopbackHandler handler_;
  std::thread acceptThread_;
  std::once_flag closeOnce_;
  std::mutex mu_;
  std::condition_variable changed_;
  Connections connections_;
};

class SystemLoopbackImpl final : public Loopback {
 public:
  core::Result<std::unique_ptr<LoopbackServer>> Listen(LoopbackOptions options,
                                                       LoopbackHandler handler) override {
    auto listener = detail::ListenLoopback();
    if (!listener) return std::unexpected(listener.error());
    auto stopping = Wake::Make();
    if (!stopping) return std::unexpected(stopping.error());
    auto dropping = Wake::Make();
    if (!dropping) return std::unexpected(dropping.error());
    return std::make_unique<SystemLoopbackServer>(std::move(*listener), std::move(*stopping),
                                                  std::move(*dropping), options,
                                                  std::move(handler));
  }
};

}  // namespace

std::string detail::AddressText(std::uint32_t address) {
  return core::Sprintf("%d.%d.%d.%d", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                       address & 0xFF);
}

std::optional<std::string_view> HttpRequest::Header(std::string_view name) const {
  std::optional<std::string_view> found;
  for (const auto& [field, value] : headers) {
    if (field != name) continue;
    if (found) return std::nullopt;
    found = value;
  }
  return found;
}

bool detail::Wake::Raised() const {
  return WaitReadable(Handle(), {}, std::chrono::milliseconds(0)) == Ready::kSocket;
}

Loopback& SystemLoopback() {
  static SystemLoopbackImpl loopback;
  return loopback;
}

}  // namespace quorvex::platform
