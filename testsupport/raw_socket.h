// Plain TCP on 127.0.0.1 for tests that must shape the connection itself: a peer that accepts
// and says nothing, a server that keeps a request's head as it arrived, a connection dropped
// without an answer. Each system implements this in raw_socket_<system>.cc.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace quorvex::testsupport {

// A connected socket, closed when destroyed.
class TcpConnection {
 public:
  TcpConnection() = default;
  explicit TcpConnection(std::uintptr_t handle) : handle_(handle) {}
  TcpConnection(TcpConnection&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}
  TcpConnection& operator=(TcpConnection&&) = delete;
  ~TcpConnection();

  explicit operator bool() const { return handle_ != kNone; }
  // The bytes read into `buf`; 0 at the end of the stream or on an error.
  std::size_t Read(std::span<char> buf);
  // False when not all of `data` could be sent.
  bool WriteAll(std::string_view data);

  static constexpr std::uintptr_t kNone = ~std::uintptr_t{0};

 private:
  std::uintptr_t handle_ = kNone;
};

// A socket listening on 127.0.0.1 with a port chosen by the system. The system completes
// connections to it whether or not the test accepts them.
class TcpListener {
 public:
  TcpListener();  // throws std::runtime_error when it cannot listen
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  int Port() const { return port_; }
  // Waits for the next connection.
  TcpConnection Accept();

 private:
  std::uintptr_t handle_ = TcpConnection::kNone;
  int port_ = 0;
};

// Shuts both directions of the process's own TCP connection between these ports, as a server
// that drops it unanswered would; false when the process holds no such connection.
bool ShutConnection(int localPort, int remotePort);

}  // namespace quorvex::testsupport
