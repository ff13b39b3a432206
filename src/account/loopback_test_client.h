// What the tests of the sign-in use in place of a browser: plain HTTP requests to the callback
// listener over a socket, and the pieces of the addresses it is given.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>

namespace quorvex::account::testing {

struct Answer {
  int status = 0;  // 0 when the server closed without answering
  std::string head;
  std::string body;

  // The value of a header field (names as the server writes them).
  std::string Header(std::string_view name) const {
    const std::string key = "\r\n" + std::string(name) + ": ";
    const auto at = head.find(key);
    if (at == std::string::npos) return {};
    const auto start = at + key.size();
    return head.substr(start, head.find("\r\n", start) - start);
  }
};

inline int Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Whether anything listens on the port.
inline bool Accepts(int port) {
  const int fd = Connect(port);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// One request, answered or not, read to the server's close.
inline Answer Request(int port, std::string_view method, std::string_view target) {
  Answer answer;
  const int fd = Connect(port);
  if (fd < 0) return answer;
  const std::string request = std::string(method) + " " + std::string(target) +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
    close(fd);
    return answer;
  }
  std::string bytes;
  char buffer[4096];
  ssize_t n;
  while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) bytes.append(buffer, n);
  close(fd);
  const auto split = bytes.find("\r\n\r\n");
  if (!bytes.starts_with("HTTP/1.1 ") || split == std::string::npos) return answer;
  answer.status = std::stoi(bytes.substr(9, 3));
  answer.head = bytes.substr(0, split + 2);
  answer.body = bytes.substr(split + 4);
  return answer;
}

// The first value of a query member of an address, form escapes resolved.
inline std::string QueryValue(std::string_view url, std::string_view name) {
  std::string_view query = url.substr(url.find('?') + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const auto eq = pair.find('=');
    if (pair.substr(0, eq) != name || eq == std::string_view::npos) continue;
    std::string value;
    for (std::size_t i = eq + 1; i < pair.size(); ++i) {
      if (pair[i] == '+') {
        value += ' ';
      } else if (pair[i] == '%' && i + 2 < pair.size()) {
        value += static_cast<char>(std::stoi(std::string(pair.substr(i + 1, 2)), nullptr, 16));
        i += 2;
      } else {
        value += pair[i];
      }
    }
    return value;
  }
  return {};
}

// The port of "http://127.0.0.1:<port>/callback".
inline int PortOf(std::string_view redirect) {
  const auto colon = redirect.rfind(':');
  return std::stoi(std::string(redirect.substr(colon + 1)));
}

}  // namespace quorvex::account::testing
