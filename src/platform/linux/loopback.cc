#include "platform/loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <string_view>
#include <thread>

#include "core/format.h"

namespace quorvex::platform {
namespace {

core::Error SystemError(std::string_view what) {
  return core::Errorf("%s: %s", what, std::strerror(errno));
}

// An eventfd that wakes a poll once raised, and stays readable.
class Signal {
 public:
  Signal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Signal() {
    if (fd_ >= 0) close(fd_);
  }
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

  bool Valid() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  void Raise() {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(fd_, &one, sizeof one);
  }

 private:
  int fd_;
};

std::string_view ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 431:
      return "Request Header Fields Too Large";
    default:
      return "";
  }
}

std::string Serialize(const HttpResponse& response) {
  std::string out =
      core::Sprintf("HTTP/1.1 %d %s\r\n", response.status, ReasonPhrase(response.status));
  for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
  out += core::Sprintf("Content-Length: %d\r\nConnection: close\r\n\r\n", response.body.size());
  out += response.body;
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

class PosixLoopbackServer final : public LoopbackServer {
 public:
  PosixLoopbackServer(int listenFd, int port, int wakeRead, int wakeWrite, LoopbackOptions options,
                      LoopbackHandler handler)
      : listenFd_(listenFd),
        port_(port),
        wakeRead_(wakeRead),
        wakeWrite_(wakeWrite),
        options_(options),
        handler_(std::move(handler)) {
    acceptThread_ = std::thread([this] { AcceptLoop(); });
  }

  ~PosixLoopbackServer() override { Close(); }

  int Port() const override { return port_; }

  void Close() override {
    std::call_once(closeOnce_, [this] { CloseNow(); });
  }

 private:
  struct Connection {
    int fd;
    std::thread thread;
    bool done = false;
  };
  using Connections = std::list<Connection>;

  void AcceptLoop() {
    while (true) {
      pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      ReapFinished();
      const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      Admit(fd);
    }
  }

  void Admit(int fd) {
    std::lock_guard lock(mu_);
    if (connections_.size() >= options_.maxConnections) {
      close(fd);
      return;
    }
    auto it = connections_.insert(connections_.end(), Connection{fd, {}});
    it->thread = std::thread([this, it] { Serve(it); });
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
    const int fd = self->fd;
    if (auto request = ReadRequest(fd)) {
      if (auto response = Answer(fd, *request)) Send(fd, *response);
    }
    shutdown(fd, SHUT_WR);
    std::lock_guard lock(mu_);
    close(fd);
    self->fd = -1;
    self->done = true;
    changed_.notify_all();
  }

  // The request, or nothing when the connection was closed, timed out, was dropped or was
  // answered here because the request was malformed or too large.
  std::optional<HttpRequest> ReadRequest(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + options_.headerTimeout;
    std::string data;
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd fds[2] = {{fd, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
      const int ready = poll(fds, 2, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0 || fds[1].revents != 0) return std::nullopt;
      char buffer[4096];
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return std::nullopt;
      data.append(buffer, static_cast<std::size_t>(n));
      const std::size_t end = HeaderEnd(data);
      if (std::min(end, data.size()) > options_.maxHeaderBytes) {
        Send(fd, {431, {{"Content-Type", "text/plain; charset=utf-8"}}, "header too large"});
        return std::nullopt;
      }
      if (end == std::string::npos) continue;
      auto request = ParseRequestLine(std::string_view(data).substr(0, end));
      if (!request) Send(fd, {400, {{"Content-Type", "text/plain; charset=utf-8"}}, "bad request"});
      return request;
    }
  }

  // Runs the handler while watching the connection, so the handler learns when the client goes.
  std::optional<HttpResponse> Answer(int fd, const HttpRequest& request) {
    auto [peerGone, markGone] = core::Context::WithCancel(core::Context::Background());
    Signal stop;
    if (!stop.Valid()) return std::nullopt;
    std::thread watcher([fd, &stop, markGone = markGone] {
      if (WatchPeer(fd, stop.Fd())) markGone();
    });
    auto response = handler_(request, peerGone);
    stop.Raise();
    watcher.join();
    if (peerGone.Done()) return std::nullopt;
    return response;
  }

  // True when the client closed or reset the connection; false once `stopFd` is raised.
  static bool WatchPeer(int fd, int stopFd) {
    while (true) {
      pollfd fds[2] = {{fd, POLLIN | POLLRDHUP, 0}, {stopFd, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return true;
      }
      if (fds[1].revents != 0) return false;
      if (fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) return true;
      // Bytes after the one request this server answers are read and dropped.
      char buffer[4096];
      if (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) == 0) return true;
    }
  }

  static void Send(int fd, const HttpResponse& response) {
    const timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    const std::string bytes = Serialize(response);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }

  void CloseNow() {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = write(wakeWrite_, &byte, 1);
    acceptThread_.join();
    close(listenFd_);
    std::unique_lock lock(mu_);
    changed_.wait_for(lock, options_.closeGrace, [this] { return AllDone(); });
    for (auto& c : connections_) {
      if (!c.done) shutdown(c.fd, SHUT_RDWR);
    }
    Connections all;
    all.swap(connections_);
    lock.unlock();
    for (auto& c : all) c.thread.join();
    close(wakeRead_);
    close(wakeWrite_);
  }

  bool AllDone() const {
    for (const auto& c : connections_) {
      if (!c.done) return false;
    }
    return true;
  }

  const int listenFd_;
  const int port_;
  const int wakeRead_;
  const int wakeWrite_;
  const LoopbackOptions options_;
  const LoopbackHandler handler_;
  std::thread acceptThread_;
  std::once_flag closeOnce_;
  std::mutex mu_;
  std::condition_variable changed_;
  Connections connections_;
};

class PosixLoopback final : public Loopback {
 public:
  core::Result<std::unique_ptr<LoopbackServer>> Listen(LoopbackOptions options,
                                                       LoopbackHandler handler) override {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(SystemError("listen tcp 127.0.0.1:0"));
    auto port = BindLoopback(fd);
    if (!port) {
      close(fd);
      return std::unexpected(port.error());
    }
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
      auto err = SystemError("listen tcp 127.0.0.1:0");
      close(fd);
      return std::unexpected(err);
    }
    return std::make_unique<PosixLoopbackServer>(fd, *port, wake[0], wake[1], options,
                                                 std::move(handler));
  }

 private:
  static core::Result<int> BindLoopback(int fd) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
      return std::unexpected(SystemError("listen tcp 127.0.0.1:0"));
    }
    socklen_t len = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return std::unexpected(SystemError("listen tcp 127.0.0.1:0"));
    }
    return ntohs(addr.sin_port);
  }
};

}  // namespace

Loopback& SystemLoopback() {
  static PosixLoopback loopback;
  return loopback;
}

}  // namespace quorvex::platform
