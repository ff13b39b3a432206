// The names behind the Windows single-instance lock, for its tests.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvex::platform::windows {

// "Local\<id>": the mutex of this sign-in session.
std::wstring InstanceMutexName(std::string_view id);
// "\\.\pipe\<id>.<user's SID>.<session>": pipe names are machine-wide, so the user and the session
// keep two users' (or one user's two sessions') instances apart.
core::Result<std::wstring> HandOverPipeName(std::string_view id);

}  // namespace quorvex::platform::windows
