// The fake relay the test host can run in its own process: a demo account whose sign-in page
// decides at once.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "account/config.h"
#include "testhost/demo_accounts.h"
#include "testsupport/fake_relay.h"

namespace quorvex::testhost {

enum class RelayMode {
  kApprove,      // the browser's sign-in is approved
  kDeny,         // the user refuses in the browser
  kUnreachable,  // approved, but the account API cannot be reached
};

std::optional<RelayMode> ParseRelayMode(std::string_view name);

// The demo accounts' usage trends and request pages; `accountOf` tells the signed-in account
// of a request (0 or 1, -1 for none).
void ServeUsage(testsupport::FakeRelay& relay,
                std::function<int(const testsupport::FakeRelay::Request&)> accountOf);

class TestRelay {
 public:
  explicit TestRelay(RelayMode mode);

  std::string Origin() const { return relay_.Origin(); }
  // The origins the session is to use.
  account::Endpoints Endpoints() const;

 private:
  RelayMode mode_;
  DemoAccounts accounts_;  // before the relay, whose handlers use it until it stops
  testsupport::FakeRelay relay_;
  std::string closedOrigin_;  // a port nothing listens on, for kUnreachable
};

}  // namespace quorvex::testhost
