// The clients card's status light: how a client's configuration judges against the relay. A
// configuration that points elsewhere is yellow; one that points at the relay with a key is green
// when the gateway accepts that key and red when it does not; everything else is grey or red with
// the reason the card shows beside it.
#pragma once

#include <functional>
#include <string>

#include "agents/agent.h"
#include "core/error.h"

namespace quorvex::agents {

struct Light {
  // "gray", "green", "yellow" or "red".
  std::string Color;
  // Why, when a note is due; empty otherwise.
  std::string Note;
  bool operator==(const Light&) const = default;
};

// The light of a client of `info` whose configuration reads `status`. `check` asks the gateway
// about the configured key (ErrKeyRejected with its status when it refuses it); it is called only
// for a key configured against the relay.
Light StatusLight(const Info& info, const Status& status,
                  const std::function<core::Status(const std::string& key)>& check);

}  // namespace quorvex::agents
