#include "agents/cherry_studio.h"

namespace quorvex::agents {

agents::Info CherryStudio::Info() const {
  return {
      .ID = "cherry-studio",
      .Name = "Cherry Studio",
      .Downloads = {{.Label = "桌面版", .URL = "https://cherry-studio.example/releases/latest"}},
      .DownloadOnly = true,
      .ImportInApp = true};
}

}  // namespace quorvex::agents
