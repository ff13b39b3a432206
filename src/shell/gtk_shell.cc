#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <optional>

#include "appdata/appdata.h"
#include "core/format.h"
#include "platform/fs.h"
#include "shell/bridge.h"
#include "shell/desktop_shell.h"
#include "shell/gtk_page_hooks.h"
#include "shell/scheme.h"
#include "shell/tray.h"

namespace quorvex::shell {

namespace {

// The engine's variable that keeps its user interface process from setting up DMA-BUF
// rendering, and with it from loading EGL and Mesa.
constexpr const char* kNoDMABufRenderer = "WEBKIT_DISABLE_DMABUF_RENDERER";

// Whether the page is drawn in software: set once by PrepareProcess, before the shell runs.
bool softwareDrawing = false;
// Whether PrepareProcess set kNoDMABufRenderer itself, so that programs we start do not inherit
// it.
bool setNoDMABufRenderer = false;

// A GPU shows as a DRM render node. Without one, GL is Mesa's software rasteriser: each of our
// processes then loads LLVM and sets up GL only to draw no faster than the engine's own software
// path.
bool HasRenderNode() {
  auto entries = platform::SystemFileSystem().ReadDir("/dev/dri");
  if (!entries) return false;
  for (const platform::DirEntry& entry : *entries) {
    if (entry.name.starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace

void DesktopShell::PrepareProcess() {
  if (HasRenderNode()) return;
  softwareDrawing = true;
  // A value the user set stays: it is how one tries the other path.
  if (!g_getenv(kNoDMABufRenderer)) {
    g_setenv(kNoDMABufRenderer, "1", TRUE);
    setNoDMABufRenderer = true;
  }
}

// A desktop program's standard error reaches the session's journal, where the failure is found.
void DesktopShell::ShowStartFailure(std::string_view, std::string_view) {}

struct DesktopShell::Impl {
  Impl(DesktopShell& o, DesktopOptions opts) : owner(o), options(std::move(opts)) {}

  DesktopShell& owner;
  DesktopOptions options;
  const services::Registry* registry = nullptr;
  GtkApplication* app = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::unique_ptr<Tray> tray;
  std::unique_ptr<Bridge> bridge;
  std::atomic<bool> drainQueued{false};

  // Runs `fn` on the user interface thread and returns its result; at once on that thread.
  template <class F>
  auto OnUI(F fn) -> decltype(fn()) {
    using R = decltype(fn());
    if (g_main_context_is_owner(g_main_context_default())) return fn();
    std::packaged_task<R()> task(std::move(fn));
    auto done = task.get_future();
    auto* job = new std::function<void()>([&task] { task(); });
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
          auto* f = static_cast<std::function<void()>*>(data);
          (*f)();
          delete f;
          return G_SOURCE_REMOVE;
        },
        job);
    return done.get();
  }

  void ShowWindow() {
    if (!window) return;
    gtk_window_deiconify(GTK_WINDOW(window));
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
  }

  void Drain() {
    drainQueued = false;
    if (!view || !bridge) return;
    for (const std::string& message : bridge->Drain()) {
      const std::string script =
          "window.__quorvexReceive && window.__quorvexReceive(" + message + ")";
      webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
    }
  }

  void Wake() {
    if (drainQueued.exchange(true)) return;
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
          static_cast<Impl*>(data)->Drain();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  GdkPixbuf* Icon() const {
    GInputStream* in = g_memory_input_stream_new_from_data(
        options.icon.data(), static_cast<gssize>(options.icon.size()), nullptr);
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(in, nullptr, nullptr);
    g_object_unref(in);
    return pixbuf;
  }

  static void ServeScheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const Response r = Serve(self->options.tree, webkit_uri_scheme_request_get_uri(request));
    GInputStream* body = g_memory_input_stream_new_from_data(
        r.body.data(), static_cast<gssize>(r.body.size()), nullptr);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(body, static_cast<gint64>(r.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), nullptr);
    // The engine matches the bare type; the charset travels in the header.
    const std::string bare = r.mime.substr(0, r.mime.find(';'));
    webkit_uri_scheme_response_set_content_type(response, bare.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", r.mime.c_str());
    for (const auto& [name, value] : r.headers) {
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(body);
  }

  // Only our own documents are ever loaded; browser addresses open through the services.
  static gboolean DecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                               WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri && IsOwnDocument(uri)) return FALSE;
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static void OnMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    const char* uri = webkit_web_view_get_uri(self->view);
    const core::Status taken = self->bridge->Receive(uri ? uri : "", text);
    // Refusals are the page's own fault; only a test's build of the shell notes them.
    PageMessageTaken(static_cast<bool>(taken), text);
    g_free(text);
  }

  static void OnLoad(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_STARTED) static_cast<Impl*>(data)->bridge->Reset();
  }

  void MakeWindow() {
    // The web view's storage is the user's private data like the rest of the folder.
    const std::filesystem::path data = options.storage / "webview";
    const std::filesystem::path cache = options.storage / "webview-cache";
    for (const auto& folder : {data, cache}) {
      if (auto made = appdata::MakePrivateDir(folder); !made) {
        std::fprintf(stderr, "%s\n", made.error().Text().c_str());
      }
    }
    WebKitWebsiteDataManager* storage = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(storage);
    g_object_unref(storage);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    const std::string scheme(kScheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), ServeScheme, this, nullptr);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string script(kBridgeScript);
    WebKitUserScript* bridgeScript =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, bridgeScript);
    webkit_user_script_unref(bridgeScript);
    g_signal_connect(content, "script-message-received::quorvex", G_CALLBACK(OnMessage), this);
    webkit_user_content_manager_register_script_message_handler(content, "quorvex");
    AddPageHooks(content);

    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                        "user-content-manager", content, nullptr));
    g_object_unref(context);
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
#ifdef NDEBUG
    webkit_settings_set_enable_developer_extras(settings, FALSE);
