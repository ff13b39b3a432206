/*
 * Hosts a WebView2 control inside a parent window. Start loads the loader library, checks that a
 * runtime is installed and asks for an environment. The runtime then drives the chain
 * OnEnvironment → OnController → Configure → Navigate through completion handlers. Impl is
 * shared-owned by WebViewHost, and every runtime callback holds only a weak reference to it, so a
 * callback that arrives after the host is destroyed does nothing. A failure is routed through
 * Fail: while Start runs it is kept for Start to return, and afterwards it is handed to
 * events.failed.
 */
#include "shell/webview2_host.h"

#include <shlwapi.h>

#include <optional>

#include "core/format.h"
#include "platform/utf16.h"
#include "shell/scheme.h"
#include "shell/webview2_com.h"

namespace quorvex::shell {
namespace {

using webview2::ComPtr;
using webview2::CoString;

using CreateEnvironment =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using AvailableVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

// Joins the step's text, the system's message for `hr` and `hr` itself in hexadecimal into one
// error.
core::Error Failure(std::string_view what, HRESULT hr) {
  return core::Errorf("%s: %s (0x%x)", what,
                      platform::windows::SystemMessage(static_cast<unsigned long>(hr)),
                      static_cast<unsigned long>(hr));
}

// The raw header lines CreateWebResourceResponse takes.
std::wstring HeaderLines(const Response& r) {
  // The Content-Type line always comes first, and each further header is joined with CRLF, with no
  // trailing CRLF. For example, mime "text/html" and one header "X: y" give "Content-Type:
  // text/html\r\nX: y".
  std::string lines = "Content-Type: " + r.mime;
  for (const auto& [name, value] : r.headers) lines += "\r\n" + name + ": " + value;
  return platform::windows::Wide(lines);
}

// Only 200 gets "OK"; every other status, whatever it is, is given "Not Found" as its reason
// phrase.
std::string_view Reason(int status) { return status == 200 ? "OK" : "Not Found"; }

// Adds `handler` to one of the web view's events through `add`, its add_ method. The token is
// not kept: the handlers go with the web view.
template <class View, class Add, class Handler>
HRESULT Subscribe(View* view, Add add, const ComPtr<Handler>& handler) {
  EventRegistrationToken token{};
  // `add` is a member-function pointer called on `view`. The handler made by the caller is a
  // temporary ComPtr, so after this full expression it lives on only through references the add_
  // method took.
  return (view->*add)(handler.Get(), &token);
}

}  // namespace

// Must be created with make_shared, as Start does; otherwise weak_from_this is empty and every
// callback would find the host gone.
struct WebViewHost::Impl : std::enable_shared_from_this<WebViewHost::Impl> {
  WebViewHostOptions options;
  WebViewHostEvents events;
  HWND parent = nullptr;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> view;
  // While Start runs, a failure is Start's to return; afterwards it goes to events.failed.
  bool starting = true;
  // Holds only the first failure during Start; Fail drops later ones.
  std::optional<core::Error> startFailure;
  // Asked for before the controller came.
  std::optional<RECT> bounds;
  // Applied when the controller arrives; SetVisible updates it beforehand.
  bool visible = true;

  // With no failed handler set, a failure after Start is dropped.
  void Fail(core::Error error) {
    if (starting) {
      if (!startFailure) startFailure = std::move(error);
      return;
    }
    if (events.failed) events.failed(error);
  }

  HRESULT OnEnvironment(HRESULT hr, ICoreWebView2Environment* created) {
    // A success code with a null environment is reported as E_POINTER. S_OK is returned either
    // way, because the failure travels through Fail rather than back to the runtime.
    if (FAILED(hr) || !created) {
      Fail(Failure("WebView2: create the environment", FAILED(hr) ? hr : E_POINTER));
      return S_OK;
    }
    // Kept because OnResource needs it to build responses.
    environment = created;
    // The controller may come after the host has gone.
    const HRESULT asked = environment->CreateCoreWebView2Controller(
        parent, webview2::ControllerCompleted::Make([self = weak_from_this()](
                                                        HRESULT h, ICoreWebView2Controller* c) {
                  const auto alive = self.lock();
                  return alive ? alive->OnController(h, c) : S_OK;
                }).Get());
    // This is the call itself being refused; a failure of the asynchronous creation arrives later
    // in OnController.
    if (FAILED(asked)) Fail(Failure("WebView2: create the controller", asked));
    return S_OK;
  }

