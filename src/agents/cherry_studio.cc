#include "agents/cherry_studio.h"

namespace quorvex::agents {

agents::Info CherryStudio::Info() const {
  return {
      .ID = "cherry-studio", .Name = "Cherry Studio", .DownloadOnly = true, .ImportInApp = true};
}

}  // namespace quorvex::agents
