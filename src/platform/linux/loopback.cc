/*
 * Linux socket functions behind the loopback socket layer: a listener with a kernel-chosen port,
 * accept, connect, a poll-based wait that Wake objects can interrupt, receive with EINTR retry,
 * and a full send bounded by a send timeout. Handles are file descriptors cast to and from
 * SocketHandle. Setup failures come back as core::Error carrying the strerror text.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/format.h"
#include "platform/loopback_socket.h"

namespace quorvex::platform::detail {
namespace {

int Fd(SocketHandle socket) { return static_cast<int>(socket); }

core::Error ListenError() {
  return core::Errorf("listen tcp 127.0.0.1:0: %s", std::strerror(errno));
}

sockaddr_in Address(std::uint32_t address, int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Address and port arrive in host order and are converted to network order here; the port is
  // cast to 16 bits, so a value above 65535 wraps.
  addr.sin_addr.s_addr = htonl(address);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  return addr;
}

}  // namespace

void CloseSocket(SocketHandle socket) { ::close(Fd(socket)); }

// An eventfd, readable from its first raise on since nobody reads it.
core::Result<Wake> Wake::Make() {
  // Nonblocking, so a Raise that would overflow the counter fails instead of blocking; that
  // write's result is ignored.
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return std::unexpected(core::Errorf("eventfd: %s", std::strerror(errno)));
  return Wake(Socket(static_cast<SocketHandle>(fd)));
}

void Wake::Raise() {
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(Fd(socket_.get()), &one, sizeof one);
}

core::Result<Listener> ListenLoopback() {
  Socket socket(static_cast<SocketHandle>(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)));
  if (!socket) return std::unexpected(ListenError());
  // Port 0 lets the kernel choose a free port; getsockname below reads it back into addr, so the
  // Listener carries the real port.
  sockaddr_in addr = Address(kLoopbackAddress, 0);
  if (::bind(Fd(socket.get()), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(Fd(socket.get()), 16) != 0) {
    return std::unexpected(ListenError());
  }
  socklen_t len = sizeof addr;
  if (::getsockname(Fd(socket.get()), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return std::unexpected(ListenError());
  }
  return Listener{std::move(socket), ntohs(addr.sin_port)};
}

Socket Accept(SocketHandle listener) {
  return Socket(static_cast<SocketHandle>(::accept4(Fd(listener), nullptr, nullptr, SOCK_CLOEXEC)));
}

Ready WaitReadable(SocketHandle socket, std::initializer_list<const Wake*> wakes,
                   std::optional<std::chrono::milliseconds> timeout) {
  std::vector<pollfd> fds;
  for (const Wake* wake : wakes) fds.push_back({Fd(wake->Handle()), POLLIN, 0});
  // The socket goes last, after every wake; the scan below treats each entry before the last as a
  // wake.
  fds.push_back({Fd(socket), POLLIN | POLLRDHUP, 0});
  const auto deadline =
      std::chrono::steady_clock::now() + timeout.value_or(std::chrono::milliseconds(0));
  while (true) {
    // -1 makes poll block without limit when no timeout was given.
    int wait = -1;
    if (timeout) {
      // Recomputed on each pass, so a poll restarted after EINTR does not wait the full timeout
      // again; ceil rounds 0.4 ms left up to 1 ms, and a negative remainder becomes 0.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      wait = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
    }
    const int ready = ::poll(fds.data(), fds.size(), wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Ready::kFailed;
    if (ready == 0) return Ready::kTimedOut;
    // Wakes win: if a wake and the socket are both ready, kWoken is returned. The eventfd is never
    // read, so once raised every later wait reports kWoken at once.
    for (std::size_t i = 0; i + 1 < fds.size(); ++i) {
      if (fds[i].revents != 0) return Ready::kWoken;
    }
    return Ready::kSocket;
  }
}

std::ptrdiff_t Receive(SocketHandle socket, std::span<char> buffer) {
  ssize_t n;
  do {
    n = ::recv(Fd(socket), buffer.data(), buffer.size(), 0);
  } while (n < 0 && errno == EINTR);
  // recv's result: bytes read, 0 when the peer closed in order, or -1 with errno set.
  return n;
}

bool SendAll(SocketHandle socket, std::string_view bytes, std::chrono::seconds limit) {
  // SO_SNDTIMEO bounds each blocking send, not the whole loop, and its failure is ignored; a send
  // that times out returns -1, making this return false.
  const timeval time{static_cast<time_t>(limit.count()), 0};
  ::setsockopt(Fd(socket), SOL_SOCKET, SO_SNDTIMEO, &time, sizeof time);
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a closed peer report EPIPE instead of raising SIGPIPE.
    const ssize_t n = ::send(Fd(socket), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // Zero also counts as failure, so the loop cannot spin without progress.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void ShutdownWrite(SocketHandle socket) { ::shutdown(Fd(socket), SHUT_WR); }

void ShutdownBoth(SocketHandle socket) { ::shutdown(Fd(socket), SHUT_RDWR); }

core::Result<Socket> Connect(std::uint32_t address, int port) {
  Socket socket(static_cast<SocketHandle>(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)));
  if (!socket) return std::unexpected(core::Errorf("socket: %s", std::strerror(errno)));
  const sockaddr_in addr = Address(address, port);
  if (::connect(Fd(socket.get()), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return std::unexpected(
        core::Errorf("connect %s:%d: %s", AddressText(address), port, std::strerror(errno)));
  }
  return socket;
}

}  // namespace quorvex::platform::detail