  HRESULT OnController(HRESULT hr, ICoreWebView2Controller* created) {
    if (FAILED(hr) || !created) {
      Fail(Failure("WebView2: create the controller", FAILED(hr) ? hr : E_POINTER));
      return S_OK;
    }
    controller = created;
    if (const HRESULT got = controller->get_CoreWebView2(&view); FAILED(got) || !view) {
      Fail(Failure("WebView2: get the web view", FAILED(got) ? got : E_POINTER));
      return S_OK;
    }
    // Configure runs before Navigate, so the resource filter, the event handlers and the bridge
    // script are all in place before the first document is requested.
    if (const HRESULT set = Configure(); FAILED(set)) {
      Fail(Failure("WebView2: set the web view up", set));
      return S_OK;
    }
    RECT area{};
    // Bounds given through SetBounds before the controller existed take precedence. Otherwise the
    // web view fills the whole client area; if GetClientRect fails, `area` stays all zero.
    if (bounds) {
      area = *bounds;
    } else {
      ::GetClientRect(parent, &area);
    }
    // A web view that cannot be placed, shown or given the page is as good as none.
    if (const HRESULT placed = controller->put_Bounds(area); FAILED(placed)) {
      Fail(Failure("WebView2: place the web view", placed));
      return S_OK;
    }
    if (const HRESULT shown = controller->put_IsVisible(visible ? TRUE : FALSE); FAILED(shown)) {
      Fail(Failure("WebView2: show the web view", shown));
      return S_OK;
    }
    // Opens the tree's root: the origin followed by "/", which the filter set in Configure routes
    // to OnResource.
    const HRESULT opened = view->Navigate(platform::windows::Wide(options.origin + "/").c_str());
    if (FAILED(opened)) {
      Fail(Failure("WebView2: open the page", opened));
      return S_OK;
    }
    // ready fires only after every step above has succeeded.
    if (events.ready) events.ready();
    return S_OK;
  }

  // An event handler that reaches the host only while it lives: the web view may still raise an
  // event after Close(), when the host is gone.
  template <class Args>
  auto Guarded(HRESULT (Impl::*handle)(Args*)) {
    // The sending web view is dropped and only the event's arguments reach the member. S_OK is
    // returned when the Impl is already gone.
    return [self = weak_from_this(), handle](ICoreWebView2*, Args* args) {
      const auto alive = self.lock();
      return alive ? (alive.get()->*handle)(args) : S_OK;
    };
  }

  // Returns the first failing HRESULT, and S_OK only once the bridge script has been submitted.
  HRESULT Configure() {
    ComPtr<ICoreWebView2Settings> settings;
    HRESULT hr = view->get_Settings(&settings);
    if (FAILED(hr)) return hr;
    const BOOL tools = options.developerTools ? TRUE : FALSE;
    // The initializer list makes all five put_ calls before any result is checked; the loop then
    // reports the first failure in list order.
    for (const HRESULT set :
         {settings->put_IsWebMessageEnabled(TRUE), settings->put_AreHostObjectsAllowed(FALSE),
          settings->put_AreDevToolsEnabled(tools),
          settings->put_AreDefaultContextMenusEnabled(tools),
          settings->put_IsStatusBarEnabled(FALSE)}) {
      if (FAILED(set)) return set;
    }
    // Matches every request under the origin, in every resource context, so all of them reach
    // OnResource.
    const std::wstring filter = platform::windows::Wide(options.origin + "/*");
    hr = view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    if (FAILED(hr)) return hr;
    // As with the settings, all six subscriptions are made before any result is examined.
    for (const HRESULT added : {
             Subscribe(view.Get(), &ICoreWebView2::add_WebResourceRequested,
                       webview2::WebResourceRequested::Make(Guarded(&Impl::OnResource))),
             Subscribe(view.Get(), &ICoreWebView2::add_NavigationStarting,
                       webview2::NavigationStarting::Make(Guarded(&Impl::OnNavigation))),
             Subscribe(view.Get(), &ICoreWebView2::add_NewWindowRequested,
                       webview2::NewWindowRequested::Make(Guarded(&Impl::OnNewWindow))),
             Subscribe(view.Get(), &ICoreWebView2::add_PermissionRequested,
                       webview2::PermissionRequested::Make(
                           [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
                             // Every permission is denied. The handler touches no host state, so
                             // it needs no guard.
                             return args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
                           })),
             Subscribe(view.Get(), &ICoreWebView2::add_DocumentTitleChanged,
                       webview2::DocumentTitleChanged::Make(Guarded(&Impl::OnTitle))),
             Subscribe(view.Get(), &ICoreWebView2::add_WebMessageReceived,
                       webview2::WebMessageReceived::Make(Guarded(&Impl::OnMessage))),
         }) {
      if (FAILED(added)) return added;
    }
    // Downloads came with a later version of the interface; a runtime without it has none.
    ComPtr<ICoreWebView2_4> withDownloads;
    if (SUCCEEDED(view->QueryInterface(IID_ICoreWebView2_4, &withDownloads))) {
      hr = Subscribe(withDownloads.Get(), &ICoreWebView2_4::add_DownloadStarting,
                     webview2::DownloadStarting::Make(
                         [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
                           return args->put_Cancel(TRUE);
                         }));
      if (FAILED(hr)) return hr;
    }
    // Adding the script completes asynchronously, possibly after Start has returned. A failure
    // then goes through Fail: to startFailure if Start is still running, otherwise to
    // events.failed.
    return view->AddScriptToExecuteOnDocumentCreated(
        platform::windows::Wide(options.script).c_str(),
        webview2::ScriptAdded::Make([self = weak_from_this()](HRESULT added, LPCWSTR) {
          // Without its script the page has no bridge: as good as no web view.
          if (const auto alive = self.lock(); alive && FAILED(added)) {
            alive->Fail(Failure("WebView2: add the bridge script", added));
          }
          return S_OK;
        }).Get());
  }