#else
    webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Without a GPU, compositing would go through GL on the software rasteriser; the engine's
    // non-composited path draws the same page without it.
    if (softwareDrawing) {
      webkit_settings_set_hardware_acceleration_policy(settings,
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    g_signal_connect(view, "decide-policy", G_CALLBACK(DecidePolicy), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(OnLoad), this);
    // The page's processes start with its load: asked for first, they start while the window
    // and the tray are made.
    webkit_web_view_load_uri(view, std::string(kStartPage).c_str());

    window = gtk_application_window_new(app);
    gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), options.width, options.height);
    GdkGeometry hints{};
    hints.min_width = options.minWidth;
    hints.min_height = options.minHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    // The mark in the sizes window managers and task bars draw: the full 512-pixel image alone
    // is more than an X server takes in one window property (so is 256 beside the smaller ones),
    // and the window went without.
    if (GdkPixbuf* icon = Icon()) {
      GList* sizes = nullptr;
      for (const int size : {16, 24, 32, 48, 64, 128}) {
        sizes = g_list_append(sizes, gdk_pixbuf_scale_simple(icon, size, size, GDK_INTERP_HYPER));
      }
      gtk_window_set_icon_list(GTK_WINDOW(window), sizes);
      g_list_free_full(sizes, g_object_unref);
      g_object_unref(icon);
    }
    // Closing only hides: the program keeps running in the tray.
    g_signal_connect(window, "delete-event",
                     G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) -> gboolean {
                       gtk_widget_hide(w);
                       return TRUE;
                     }),
                     nullptr);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  }

  void MakeTray() {
    GdkPixbuf* icon = Icon();
    tray = std::make_unique<Tray>(TrayOptions{
        .id = "quorvex-toolkit",
        .title = options.title,
        .icon = icon,
        .openLabel = "打开工具箱",
        .quitLabel = "退出工具箱",
        .open = [this] { ShowWindow(); },
        .quit = [this] { g_application_quit(G_APPLICATION(app)); },
    });
    if (icon) g_object_unref(icon);
  }
};

