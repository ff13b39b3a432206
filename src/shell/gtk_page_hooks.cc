/*
 * The program's build of the page hooks: both do nothing.
 */
#include "shell/gtk_page_hooks.h"

namespace quorvex::shell {

void AddPageHooks(WebKitUserContentManager*) {}

void PageMessageTaken(bool, const char*) {}

}  // namespace quorvex::shell