  HRESULT OnTitle(IUnknown*) {
    CoString title;
    // The title is read afresh from the view; a failed read sends nothing.
    if (SUCCEEDED(view->get_DocumentTitle(title.out())) && events.title) {
      events.title(platform::windows::Utf8(title.view()));
    }
    return S_OK;
  }

  HRESULT OnResource(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    CoString uri;
    // If the request or its URI cannot be read, no response is set and the event is not treated as
    // an error.
    if (FAILED(args->get_Request(&request)) || FAILED(request->get_Uri(uri.out()))) return S_OK;
    const Response r = Serve(options.tree, platform::windows::Utf8(uri.view()), options.origin);
    ComPtr<IStream> body;
    body.Attach(::SHCreateMemStream(reinterpret_cast<const BYTE*>(r.body.data()),
                                    static_cast<UINT>(r.body.size())));
    // SHCreateMemStream returns null when it cannot create the stream, which is reported as
    // E_OUTOFMEMORY.
    if (!body) return E_OUTOFMEMORY;
    ComPtr<ICoreWebView2WebResourceResponse> response;
    const HRESULT hr = environment->CreateWebResourceResponse(
        body.Get(), r.status, platform::windows::Wide(Reason(r.status)).c_str(),
        HeaderLines(r).c_str(), &response);
    if (FAILED(hr)) return hr;
    return args->put_Response(response.Get());
  }

  HRESULT OnNavigation(ICoreWebView2NavigationStartingEventArgs* args) {
    CoString uri;
    // A URI that cannot be read is treated like a foreign one and cancelled. loading fires once
    // for each navigation that is allowed.
    if (SUCCEEDED(args->get_Uri(uri.out())) &&
        IsOwnDocument(platform::windows::Utf8(uri.view()), options.origin)) {
      if (events.loading) events.loading();
      return S_OK;
    }
    return args->put_Cancel(TRUE);
  }

  HRESULT OnNewWindow(ICoreWebView2NewWindowRequestedEventArgs* args) {
    CoString uri;
    // The event is marked handled before the URI is read, and that result is what gets returned.
    // newWindow is called only when the URI could be read.
    const HRESULT hr = args->put_Handled(TRUE);
    if (SUCCEEDED(args->get_Uri(uri.out())) && events.newWindow) {
      events.newWindow(platform::windows::Utf8(uri.view()));
    }
    return hr;
  }

