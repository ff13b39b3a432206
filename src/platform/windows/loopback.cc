// Winsock 2 under the loopback server. Waits are WSAPoll calls; a wake-up is a UDP socket on
// 127.0.0.1 connected to itself, which one datagram leaves readable for good.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "core/format.h"
#include "platform/loopback_socket.h"
#include "platform/windows/text.h"

namespace quorvex::platform::detail {
namespace {

SOCKET Native(SocketHandle socket) { return static_cast<SOCKET>(socket); }

// Winsock errors are read with WSAGetLastError, not GetLastError, before being turned into message
// text.
core::Error SocketError(std::string_view what) {
  return core::Errorf("%s: %s", what, windows::SystemMessage(::WSAGetLastError()));
}

// Winsock is started once for the process and left running until it ends.
core::Status StartWinsock() {
  // The static initializer runs once even with many threads calling, so a failed start is
  // remembered and every later call reports the same code.
  static const int started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0) {
    return std::unexpected(core::Errorf("start Winsock: %s", windows::SystemMessage(started)));
  }
  return core::Ok();
}

// A socket no child process inherits.
Socket NewSocket(int type, int protocol) {
  // WSA_FLAG_NO_HANDLE_INHERIT keeps the socket out of any child that CreateProcessW starts with
  // handle inheritance on.
  return Socket(static_cast<SocketHandle>(
      ::WSASocketW(AF_INET, type, protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT)));
}

sockaddr_in Address(std::uint32_t address, int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(address);
  // Address and port are given in host order and turned into network order here.
  addr.sin_port = htons(static_cast<u_short>(port));
  return addr;
}

// Binds `socket` to 127.0.0.1 with a port of the system's choosing and returns that port.
core::Result<int> BindLoopback(SOCKET socket, std::string_view what) {
  // Port 0 lets the system pick a free port; getsockname then reads back which one it chose.
  sockaddr_in addr = Address(kLoopbackAddress, 0);
  if (::bind(socket, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return std::unexpected(SocketError(what));
  }
  int len = sizeof addr;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return std::unexpected(SocketError(what));
  }
  return ntohs(addr.sin_port);
}

}  // namespace

void CloseSocket(SocketHandle socket) { ::closesocket(Native(socket)); }

