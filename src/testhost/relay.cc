/*
 * Runs a fake relay inside the test host. Its sign-in page redirects straight back with a code, or
 * with access_denied in kDeny mode, while the demo accounts, gateway and usage routes are served
 * from the same relay. In kUnreachable mode Endpoints hands the session a closed origin for the
 * API but the relay's own origin for the web, so the browser sign-in succeeds and the code
 * exchange fails.
 */
#include "testhost/relay.h"

#include "core/format.h"
#include "netx/url.h"
#include "testhost/gateway.h"
#include "testsupport/raw_socket.h"

namespace quorvex::testhost {
namespace {

using Relay = testsupport::FakeRelay;

// An origin on 127.0.0.1 at a port that was free a moment ago and is closed now.
std::string ClosedOrigin() {
  // The temporary listener is destroyed at the end of this statement, leaving a port number with
  // nothing bound to it.
  const int port = testsupport::TcpListener().Port();
  return core::Sprintf("http://127.0.0.1:%d", port);
}

Relay::Reply Authorize(RelayMode mode, const Relay::Request& r) {
  // The state is query-escaped before it goes back. For deny the Location becomes
  // "<redirect_uri>?error=access_denied&state=<state>".
  const std::string state = netx::QueryEscape(Relay::QueryValue(r.query, "state"));
  const std::string outcome = mode == RelayMode::kDeny ? "error=access_denied&state=" + state
                                                       : "code=demo-code&state=" + state;
  return Relay::Reply{
      .status = 302,
      .contentType = "text/plain",
      .headers = {{"Location", Relay::QueryValue(r.query, "redirect_uri") + "?" + outcome}}};
}

}  // namespace

std::optional<RelayMode> ParseRelayMode(std::string_view name) {
  if (name == "approve") return RelayMode::kApprove;
  if (name == "deny") return RelayMode::kDeny;
  if (name == "unreachable") return RelayMode::kUnreachable;
  return std::nullopt;
}

TestRelay::TestRelay(RelayMode mode) : mode_(mode) {
  // The closed origin is chosen once, so every call to Endpoints returns the same one.
  if (mode == RelayMode::kUnreachable) closedOrigin_ = ClosedOrigin();
  relay_.Handle("GET", "/toolkit/authorize",
                [mode](const Relay::Request& r) { return Authorize(mode, r); });
  relay_.Handle("GET", "/toolkit", [](const Relay::Request&) {
    return Relay::Reply{.body =
                            "<!doctype html><meta charset=utf-8><title>Quorvex</title>"
                            "<p>Done. You can close this tab.</p>",
                        .contentType = "text/html; charset=utf-8"};
  });
  relay_.HandleAPI("POST", "/revoke", Relay::Ok());
  accounts_.Serve(relay_);
  // These handlers capture this and reach accounts_ through it; the header orders accounts_ before
  // relay_ for that reason.
  ServeGateway(relay_, [this](std::string_view key) { return accounts_.KnownKey(key); });
  ServeUsage(relay_, [this](const Relay::Request& r) { return accounts_.AccountOf(r); });
}

account::Endpoints TestRelay::Endpoints() const {
  const std::string origin = relay_.Origin();
  return {.API = mode_ == RelayMode::kUnreachable ? closedOrigin_ : origin, .Web = origin};
}

}  // namespace quorvex::testhost
