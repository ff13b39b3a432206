#include "agents/grok.h"

namespace quorvex::agents {

agents::Info Grok::Info() const {
  return {.ID = "grok", .Name = "Grok Build", .RemoveProvider = true};
}

}  // namespace quorvex::agents
