#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "raw_socket.h"

namespace quorvex::testsupport {
namespace {

int Fd(std::uintptr_t handle) { return static_cast<int>(handle); }

int PortOf(const sockaddr_storage& addr) {
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
  if (addr.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
  }
  return -1;
}

bool Connects(int fd, int localPort, int remotePort) {
  sockaddr_storage local{}, peer{};
  socklen_t localLen = sizeof local, peerLen = sizeof peer;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) != 0) return false;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0) return false;
  return PortOf(local) == localPort && PortOf(peer) == remotePort;
}

}  // namespace

TcpConnection::~TcpConnection() {
  if (handle_ != kNone) close(Fd(handle_));
}

std::size_t TcpConnection::Read(std::span<char> buf) {
  const ssize_t n = read(Fd(handle_), buf.data(), buf.size());
  return n > 0 ? std::size_t(n) : 0;
}

bool TcpConnection::WriteAll(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(Fd(handle_), data.data(), data.size());
    if (n <= 0) return false;
    data.remove_prefix(std::size_t(n));
  }
  return true;
}

TcpListener::TcpListener() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("raw socket: cannot make a socket");
  handle_ = std::uintptr_t(fd);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("raw socket: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(addr.sin_port);
}

TcpListener::~TcpListener() { close(Fd(handle_)); }

TcpConnection TcpListener::Accept() {
  const int conn = accept(Fd(handle_), nullptr, nullptr);
  return conn < 0 ? TcpConnection() : TcpConnection(std::uintptr_t(conn));
}

// The connection is found among the process's open descriptors by its two ports.
bool ShutConnection(int localPort, int remotePort) {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return false;
  bool found = false;
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0') continue;
    if (Connects(int(fd), localPort, remotePort)) {
      shutdown(int(fd), SHUT_RDWR);
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

}  // namespace quorvex::testsupport