core::Result<Wake> Wake::Make() {
  constexpr std::string_view kWhat = "make a wake-up socket";
  if (auto started = StartWinsock(); !started) return std::unexpected(started.error());
  Socket socket = NewSocket(SOCK_DGRAM, IPPROTO_UDP);
  if (!socket) return std::unexpected(SocketError(kWhat));
  auto port = BindLoopback(Native(socket.get()), kWhat);
  if (!port) return std::unexpected(port.error());
  // Connecting the UDP socket to its own address and port makes each send land in its own receive
  // queue.
  const sockaddr_in self = Address(kLoopbackAddress, *port);
  if (::connect(Native(socket.get()), reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0) {
    return std::unexpected(SocketError(kWhat));
  }
  return Wake(std::move(socket));
}

// Any number of raises only add datagrams, and since none is read the socket stays readable; the
// send result is not checked.
void Wake::Raise() {
  const char byte = 1;
  ::send(Native(socket_.get()), &byte, 1, 0);
}

core::Result<Listener> ListenLoopback() {
  constexpr std::string_view kWhat = "listen tcp 127.0.0.1:0";
  if (auto started = StartWinsock(); !started) return std::unexpected(started.error());
  Socket socket = NewSocket(SOCK_STREAM, IPPROTO_TCP);
  if (!socket) return std::unexpected(SocketError(kWhat));
  // No other socket may take this port beside ours, whatever its own options say.
  const BOOL exclusive = TRUE;
  if (::setsockopt(Native(socket.get()), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                   reinterpret_cast<const char*>(&exclusive), sizeof exclusive) != 0) {
    return std::unexpected(SocketError(kWhat));
  }
  auto port = BindLoopback(Native(socket.get()), kWhat);
  if (!port) return std::unexpected(port.error());
  // The listener keeps a backlog of up to 16 pending connections.
  if (::listen(Native(socket.get()), 16) != 0) return std::unexpected(SocketError(kWhat));
  return Listener{std::move(socket), *port};
}

Socket Accept(SocketHandle listener) {
  Socket socket(static_cast<SocketHandle>(::accept(Native(listener), nullptr, nullptr)));
  // An accepted socket takes the listener's options, but its handle is made non-inheritable
  // here too rather than trusting every provider to carry that one over.
  if (socket) {
    ::SetHandleInformation(reinterpret_cast<HANDLE>(Native(socket.get())), HANDLE_FLAG_INHERIT, 0);
  }
  return socket;
}

// Every wake is polled before the socket, so the socket's entry is always the last one in the
// array.
Ready WaitReadable(SocketHandle socket, std::initializer_list<const Wake*> wakes,
                   std::optional<std::chrono::milliseconds> timeout) {
  std::vector<WSAPOLLFD> fds;
  for (const Wake* wake : wakes) fds.push_back({Native(wake->Handle()), POLLRDNORM, 0});
  fds.push_back({Native(socket), POLLRDNORM, 0});
  int wait = -1;
  if (timeout) {
    // A negative timeout polls without waiting and a very long one is capped at INT_MAX
    // milliseconds; no timeout leaves -1, which waits forever.
    wait = static_cast<int>(std::clamp<std::int64_t>(timeout->count(), 0, INT_MAX));
  }
  const int ready = ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), wait);
  if (ready == SOCKET_ERROR) return Ready::kFailed;
  if (ready == 0) return Ready::kTimedOut;
  // Any event on a wake, including an error, wins over the socket, so a call where both are ready
  // reports kWoken.
  for (std::size_t i = 0; i + 1 < fds.size(); ++i) {
    if (fds[i].revents != 0) return Ready::kWoken;
  }
  return Ready::kSocket;
}

// Returns the byte count, 0 when the peer has closed its end, or -1 on error; the length is capped
// at INT_MAX because recv takes an int.
std::ptrdiff_t Receive(SocketHandle socket, std::span<char> buffer) {
  const int size = static_cast<int>(std::min<std::size_t>(buffer.size(), INT_MAX));
  const int n = ::recv(Native(socket), buffer.data(), size, 0);
  return n == SOCKET_ERROR ? -1 : n;
}

bool SendAll(SocketHandle socket, std::string_view bytes, std::chrono::seconds limit) {
  // SO_SNDTIMEO takes milliseconds, so a limit of 5 seconds becomes 5000; a send blocked past it
  // fails and ends the loop.
  const DWORD time = static_cast<DWORD>(std::chrono::milliseconds(limit).count());
  ::setsockopt(Native(socket), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&time),
               sizeof time);
  while (!bytes.empty()) {
    const int size = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
    const int n = ::send(Native(socket), bytes.data(), size, 0);
    // A send may take only part of the bytes, so the rest is sent again; treating 0 as failure
    // keeps the loop from spinning.
    if (n == SOCKET_ERROR || n == 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Ends only this side's sending, so the peer reads end of stream while this side can still
// receive.
void ShutdownWrite(SocketHandle socket) { ::shutdown(Native(socket), SD_SEND); }

void ShutdownBoth(SocketHandle socket) { ::shutdown(Native(socket), SD_BOTH); }

core::Result<Socket> Connect(std::uint32_t address, int port) {
  if (auto started = StartWinsock(); !started) return std::unexpected(started.error());
  Socket socket = NewSocket(SOCK_STREAM, IPPROTO_TCP);
  if (!socket) return std::unexpected(SocketError("socket"));
  const sockaddr_in addr = Address(address, port);
  if (::connect(Native(socket.get()), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return std::unexpected(SocketError(core::Sprintf("connect %s:%d", AddressText(address), port)));
  }
  return socket;
}

}  // namespace quorvex::platform::detail
