#include "agents/cline.h"

namespace quorvex::agents {

agents::Info Cline::Info() const {
  return {.ID = "cline", .Name = "Cline", .RemoveProvider = true};
}

AgentPtr Cline::withBackupStore(std::shared_ptr<backup::Store> store) const {
  auto bound = std::make_shared<Cline>(*this);
  bound->backups = std::move(store);
  return bound;
}

}  // namespace quorvex::agents
