#include <cstdio>
#include <string>
#include <string_view>

#include "json/encode.h"
#include "services/registry.h"
#include "shell/gtk_page_hooks.h"

namespace quorvex::shell {
namespace {

// The start-up benchmark's build of the program: the page tells when its first
// DOMContentLoaded fired and when it first painted content, then times trivial calls through the
// bridge, and the shell writes each to standard error ("startup: DOMContentLoaded <epoch µs>",
// "startup: first paint <epoch µs>", "startup: bridge round trip <µs> mean over <n> calls").
// A signed-in start also tells when the overview is complete, painted with the balance, the
// clients' rows and nothing still loading ("startup: overview complete <epoch µs>").
constexpr std::string_view kTimingScript = R"JS((() => {
  const report = (message) => window.webkit.messageHandlers.quorvexTiming.postMessage(message);
  const now = () => Math.round((performance.timeOrigin + performance.now()) * 1000);
  const overviewComplete = () => {
    const screen = document.querySelector('[data-screen="overview"]');
    const balance = screen && screen.querySelector('.balance');
    return !!balance && balance.textContent.trim() !== '—' && !!screen.querySelector('.agent-row') &&
      !document.querySelector('.page-head button[disabled], [data-screen="overview"] button[disabled]');
  };
  new MutationObserver((_, observer) => {
    if (!overviewComplete()) return;
    observer.disconnect();
    requestAnimationFrame(() => requestAnimationFrame(() => report(`overview complete ${now()}`)));
  }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
  new PerformanceObserver((list, observer) => {
    const paint = list.getEntriesByName("first-contentful-paint")[0];
    if (!paint) return;
    observer.disconnect();
    report(`first paint ${Math.round((performance.timeOrigin + paint.startTime) * 1000)}`);
  }).observe({ type: "paint", buffered: true });
  addEventListener("DOMContentLoaded", () => {
    report("DOMContentLoaded");
    setTimeout(async () => {
      const name = CALL_NAME, calls = 500;
      for (let i = 0; i < 50; i++) await window.quorvex.call(name, []);
      const start = performance.now();
      for (let i = 0; i < calls; i++) await window.quorvex.call(name, []);
      report(`bridge round trip ${Math.round(((performance.now() - start) * 1000) / calls)} mean over ${calls} calls`);
    }, 1500);
  }, { once: true });
})();)JS";

void OnTiming(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  if (std::string_view(text) == "DOMContentLoaded") {
    std::fprintf(stderr, "startup: DOMContentLoaded %lld\n",
                 static_cast<long long>(g_get_real_time()));
  } else {
    std::fprintf(stderr, "startup: %s\n", text);
  }
  g_free(text);
}

}  // namespace

void AddPageHooks(WebKitUserContentManager* content) {
  std::string script(kTimingScript);
  script.replace(script.find("CALL_NAME"), 9, json::Quote(services::CallName("Updates", "Status")));
  WebKitUserScript* timing =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, timing);
  webkit_user_script_unref(timing);
  g_signal_connect(content, "script-message-received::quorvexTiming", G_CALLBACK(OnTiming),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "quorvexTiming");
}

void PageMessageTaken(bool, const char*) {}

}  // namespace quorvex::shell
