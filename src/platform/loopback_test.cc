/*
 * Drives the loopback HTTP server through raw client sockets, so each case controls exactly which
 * bytes reach it, in how many pieces, and when the connection closes. Each test listens through
 * SystemLoopback with its own options and a handler that records what it saw, in promises, atomics
 * or captured locals, because handlers run on the server's threads. Answers are read until the
 * server closes the connection, so an empty read means closed unanswered. Where timing matters, a
 * test waits on a promise set inside the handler before its next step, so that step lands after
 * the request has been read.
 */
#include "platform/loopback.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "platform/loopback_socket.h"

namespace quorvex::platform {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// A raw client socket, so tests control exactly what is sent and when the connection closes.
class RawClient {
 public:
  // A failed Connect leaves socket_ empty, so Connected reports false instead of the test failing
  // here; the address check relies on that.
  explicit RawClient(int port, std::uint32_t address = detail::kLoopbackAddress) {
    auto socket = detail::Connect(address, port);
    if (socket) socket_ = std::move(*socket);
  }

  bool Connected() const { return static_cast<bool>(socket_); }
  void Send(std::string_view bytes) {
    // An ASSERT inside a void member returns only from this call, not from the test. The 60-second
    // limit keeps a slow run from failing a send.
    ASSERT_TRUE(detail::SendAll(socket_.get(), bytes, std::chrono::seconds(60)));
  }
  // Everything the server writes until it closes the connection.
  std::string ReadAll() {
    std::string out;
    std::array<char, 4096> buffer;
    std::ptrdiff_t n;
    // Stops at 0 (the server's close after its answer) or on an error, so this returns only once
    // the server has closed or dropped the connection.
    while ((n = detail::Receive(socket_.get(), buffer)) > 0) {
      out.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return out;
  }
  void Close() { socket_.Reset(); }
  detail::SocketHandle Socket() const { return socket_.get(); }

 private:
  detail::Socket socket_;
};

// Unset options keep their defaults, among them maxBodyBytes = 0, which refuses any request with a
// nonzero Content-Length.
std::unique_ptr<LoopbackServer> ListenOrDie(LoopbackHandler handler, LoopbackOptions options = {}) {
  auto server = SystemLoopback().Listen(options, std::move(handler));
  if (!server) ADD_FAILURE() << server.error().Text();
  return std::move(*server);
}

TEST(LoopbackServer, AnswersOneRequestAndClosesTheConnection) {
  HttpRequest seen;
  auto server = ListenOrDie([&](const HttpRequest& r, const core::Context&) {
    seen = r;
    return HttpResponse{302, {{"Location", "https://example.test/done"}}, "moved"};
  });
  RawClient client(server->Port());
  client.Send("GET /callback?state=a%20b&code=x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  const std::string answer = client.ReadAll();

  EXPECT_EQ(seen.method, "GET");
  // The target is handed over as sent: "%20" stays encoded.
  EXPECT_EQ(seen.target, "/callback?state=a%20b&code=x");
  EXPECT_THAT(answer, StartsWith("HTTP/1.1 302 Found\r\n"));
  EXPECT_THAT(answer, HasSubstr("\r\nLocation: https://example.test/done\r\n"));
  // 5 is the byte count of "moved"; Connection: close follows every answer's other fields.
  EXPECT_THAT(answer, HasSubstr("\r\nContent-Length: 5\r\nConnection: close\r\n\r\nmoved"));
}

TEST(LoopbackServer, HandsOverHeaderFieldsAndTheBodyByItsLength) {
  HttpRequest seen;
  auto server = ListenOrDie(
      [&](const HttpRequest& r, const core::Context&) {
        seen = r;
        return HttpResponse{204, {}, ""};
      },
      {.maxBodyBytes = 64});
  RawClient client(server->Port());
  // The body arrives in a later piece than the head, as a browser may send it.
  client.Send(
      "POST /bridge/message HTTP/1.1\r\nHost: 127.0.0.1:1\r\nORIGIN:  http://127.0.0.1:1 \r\n"
      "X-Twice: a\r\nX-Twice: b\r\nContent-Length: 11\r\n\r\n{\"a\"");
  // The pause makes the body come in a later receive, so ReadRequest loops with its request
  // already parsed and only waits for the body to complete.
  std::this_thread::sleep_for(20ms);
  client.Send(":[1]}trailing bytes are not the body");
  EXPECT_THAT(client.ReadAll(), StartsWith("HTTP/1.1 204 No Content\r\n"));
  EXPECT_EQ(seen.method, "POST");
  // Content-Length 11 takes the 4 bytes {"a" plus 7 of the second send, :[1]}tr; the rest is read
  // and dropped while the answer is made.
  EXPECT_EQ(seen.body, "{\"a\":[1]}tr");
  // The upper-case ORIGIN name was lowered, and the blanks on both sides of its value were
  // trimmed.
  EXPECT_EQ(seen.Header("origin"), "http://127.0.0.1:1");
  EXPECT_EQ(seen.Header("host"), "127.0.0.1:1");
  // A repeated field is no one value: neither is taken.
  EXPECT_EQ(seen.Header("x-twice"), std::nullopt);
  EXPECT_EQ(seen.Header("cookie"), std::nullopt);
}

TEST(LoopbackServer, StreamsAnAnswerUntilTheClientGoesAway) {
  std::promise<bool> streamEnded;
  auto server = ListenOrDie([&](const HttpRequest&, const core::Context&) {
    HttpResponse r{200, {{"Content-Type", "text/event-stream"}}, ""};
    r.stream = [&](const StreamWrite& write, const core::Context& gone) {
      const bool wrote = write("data: one\n\n") && write("data: two\n\n");
      streamEnded.set_value(wrote && gone.WaitFor(60s));
    };
    return r;
  });
  RawClient client(server->Port());
  client.Send("GET /events HTTP/1.1\r\n\r\n");
  std::string seen;
  std::array<char, 4096> buffer;
  // Reads only until the second event: the stream holds the connection open, so waiting for the
  // server's close would never end.
  while (seen.find("data: two\n\n") == std::string::npos) {
    const std::ptrdiff_t n = detail::Receive(client.Socket(), buffer);
    ASSERT_GT(n, 0) << seen;
    seen.append(buffer.data(), static_cast<std::size_t>(n));
  }
  EXPECT_THAT(seen, StartsWith("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                               "Connection: close\r\n\r\ndata: one\n\n"));
  EXPECT_THAT(seen, ::testing::Not(HasSubstr("Content-Length")));
  // Closing makes the server's watch on the socket see the end and cancel peerGone, which is what
  // ends gone.WaitFor with true.
  client.Close();
  EXPECT_TRUE(streamEnded.get_future().get());
}

TEST(LoopbackServer, ListensOnlyOn127001) {
  auto server =
      ListenOrDie([](const HttpRequest&, const core::Context&) { return HttpResponse{}; });
  // Another address of the loopback network reaches a socket bound to every address, never
  // one bound to 127.0.0.1 alone.
  EXPECT_FALSE(RawClient(server->Port(), 0x7F000002).Connected());
  EXPECT_TRUE(RawClient(server->Port()).Connected());
}

TEST(LoopbackServer, MalformedAndOversizedRequestsNeverReachTheHandler) {
  struct Case {
    const char* name;
    std::string request;
    const char* statusLine;
  };
  const Case cases[] = {
      {"no version", "GET /callback\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"not http", "GET /callback FTP/1.0\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"header too large", "GET /callback HTTP/1.1\r\nX: " + std::string(2000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
      {"endless header", "GET /callback HTTP/1.1\r\nX: " + std::string(3000, 'a'),
       "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
      {"folded header", "GET / HTTP/1.1\r\nHost: a\r\n b\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"field without a colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"body too large", "POST / HTTP/1.1\r\nContent-Length: 17\r\n\r\n",
       "HTTP/1.1 413 Content Too Large\r\n"},
      {"length not a count", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\n"},
      {"two lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
       "HTTP/1.1 400 Bad Request\r\n"},
      {"chunked body", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       "HTTP/1.1 411 Length Required\r\n"},
  };
  std::atomic<int> calls = 0;
  const LoopbackHandler handler = [&](const HttpRequest&, const core::Context&) {
    ++calls;
    return HttpResponse{};
  };
  // maxHeaderBytes 1024 makes both 2000- and 3000-byte fields too large. The "endless" one has no
  // blank line at all, yet is answered 431 at once because the bytes already held exceed the
  // bound. 17 exceeds maxBodyBytes 16. Two Content-Length fields yield no single value, hence 400.
  auto server = ListenOrDie(handler, {.maxHeaderBytes = 1024, .maxBodyBytes = 16});
  // A server given a refusal of its own answers each of them with it.
  auto refusing =
      ListenOrDie(handler, {.maxHeaderBytes = 1024,
                            .maxBodyBytes = 16,
                            .refusal = HttpResponse{400, {{"X-Why", "mine"}}, "invalid request"}});
  // The refusing server sends its one configured answer whatever the reason, so every case, 411
  // and 431 included, comes back as its 400 with X-Why.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(server->Port());
    client.Send(c.request);
    EXPECT_THAT(client.ReadAll(), StartsWith(c.statusLine));
    RawClient refused(refusing->Port());
    refused.Send(c.request);
    const std::string answer = refused.ReadAll();
    EXPECT_THAT(answer, StartsWith("HTTP/1.1 400 Bad Request\r\nX-Why: mine\r\n"));
    EXPECT_THAT(answer, ::testing::EndsWith("\r\n\r\ninvalid request"));
  }
  // No case may reach the handler on either server.
  EXPECT_EQ(calls, 0);
}

TEST(LoopbackServer, DropsAConnectionWhoseHeadersDoNotArriveInTime) {
  std::atomic<int> calls = 0;
  auto server = ListenOrDie(
      [&](const HttpRequest&, const core::Context&) {
        ++calls;
        return HttpResponse{};
      },
      {.headerTimeout = 50ms});
  RawClient client(server->Port());
  client.Send("GET /callback HTTP/1.1\r\n");
  // The request line never ends in a blank line, so at the 50 ms deadline ReadRequest gives up and
  // the connection is closed with no answer at all.
  EXPECT_EQ(client.ReadAll(), "");
  EXPECT_EQ(calls, 0);
}

TEST(LoopbackServer, TellsTheHandlerWhenTheClientGoesAway) {
  std::promise<void> entered;
  std::promise<bool> sawGone;
  auto server = ListenOrDie([&](const HttpRequest&, const core::Context& gone) {
    entered.set_value();
    sawGone.set_value(gone.WaitFor(10s));
    return HttpResponse{};
  });
  RawClient client(server->Port());
  client.Send("GET /callback HTTP/1.1\r\n\r\n");
  // Closing only after the handler has begun ensures the request was fully read; closing sooner
  // could end the reading, and the handler would never set sawGone.
  entered.get_future().wait();
  client.Close();
  EXPECT_TRUE(sawGone.get_future().get());
}

TEST(LoopbackServer, CloseLetsAnswersFinishThenDropsTheRestAndRefusesNewConnections) {
  std::promise<void> entered;
  std::promise<void> slowEntered;
  std::atomic<bool> release = false;
  auto server = ListenOrDie(
      [&](const HttpRequest& r, const core::Context& gone) -> std::optional<HttpResponse> {
        if (r.target == "/stuck") {
          entered.set_value();
          gone.WaitFor(30s);  // ends only when Close drops the connection
          return std::nullopt;
        }
        slowEntered.set_value();
        while (!release) std::this_thread::yield();
        return HttpResponse{200, {}, "late answer"};
      },
      {.closeGrace = 200ms});
  const int port = server->Port();
  // Never sending, idle stays in ReadRequest until Close's stopping wake ends its wait.
  RawClient idle(port);  // connected, never sends a request
  RawClient stuck(port);
  stuck.Send("GET /stuck HTTP/1.1\r\n\r\n");
  entered.get_future().wait();
  RawClient answered(port);
  answered.Send("GET /slow HTTP/1.1\r\n\r\n");
  auto answer = std::async(std::launch::async, [&] { return answered.ReadAll(); });
  slowEntered.get_future().wait();

  // Release follows the start of Close, so the slow answer may complete during Close's 200 ms
  // grace; its request was read, so it is answered in either order.
  auto closing = std::async(std::launch::async, [&] { server->Close(); });
  release = true;
  closing.get();

  EXPECT_THAT(answer.get(), HasSubstr("\r\n\r\nlate answer"));
  // After the grace, Close raises the dropping wake, which cancels the stuck handler's peerGone;
  // it answers nothing and the connection is shut.
  EXPECT_EQ(stuck.ReadAll(), "");
  EXPECT_EQ(idle.ReadAll(), "");
  // Close released the listening socket, so a new connection is refused.
  EXPECT_FALSE(RawClient(port).Connected());
  // closeOnce_ makes this second call do nothing.
  server->Close();  // harmless again
}

TEST(LoopbackServer, ClosesConnectionsBeyondItsLimitUnanswered) {
  std::promise<void> entered;
  auto server = ListenOrDie(
      [&](const HttpRequest&, const core::Context& gone) {
        entered.set_value();
        gone.WaitFor(30s);
        return HttpResponse{};
      },
      {.maxConnections = 1, .closeGrace = 0ms});
  RawClient first(server->Port());
  first.Send("GET /a HTTP/1.1\r\n\r\n");
  // Waiting here ensures the first connection is past its request, so it cannot be evicted; with
  // no reading connection to displace, the second is closed unanswered.
  entered.get_future().wait();
  RawClient second(server->Port());
  second.Send("GET /b HTTP/1.1\r\n\r\n");
  EXPECT_EQ(second.ReadAll(), "");
}

// Clients that send their requests a byte now and then, each within the time a request may take,
// fill every place: a prompt request still gets one, in place of the client that has been
// sending the longest, and whatever is past its request (a page's event stream) keeps its own.
TEST(LoopbackServer, APromptRequestTakesThePlaceOfTheSlowestSender) {
  // One stream and three slow senders fill the four places, so the prompt client arrives as the
  // fifth.
  constexpr int kPlaces = 4;
  std::promise<void> more;
  std::shared_future<void> moreCame = more.get_future().share();
  auto server = ListenOrDie(
      [&](const HttpRequest& r, const core::Context&) {
        HttpResponse answer{200, {}, r.target};
        if (r.target == "/events") {
          answer.stream = [&](const StreamWrite& write, const core::Context& gone) {
            if (!write("one;")) return;
            moreCame.wait();
            if (write("two;")) gone.WaitFor(60s);
          };
        }
        return answer;
      },
      {.headerTimeout = 60s, .maxConnections = kPlaces, .closeGrace = 0ms});
  RawClient stream(server->Port());
  stream.Send("GET /events HTTP/1.1\r\n\r\n");
  const auto readUntil = [](RawClient& client, std::string_view text) {
    std::string seen;
    std::array<char, 256> buffer;
    while (seen.find(text) == std::string::npos) {
      const std::ptrdiff_t n = detail::Receive(client.Socket(), buffer);
      if (n <= 0) break;
      seen.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return seen;
  };
  // Once "one;" arrives, the stream's request has been read, so it is no longer marked as reading
  // and cannot be chosen for eviction.
  ASSERT_THAT(readUntil(stream, "one;"), HasSubstr("one;"));

  // Connections are taken in the order they were made, so the slow ones come first.
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 1; i < kPlaces; ++i) {
    slow.push_back(std::make_unique<RawClient>(server->Port()));
    // Each stops mid-header, so it stays in ReadRequest, marked as reading.
    slow.back()->Send("GET /slow HTTP/1.1\r\nX-Slow: ");
  }
  RawClient prompt(server->Port());
  // Admit finds four served; EvictSlowest takes the first reading connection in arrival order,
  // which is slow[0], since the stream is past its request.
  prompt.Send("GET /prompt HTTP/1.1\r\n\r\n");
  EXPECT_THAT(prompt.ReadAll(), ::testing::EndsWith("\r\n\r\n/prompt"));
  // The one that had been sending the longest was closed for it; the others are still heard.
  EXPECT_EQ(slow[0]->ReadAll(), "");
  for (std::size_t i = 1; i < slow.size(); ++i) {
    slow[i]->Send("a\r\n\r\n");
    EXPECT_THAT(slow[i]->ReadAll(), ::testing::EndsWith("\r\n\r\n/slow")) << i;
  }
  // The stream gets its second write only now, after the other connections came and went;
  // receiving "two;" shows it kept its place.
  more.set_value();
  EXPECT_THAT(readUntil(stream, "two;"), HasSubstr("two;")) << "the stream lost its place";
}

}  // namespace
}  // namespace quorvex::platform
