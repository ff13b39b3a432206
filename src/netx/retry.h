// Sends a request again when it failed before it reached the server: after 500 ms and then
// after 1.5 s, while its context lives. Every answer, 5xx included, goes back unchanged.
#pragma once

#include <vector>

#include "core/clock.h"
#include "netx/http.h"

namespace quorvex::netx {

class RetryTransport final : public Transport {
 public:
  RetryTransport(Transport& base, core::Clock& clock);

  core::Result<Response> RoundTrip(const Request& req) override;

  // The waits between attempts, in order.
  static const std::vector<core::Duration>& Delays();

 private:
  Transport& base_;
  core::Clock& clock_;
};

}  // namespace quorvex::netx
