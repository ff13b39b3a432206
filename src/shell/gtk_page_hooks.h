// What one build of the GTK shell adds to its page. The program's build adds nothing
// (gtk_page_hooks.cc); the desktop test's build (tests/desktop/frame_probe.cc) and the start-up
// benchmark's (bench/startup_timing.cc) link their own, so no test code is in the program.
#pragma once

#include <webkit2/webkit2.h>

namespace quorvex::shell {

// Adds the build's scripts and message handlers to the page's content, after the bridge's.
void AddPageHooks(WebKitUserContentManager* content);

// Told of each message the page posted to the bridge, and whether the bridge took it.
void PageMessageTaken(bool taken, const char* message);

}  // namespace quorvex::shell
