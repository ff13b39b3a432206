// The yardstick of the window's start-up: a bare GTK window holding a WebKitGTK view that shows
// one button and nothing else. Its page reports, as the timed program's does, when its
// DOMContentLoaded fired and when it first painted content ("startup: DOMContentLoaded <epoch
// µs>", "startup: first paint <epoch µs>" on standard error); bench/desktop_startup.sh sets the
// program's figures beside these.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string_view>

namespace {

constexpr const char* kPage = "<!doctype html><html><body><button>OK</button></body></html>";

constexpr const char* kReport = R"JS((() => {
  const post = (message) => window.webkit.messageHandlers.timing.postMessage(message);
  const epoch = (ms) => Math.round((performance.timeOrigin + ms) * 1000);
  new PerformanceObserver((list, observer) => {
    const paint = list.getEntriesByName("first-contentful-paint")[0];
    if (!paint) return;
    observer.disconnect();
    post(`first paint ${epoch(paint.startTime)}`);
  }).observe({ type: "paint", buffered: true });
  addEventListener("DOMContentLoaded", () => post(`DOMContentLoaded ${epoch(performance.now())}`), { once: true });
})();)JS";

void OnReport(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  std::fprintf(stderr, "startup: %s\n", text);
  std::fflush(stderr);
  g_free(text);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(kReport, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, "script-message-received::timing", G_CALLBACK(OnReport), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "timing");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1240, 800);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
