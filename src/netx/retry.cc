/*
 * Wraps another transport and repeats a round trip only when BeforeSend classifies the error,
 * waiting each delay of Delays() on the given clock before the next attempt. Two delays allow at
 * most three attempts. Responses of any status and all other errors return at once, and an ended
 * context stops the loop.
 */
#include "netx/retry.h"

#include "netx/errors.h"

namespace quorvex::netx {

using namespace std::chrono_literals;

RetryTransport::RetryTransport(Transport& base, core::Clock& clock) : base_(base), clock_(clock) {}

const std::vector<core::Duration>& RetryTransport::Delays() {
  static const std::vector<core::Duration> delays = {500ms, 1500ms};
  return delays;
}

core::Result<Response> RetryTransport::RoundTrip(const Request& req) {
  auto result = base_.RoundTrip(req);
  // Holds a copy of the request with a rebuilt body; after the first rebuild, current points here.
  Request again;
  const Request* current = &req;
  for (const core::Duration delay : Delays()) {
    if (result || !BeforeSend(result.error()) || req.ctx.Done()) return result;
    if (current->body) {
      // A body read once cannot go out again unless the request can make it afresh.
      if (!current->getBody) return result;
      auto body = current->getBody();
      if (!body) return result;
      again = *current;
      again.body = std::move(*body);
      current = &again;
    }
    // When the context ends during the wait, the last network error is returned rather than the
    // cancellation.
    if (!core::Sleep(req.ctx, clock_, delay)) return std::unexpected(result.error());
    result = base_.RoundTrip(*current);
  }
  return result;
}

}  // namespace quorvex::netx
