// A stand-in for the relay, served on 127.0.0.1 by the test process itself: tests register the
// answers of the routes they need, read back what the relay received, and script failures
// (a status, an envelope reason, a delay, a connection dropped without an answer).
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvex::testsupport {

class FakeRelay {
 public:
  struct Request {
    std::string method;
    std::string path;    // without the query, as sent
    std::string query;   // the raw query, without "?"
    std::string target;  // path and query as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int remotePort = 0;  // the client's side of the connection, to tell connections apart

    // The first value of a header (names compare without letter case); empty when absent.
    std::string Header(std::string_view name) const;
    bool HasHeader(std::string_view name) const;
  };

  struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds delay{0};  // waited before answering; ended early by the relay's end
    bool drop = false;                   // close the connection without any answer
  };

  using Handler = std::function<Reply(const Request&)>;

  FakeRelay();
  ~FakeRelay();
  FakeRelay(const FakeRelay&) = delete;
  FakeRelay& operator=(const FakeRelay&) = delete;

  // "http://127.0.0.1:<port>".
  std::string Origin() const;
  int Port() const;

  // Answers requests of this method to this exact path (no query); a later handler for the same
  // route replaces the earlier one. Unknown routes get 404 with a "not_found" envelope.
  void Handle(const std::string& method, const std::string& path, Handler handler);
  // The same for a path below the account API prefix "/api/v1/quor/toolkit".
  void HandleAPI(const std::string& method, const std::string& path, Handler handler);
  // A route that always gives this reply.
  void HandleAPI(const std::string& method, const std::string& path, Reply reply);

  // Every request received so far, in order of arrival.
  std::vector<Request> Requests() const;
  // The requests received for one route below the account API prefix.
  std::vector<Request> RequestsTo(const std::string& method, const std::string& path) const;

  // The relay's envelope: success with this data (JSON text), or a refusal.
  static Reply Ok(std::string dataJSON = "null");
  static Reply Fail(int status, std::string reason, std::string message = "refused", int code = 1);
  // A streamed chat completion from this model saying `text`, as OpenAI-style clients read it.
  static Reply ChatStream(std::string_view model, std::string_view text);
  // The first value of a member of a raw query ("a=1&b=2"), form escapes resolved; "" when
  // absent.
  static std::string QueryValue(std::string_view query, std::string_view name);
  // An envelope text with these members.
  static std::string Envelope(int code, std::string_view message, std::string_view reason,
                              std::string_view dataJSON);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace quorvex::testsupport
