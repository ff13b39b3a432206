#include "agents/deepseek_desktop.h"

namespace quorvex::agents {

agents::Info DeepSeekDesktop::Info() const {
  return {.ID = "deepseek-desktop",
          .Name = "DeepSeek Harness 桌面版",
          .RemoveProvider = true,
          .Downloads = {{.Label = "桌面版", .URL = "https://deepseek-harness.example/download"}},
          .DownloadOnly = true};
}

}  // namespace quorvex::agents
