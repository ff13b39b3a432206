// The system's folder picker, the shell's file dialog choosing folders: only an existing folder
// of the file system can be taken, the dialog opens in the folder it is given when that exists,
// and it is modal to its owner. It runs on a thread of its own with COM in the apartment the
// dialog needs, so that a call from any thread (a service's) gets it; the call returns once the
// user answered. Windows only: the GTK shell has its own.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvex::platform::windows {

// The folder the user picked (UTF-8), "" when they dismissed the dialog. `owner` is the window
// the dialog belongs to, or null; a hidden or minimised owner counts as none, since the dialog
// would be hidden with it. Called on the owner's own thread, the dialog runs there.
core::Result<std::string> ChooseFolder(HWND owner, std::string_view initial,
                                       std::string_view title);

// Dismisses every folder dialog being shown, as the user's cancel would, and returns once each
// is gone (its call answers ""), answering meanwhile what the dialogs send the calling thread's
// windows; a dialog of the calling thread's own is left alone. For the thread of a window that
// owns dialogs before it waits for their calls: those dialogs could not close otherwise, since
// closing they tell their owner, and that waits for an answer.
void CloseFolderDialogs();

}  // namespace quorvex::platform::windows
