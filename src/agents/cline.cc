#include "agents/cline.h"

namespace quorvex::agents {

agents::Info Cline::Info() const {
  return {.ID = "cline",
          .Name = "Cline",
          .RemoveProvider = true,
          .Downloads = {{.Label = "桌面版", .URL = "https://cline.example/download"}}};
}

AgentPtr Cline::withBackupStore(std::shared_ptr<backup::Store> store) const {
  return std::make_shared<Cline>(Home, std::move(store));
}

}  // namespace quorvex::agents
