// The names the desktop lookups and the desktop control share: package families and
// application ids of the controlled applications, and the order uninstall entries are read in.
// Private to this component.
#pragma once

#include <string_view>
#include <utility>

#include "platform/registry.h"

namespace quorvex::desktop::detail {

inline constexpr std::string_view kChatGPTFamily = "OpenAI.Codex_2p2nqsd0c76g0";
inline constexpr std::string_view kChatGPTAppId = "OpenAI.Codex_2p2nqsd0c76g0!App";
inline constexpr std::string_view kClaudeFamily = "Claude_pzs8sxrjxfjjc";
inline constexpr std::string_view kClaudeAppId = "Claude_pzs8sxrjxfjjc!Claude";
inline constexpr std::string_view kClaudeStoreFamily = "AnthropicPBC.Claude_fnn82j28hfe8t";

// Current user before the machine, the 64-bit view before the 32-bit one.
inline constexpr std::pair<platform::RegistryRoot, platform::RegistryView> kRegistryOrder[] = {
    {platform::RegistryRoot::CurrentUser, platform::RegistryView::Bits64},
    {platform::RegistryRoot::CurrentUser, platform::RegistryView::Bits32},
    {platform::RegistryRoot::LocalMachine, platform::RegistryView::Bits64},
    {platform::RegistryRoot::LocalMachine, platform::RegistryView::Bits32},
};

}  // namespace quorvex::desktop::detail
