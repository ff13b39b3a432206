#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>
#include <stdexcept>

#include "raw_socket.h"

namespace quorvex::testsupport {
namespace {

SOCKET Sock(std::uintptr_t handle) { return static_cast<SOCKET>(handle); }

void StartWinsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
      throw std::runtime_error("raw socket: cannot start Winsock");
    }
  });
}

int PortOf(const sockaddr_storage& addr) {
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
  if (addr.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
  }
  return -1;
}

bool Connects(SOCKET s, int localPort, int remotePort) {
  sockaddr_storage local{}, peer{};
  int localLen = sizeof local, peerLen = sizeof peer;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&local), &localLen) != 0) return false;
  if (getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0) return false;
  return PortOf(local) == localPort && PortOf(peer) == remotePort;
}

}  // namespace

TcpConnection::~TcpConnection() {
  if (handle_ != kNone) closesocket(Sock(handle_));
}

std::size_t TcpConnection::Read(std::span<char> buf) {
  const int n = recv(Sock(handle_), buf.data(), int(buf.size()), 0);
  return n > 0 ? std::size_t(n) : 0;
}

bool TcpConnection::WriteAll(std::string_view data) {
  while (!data.empty()) {
    const int n = send(Sock(handle_), data.data(), int(data.size()), 0);
    if (n <= 0) return false;
    data.remove_prefix(std::size_t(n));
  }
  return true;
}

TcpListener::TcpListener() {
  StartWinsock();
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) throw std::runtime_error("raw socket: cannot make a socket");
  handle_ = std::uintptr_t(s);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof addr;
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, 8) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("raw socket: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(addr.sin_port);
}

TcpListener::~TcpListener() { closesocket(Sock(handle_)); }

TcpConnection TcpListener::Accept() {
  const SOCKET conn = accept(Sock(handle_), nullptr, nullptr);
  return conn == INVALID_SOCKET ? TcpConnection() : TcpConnection(std::uintptr_t(conn));
}

// Windows lists no process's sockets, but a socket is a kernel handle, and handle values are
// small multiples of 4: the connection is found among them by its two ports.
bool ShutConnection(int localPort, int remotePort) {
  StartWinsock();
  constexpr std::uintptr_t kHandlesSearched = 1 << 16;
  for (std::uintptr_t handle = 4; handle < 4 * kHandlesSearched; handle += 4) {
    if (Connects(Sock(handle), localPort, remotePort)) {
      shutdown(Sock(handle), SD_BOTH);
      return true;
    }
  }
  return false;
}

}  // namespace quorvex::testsupport
