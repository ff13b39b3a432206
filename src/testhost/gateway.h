// The demo relay's model gateway: the plain model list, the list Codex asks for with its
// version and the Claude desktop list, answered for the keys the demo accounts hold and
// refused (401) for any other, so that an imported demo key shows a green status light.
#pragma once

#include <functional>
#include <string_view>

#include "testsupport/fake_relay.h"

namespace quorvex::testhost {

// `keyKnown` tells whether a key value may use the gateway.
void ServeGateway(testsupport::FakeRelay& relay, std::function<bool(std::string_view)> keyKnown);

}  // namespace quorvex::testhost
