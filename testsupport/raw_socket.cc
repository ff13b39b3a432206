/*
 * Wraps the loopback socket calls of platform::detail, each object owning one raw handle and
 * closing it when destroyed.
 */
#include "raw_socket.h"

#include <chrono>
#include <stdexcept>

#include "platform/loopback_socket.h"

namespace quorvex::testsupport {

namespace detail = platform::detail;

TcpConnection::~TcpConnection() {
  if (handle_ != kNone) detail::CloseSocket(handle_);
}

std::size_t TcpConnection::Read(std::span<char> buf) {
  const std::ptrdiff_t n = detail::Receive(handle_, buf);
  // Negative results from Receive map to 0, so an error reads as end of stream.
  return n > 0 ? std::size_t(n) : 0;
}

bool TcpConnection::WriteAll(std::string_view data) {
  return detail::SendAll(handle_, data, std::chrono::minutes(3));
}

TcpListener::TcpListener() {
  auto listener = detail::ListenLoopback();
  if (!listener) throw std::runtime_error("raw socket: " + listener.error().Text());
  // release hands the handle over so only this object closes it.
  handle_ = listener->socket.release();
  port_ = listener->port;
}

TcpListener::~TcpListener() { detail::CloseSocket(handle_); }

TcpConnection TcpListener::Accept() {
  detail::Socket conn = detail::Accept(handle_);
  // A failed accept gives an empty connection, false under operator bool.
  return conn ? TcpConnection(conn.release()) : TcpConnection();
}

}  // namespace quorvex::testsupport
