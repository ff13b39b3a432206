#include "agents/buddy.h"

namespace quorvex::agents {

agents::Info Buddy::Info() const {
  if (id == "codebuddy") {
    return {.ID = "codebuddy",
            .Name = "CodeBuddy",
            .RemoveProvider = true,
            .Downloads = {{.Label = "国内版 IDE", .URL = "https://codebuddy.example/cn/ide"},
                          {.Label = "国际版 IDE", .URL = "https://codebuddy.example/ide"}}};
  }
  return {.ID = "workbuddy",
          .Name = "WorkBuddy",
          .RemoveProvider = true,
          .Downloads = {{.Label = "国内版", .URL = "https://workbuddy.example/cn"},
                        {.Label = "国际版", .URL = "https://workbuddy.example/"}},
          .DownloadOnly = true};
}

}  // namespace quorvex::agents
