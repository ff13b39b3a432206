/*
 * Finds the process's own TCP connection by walking its descriptors in /proc/self/fd and comparing
 * each socket's local and peer ports.
 */
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "raw_socket.h"

namespace quorvex::testsupport {
namespace {

int PortOf(const sockaddr_storage& addr) {
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
  if (addr.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
  }
  // Other address families give -1, which matches no port.
  return -1;
}

bool Connects(int fd, int localPort, int remotePort) {
  sockaddr_storage local{}, peer{};
  socklen_t localLen = sizeof local, peerLen = sizeof peer;
  // Descriptors that are not connected sockets fail one of these calls and are skipped.
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) != 0) return false;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0) return false;
  return PortOf(local) == localPort && PortOf(peer) == remotePort;
}

}  // namespace

// The connection is found among the process's open descriptors by its two ports.
bool ShutConnection(int localPort, int remotePort) {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return false;
  bool found = false;
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    // Entries such as "." and ".." that are not whole numbers are skipped.
    if (end == entry->d_name || *end != '\0') continue;
    if (Connects(int(fd), localPort, remotePort)) {
      // shutdown ends the connection for both sides while the descriptor stays open for the code
      // that owns it.
      shutdown(int(fd), SHUT_RDWR);
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

}  // namespace quorvex::testsupport