DesktopShell::DesktopShell(DesktopOptions options)
    : impl_(std::make_unique<Impl>(*this, std::move(options))) {}

DesktopShell::~DesktopShell() = default;

int DesktopShell::Run(const services::Registry& registry, int argc, char** argv) {
  Impl& d = *impl_;
  d.registry = &registry;
  d.bridge = std::make_unique<Bridge>(registry, *this, [&d] { d.Wake(); });
  d.app = gtk_application_new(d.options.appID.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect_swapped(d.app, "startup", G_CALLBACK(+[](Impl* self) {
                             self->MakeWindow();
                             self->MakeTray();
                             self->owner.alive_ = true;
                           }),
                           &d);
  // The first start and every later one: the later ones only tell the first.
  g_signal_connect_swapped(d.app, "activate", G_CALLBACK(+[](Impl* self) { self->ShowWindow(); }),
                           &d);
  g_signal_connect_swapped(d.app, "shutdown",
                           G_CALLBACK(+[](Impl* self) { self->owner.alive_ = false; }), &d);
  // The window is hidden, never closed, so the application holds itself while it runs.
  g_signal_connect_swapped(
      d.app, "startup",
      G_CALLBACK(+[](Impl* self) { g_application_hold(G_APPLICATION(self->app)); }), &d);
  return g_application_run(G_APPLICATION(d.app), argc, argv);
}

core::Status DesktopShell::OpenURL(std::string_view url) {
  // Only web addresses: the services open the relay's pages, never files or other programs.
  if (!url.starts_with("https://") && !url.starts_with("http://")) {
    return std::unexpected(core::Errorf("open %q: not a web address", url));
  }
  return impl_->OnUI([&]() -> core::Status {
    GAppLaunchContext* launch = g_app_launch_context_new();
    // The browser draws as it would without us.
    if (setNoDMABufRenderer) g_app_launch_context_unsetenv(launch, kNoDMABufRenderer);
    GError* err = nullptr;
    const bool launched = g_app_info_launch_default_for_uri(std::string(url).c_str(), launch, &err);
    g_object_unref(launch);
    if (!launched) {
      core::Error e = core::Errorf("open browser: %s", err ? err->message : "failed");
      g_clear_error(&err);
      return std::unexpected(e);
    }
    return core::Ok();
  });
}

core::Status DesktopShell::WriteClipboard(std::string_view text) {
  if (!Exists()) return std::unexpected(core::Error("application not running"));
  return impl_->OnUI([&]() -> core::Status {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
    gtk_clipboard_store(clipboard);
    return core::Ok();
  });
}

void DesktopShell::SetWindowTitle(std::string_view title) {
  if (!Exists()) return;
  impl_->OnUI([&] {
    if (impl_->window) gtk_window_set_title(GTK_WINDOW(impl_->window), std::string(title).c_str());
  });
}

void DesktopShell::Emit(std::string_view name, std::string_view dataJSON) {
  if (!Exists() || !impl_->bridge) return;
  impl_->bridge->Emit(name, dataJSON);
}

core::Result<std::string> DesktopShell::ChooseFolder(std::string_view initial,
                                                     std::string_view title) {
  if (!Exists()) return std::unexpected(core::Error("no app"));
  return impl_->OnUI([&]() -> core::Result<std::string> {
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(std::string(title).c_str(), GTK_WINDOW(impl_->window),
                                    GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "选择", "取消");
    if (!initial.empty()) {
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), std::string(initial).c_str());
    }
    std::string chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      if (char* folder = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
        chosen = folder;
        g_free(folder);
      }
    }
    g_object_unref(dialog);
    return chosen;
  });
}

void DesktopShell::Quit() {
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        if (auto* app = static_cast<GApplication*>(data)) g_application_quit(app);
        return G_SOURCE_REMOVE;
      },
      impl_->app);
}

}  // namespace quorvex::shell