  HRESULT OnMessage(ICoreWebView2WebMessageReceivedEventArgs* args) {
    CoString source, text;
    // The bridge posts its messages as strings of JSON; anything else is not ours.
    if (FAILED(args->get_Source(source.out())) ||
        FAILED(args->TryGetWebMessageAsString(text.out()))) {
      // A message that is not a string, such as one posted as a JSON object, makes
      // TryGetWebMessageAsString fail and is dropped silently.
      return S_OK;
    }
    if (events.message) {
      events.message(platform::windows::Utf8(source.view()), platform::windows::Utf8(text.view()));
    }
    return S_OK;
  }
};

WebViewHost::WebViewHost(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebViewHost::~WebViewHost() {
  // Without a controller there is nothing to close. Once impl_ is released, guarded callbacks can
  // no longer lock the Impl.
  if (impl_->controller) impl_->controller->Close();
}

core::Result<std::unique_ptr<WebViewHost>> WebViewHost::Start(HWND parent,
                                                              WebViewHostOptions options,
                                                              WebViewHostEvents events) {
  // The loader stays loaded for the rest of the process: the runtime it loaded may still call
  // back into it while its last objects go.
  HMODULE loader = ::LoadLibraryW(platform::windows::SystemPath(options.loader).c_str());
  if (!loader) {
    return std::unexpected(core::Errorf("WebView2: load %s: %s",
                                        platform::windows::PathText(options.loader),
                                        platform::windows::SystemMessage(::GetLastError())));
  }
  // The double cast through void* converts FARPROC to the exact function-pointer type.
  auto version = reinterpret_cast<AvailableVersion>(reinterpret_cast<void*>(
      ::GetProcAddress(loader, "GetAvailableCoreWebView2BrowserVersionString")));
  auto create = reinterpret_cast<CreateEnvironment>(reinterpret_cast<void*>(
      ::GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
  if (!version || !create) {
    return std::unexpected(core::Error("WebView2: the loader lacks its functions"));
  }
  CoString found;
  // A null folder asks for the installed runtime's version. An empty version string counts as no
  // runtime and is reported as E_FAIL.
  if (const HRESULT hr = version(nullptr, found.out()); FAILED(hr) || found.view().empty()) {
    return std::unexpected(Failure("WebView2: no runtime installed", FAILED(hr) ? hr : E_FAIL));
  }

  auto impl = std::make_shared<Impl>();
  impl->options = std::move(options);
  impl->events = std::move(events);
  impl->parent = parent;
  Impl& d = *impl;
  // The host owns the Impl before create is called. If Start then returns an error, its destructor
  // still closes any controller that a synchronous callback may have made.
  std::unique_ptr<WebViewHost> host(new WebViewHost(impl));
  const std::wstring userData = platform::windows::SystemPath(d.options.userData);
  const HRESULT hr =
      create(nullptr, userData.c_str(), nullptr,
             webview2::EnvironmentCompleted::Make([self = std::weak_ptr(impl)](
                                                      HRESULT h, ICoreWebView2Environment* e) {
               const auto alive = self.lock();
               return alive ? alive->OnEnvironment(h, e) : S_OK;
             }).Get());
  // Callbacks that ran inside create have recorded their failures in startFailure; from here on,
  // Fail reports to events.failed.
  d.starting = false;
  // The refusal of create itself is reported ahead of any failure recorded by a callback.
  if (FAILED(hr)) return std::unexpected(Failure("WebView2: create the environment", hr));
  if (d.startFailure) return std::unexpected(*d.startFailure);
  return host;
}

// A web view that failed to follow its window keeps its last place and is tried again with the
// window's next move, so these failures are not reported.
void WebViewHost::SetBounds(const RECT& bounds) {
  // The bounds are stored even when the controller exists, so the record stays current.
  impl_->bounds = bounds;
  if (impl_->controller) (void)impl_->controller->put_Bounds(bounds);
}

void WebViewHost::SetVisible(bool visible) {
  impl_->visible = visible;
  if (impl_->controller) (void)impl_->controller->put_IsVisible(visible ? TRUE : FALSE);
}

void WebViewHost::ParentMoved() {
  if (impl_->controller) (void)impl_->controller->NotifyParentWindowPositionChanged();
}

// A message the page never gets leaves it waiting for an answer: the web view has failed.
void WebViewHost::Post(std::string_view json) {
  // Before the web view exists, a message is dropped without any report.
  if (!impl_->view) return;
  const HRESULT sent = impl_->view->PostWebMessageAsJson(platform::windows::Wide(json).c_str());
  // Post runs after Start, so this failure reaches events.failed.
  if (FAILED(sent)) impl_->Fail(Failure("WebView2: send a message to the page", sent));
}

}  // namespace quorvex::shell
