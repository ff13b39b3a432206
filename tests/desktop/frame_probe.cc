#include <cstdio>
#include <string>
#include <string_view>

#include "shell/gtk_page_hooks.h"

namespace quorvex::shell {
namespace {

// The desktop test's build of the program: a frame of the page's own origin posts to the
// bridge's handler directly, then the page sets the title through the bridge; the shell writes
// whether it took each message ("probe: taken <message>" or "probe: refused <message>").
constexpr std::string_view kFrameProbe = R"JS((() => {
  addEventListener("DOMContentLoaded", () => {
    const frame = document.createElement("iframe");
    document.body.appendChild(frame);
    const handler = frame.contentWindow.webkit.messageHandlers.quorvex;
    handler.postMessage(JSON.stringify({ type: "title", id: 900001, text: "framed" }));
    window.quorvex.setTitle("probe: top frame");
  }, { once: true });
})();)JS";

}  // namespace

void AddPageHooks(WebKitUserContentManager* content) {
  WebKitUserScript* probe =
      webkit_user_script_new(std::string(kFrameProbe).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, probe);
  webkit_user_script_unref(probe);
}

void PageMessageTaken(bool taken, const char* message) {
  std::fprintf(stderr, "probe: %s %s\n", taken ? "taken" : "refused", message);
}

}  // namespace quorvex::shell
