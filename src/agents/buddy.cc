#include "agents/buddy.h"

namespace quorvex::agents {

agents::Info Buddy::Info() const {
  if (id == "codebuddy") return {.ID = "codebuddy", .Name = "CodeBuddy", .RemoveProvider = true};
  return {.ID = "workbuddy", .Name = "WorkBuddy", .RemoveProvider = true, .DownloadOnly = true};
}

}  // namespace quorvex::agents
