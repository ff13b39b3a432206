// A transport that answers from a script, for the tests of what sits above the base transport.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "netx/http.h"

namespace quorvex::netx {

// Records each request's method, URL, headers and body (read up to 1 MiB), then answers it with
// the next scripted step.
class ScriptedTransport final : public Transport {
 public:
  using Step = std::function<core::Result<Response>(const Request&)>;

  // Steps run in order; the last one repeats.
  void Then(Step step) {
    std::lock_guard lock(mu_);
    steps_.push_back(std::move(step));
  }
  void ThenFail(core::Error err) {
    Then([err](const Request&) -> core::Result<Response> { return std::unexpected(err); });
  }
  void ThenAnswer(int status, std::string body = "",
                  std::vector<std::pair<std::string, std::string>> headers = {}) {
    Then([=](const Request& req) -> core::Result<Response> {
      Response resp;
      resp.status = status;
      for (const auto& [n, v] : headers) resp.headers.Add(n, v);
      resp.body = std::make_unique<BytesBody>(body);
      resp.url = req.url;
      return resp;
    });
  }

  core::Result<Response> RoundTrip(const Request& req) override {
    Step step;
    {
      std::lock_guard lock(mu_);
      Seen seen{req.method, req.url, req.headers, ""};
      if (req.body) {
        // A body that cannot be read is recorded as "<unreadable>" instead of failing the round
        // trip.
        auto bytes = ReadBody(*req.body, 1 << 20);
        seen.body = bytes.value_or("<unreadable>");
      }
      seen_.push_back(std::move(seen));
      // The front step is used up while more than one remains, and the last one repeats. For
      // example, ThenFail(a) followed by ThenAnswer(200) gives a, then 200 every time after.
      step = steps_.size() > 1 ? steps_.front() : steps_.back();
      if (steps_.size() > 1) steps_.pop_front();
    }
    // The step runs after the lock is released, so a step that cancels or blocks does not hold
    // mu_.
    return step(req);
  }

  struct Seen {
    std::string method, url;
    Headers headers;
    std::string body;
  };
  // Returns a copy, so a test thread can read it while the transport's thread keeps appending.
  std::vector<Seen> Requests() const {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  mutable std::mutex mu_;
  std::deque<Step> steps_;
  std::vector<Seen> seen_;
};

}  // namespace quorvex::netx
