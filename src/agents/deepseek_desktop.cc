#include "agents/deepseek_desktop.h"

namespace quorvex::agents {

agents::Info DeepSeekDesktop::Info() const {
  return {.ID = "deepseek-desktop",
          .Name = "DeepSeek Harness 桌面版",
          .RemoveProvider = true,
          .DownloadOnly = true};
}

}  // namespace quorvex::agents
