#include <winsock2.h>
#include <ws2tcpip.h>

#include "raw_socket.h"

namespace quorvex::testsupport {
namespace {

SOCKET Sock(std::uintptr_t handle) { return static_cast<SOCKET>(handle); }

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

// Windows lists no process's sockets, but a socket is a kernel handle, and handle values are
// small multiples of 4: the connection is found among them by its two ports. A process that
// holds a connection has started Winsock.
bool ShutConnection(int localPort, int remotePort) {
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
