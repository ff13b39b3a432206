// The tests' own browser for the page served on 127.0.0.1 (shell/browser_page.h): one raw
// connection each, so that every byte sent is the test's choice.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "json/decode.h"
#include "platform/loopback_socket.h"

namespace quorvex::shell::testing {

struct Answer {
  int status = 0;
  std::string head;
  std::string body;
};

// One connection of the test's own browser, so that every field is the test's choice.
class Client {
 public:
  explicit Client(int port) {
    auto socket = platform::detail::Connect(platform::detail::kLoopbackAddress, port);
    if (socket) socket_ = std::move(*socket);
  }

  void Send(std::string_view bytes) {
    ASSERT_TRUE(platform::detail::SendAll(socket_.get(), bytes, std::chrono::seconds(60)));
  }
  // Reads until `text` has arrived (true) or the server closed (false).
  bool ReadUntil(std::string_view text) {
    while (seen_.find(text) == std::string::npos) {
      std::array<char, 4096> buffer;
      const std::ptrdiff_t n = platform::detail::Receive(socket_.get(), buffer);
      if (n <= 0) return false;
      seen_.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return true;
  }
  Answer ReadAll() {
    (void)ReadUntil(std::string(1, '\0'));  // never sent: reads to the end
    Answer a;
    const auto end = seen_.find("\r\n\r\n");
    a.head = seen_.substr(0, end);
    a.body = end == std::string::npos ? "" : seen_.substr(end + 4);
    if (seen_.starts_with("HTTP/1.1 ")) a.status = std::stoi(seen_.substr(9, 3));
    return a;
  }
  // The messages of an event stream so far.
  std::vector<json::Value> Messages() const {
    std::vector<json::Value> out;
    for (std::size_t at = seen_.find("\ndata: "); at != std::string::npos;
         at = seen_.find("\ndata: ", at + 1)) {
      const auto end = seen_.find('\n', at + 7);
      if (auto v = json::Decode(seen_.substr(at + 7, end - at - 7))) out.push_back(*v);
    }
    return out;
  }
  void Close() { socket_.Reset(); }

 private:
  platform::detail::Socket socket_;
  std::string seen_;
};

}  // namespace quorvex::shell::testing
