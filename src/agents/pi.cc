#include "agents/pi.h"

namespace quorvex::agents {

agents::Info Pi::Info() const { return {.ID = "pi", .Name = "Pi", .RemoveProvider = true}; }

}  // namespace quorvex::agents
