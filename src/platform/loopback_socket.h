// The little the loopback server needs of a system's sockets, so that its HTTP handling and its
// bounds are written once: a listening socket on 127.0.0.1, waits that a wake-up can end, and
// whole sends with a time limit. Each system implements this in <system>/loopback.cc; the tests'
// raw sockets are these too.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.h"

namespace quorvex::platform::detail {

// A descriptor on Linux, a SOCKET on Windows.
using SocketHandle = std::uintptr_t;
inline constexpr SocketHandle kNoSocket = ~SocketHandle{0};

void CloseSocket(SocketHandle socket);

// An owned socket, closed when destroyed.
class Socket {
 public:
  Socket() = default;
  explicit Socket(SocketHandle handle) : handle_(handle) {}
  Socket(Socket&& other) noexcept : handle_(std::exchange(other.handle_, kNoSocket)) {}
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, kNoSocket);
    }
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { Reset(); }

  explicit operator bool() const { return handle_ != kNoSocket; }
  SocketHandle get() const { return handle_; }
  SocketHandle release() { return std::exchange(handle_, kNoSocket); }
  void Reset() {
    if (handle_ != kNoSocket) CloseSocket(handle_);
    handle_ = kNoSocket;
  }

 private:
  SocketHandle handle_ = kNoSocket;
};

// Raised once, it stays raised and ends every wait that watches it.
class Wake {
 public:
  static core::Result<Wake> Make();
  void Raise();
  bool Raised() const;
  // What a wait watches: readable once raised.
  SocketHandle Handle() const { return socket_.get(); }

 private:
  explicit Wake(Socket socket) : socket_(std::move(socket)) {}
  Socket socket_;
};

struct Listener {
  Socket socket;
  int port = 0;
};

// A socket listening on 127.0.0.1 with a port chosen by the system, never on another address,
// and not to be shared with another program's socket on the same port.
core::Result<Listener> ListenLoopback();

// A connection taken from `listener`; nothing when accepting failed.
Socket Accept(SocketHandle listener);

enum class Ready { kSocket, kWoken, kTimedOut, kFailed };

// Waits until `socket` has bytes, an end or an error to read (or a connection to accept), until
// one of `wakes` is raised, or until `timeout` (none: no limit). A raised wake wins.
Ready WaitReadable(SocketHandle socket, std::initializer_list<const Wake*> wakes,
                   std::optional<std::chrono::milliseconds> timeout);

// What one receive got: a count of bytes, 0 at the peer's end, below 0 on an error.
std::ptrdiff_t Receive(SocketHandle socket, std::span<char> buffer);

// Sends all of `bytes`, giving up on an error or when the peer takes none for `limit`.
bool SendAll(SocketHandle socket, std::string_view bytes, std::chrono::seconds limit);

void ShutdownWrite(SocketHandle socket);
// Ends both directions, which also ends a send or a wait in progress on the socket.
void ShutdownBoth(SocketHandle socket);

// A client connection to the IPv4 address `address` (host byte order) and `port`, as the tests'
// browser.
inline constexpr std::uint32_t kLoopbackAddress = 0x7F000001;  // 127.0.0.1
core::Result<Socket> Connect(std::uint32_t address, int port);
// "a.b.c.d".
std::string AddressText(std::uint32_t address);

}  // namespace quorvex::platform::detail
