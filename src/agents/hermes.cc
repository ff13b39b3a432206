#include "agents/hermes.h"

namespace quorvex::agents {

agents::Info Hermes::Info() const {
  return {.ID = "hermes", .Name = "Hermes Agent", .RemoveProvider = true};
}

}  // namespace quorvex::agents
