#include <gtest/gtest.h>

#include <algorithm>

#include "services/agents_testing.h"

namespace quorvex::services {
namespace {

// The page reaches the clients on the machine through exactly these methods.
TEST(AgentsRegistry, BindsEveryMethodOfTheServiceAndNoOther) {
  const std::vector<std::string> methods = {"List",
                                            "CheckVersion",
                                            "CheckChatGPTDesktopVersion",
                                            "OpenDownload",
                                            "ClearConflicts",
                                            "RestartOptions",
                                            "Restart",
                                            "Backups",
                                            "Models",
                                            "PreviewImport",
                                            "OpenCherryStudioImport",
                                            "PreviewOfficial",
                                            "PreviewRestore",
                                            "Apply",
                                            "InstallPlan",
                                            "Install",
                                            "CancelInstall",
                                            "LaunchHome",
                                            "ChooseFolder",
                                            "Launch",
                                            "LaunchDesktop",
                                            "ConfigUpdates",
                                            "PreviewCodexHistory",
                                            "ApplyCodexHistory",
                                            "PreviewUninstall",
                                            "Uninstall",
                                            "DesktopUninstallOptions",
                                            "OpenDesktopUninstall"};
  testing::AgentsBed bed;
  std::vector<std::string> want;
  for (const std::string& m : methods) want.push_back(CallName("Agents", m));
  std::sort(want.begin(), want.end());
  std::vector<std::string> bound;
  const std::string prefix = CallName("Agents", "");
  for (const std::string& name : bed.registry.Names()) {
    if (name.starts_with(prefix)) bound.push_back(name);
  }
  std::sort(bound.begin(), bound.end());
  EXPECT_EQ(bound, want);
}

}  // namespace
}  // namespace quorvex::services
