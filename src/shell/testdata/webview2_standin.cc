// A stand-in for the WebView2 runtime's EmbeddedBrowserWebView.dll, for the host's tests: the
// real loader finds it where an installed runtime lives and calls its entry point. It
// implements the interfaces the host uses, records every call, and raises the page's events
// when the test asks (webview2_standin.h). It draws nothing and runs no script.
//
// QUORVEX_STANDIN_FAIL set to "environment" or "controller" makes that creation fail;
// QUORVEX_STANDIN_PAGE_CALL names a call that the page makes once its document has loaded, as
// the real page does through the bridge script (hello, then the call under the key it got);
// QUORVEX_STANDIN_LOG names a file the log is appended to as well, for a test that runs the
// program in a process of its own. The host's navigations load as the runtime's do: the
// navigation's event, then the document's request, whose answer is logged.
#include "shell/testdata/webview2_standin.h"

#include <WebView2.h>
#include <shlwapi.h>
#include <wrl/client.h>

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/utf16.h"
#include "shell/webview2_com.h"

namespace {

using quorvex::platform::windows::Utf8;
using quorvex::platform::windows::Wide;
using quorvex::shell::webview2::ComPtr;
using quorvex::shell::webview2::MakeCom;
using quorvex::shell::webview2::Unknown;

// Guards logText; Record and the exports that read or clear the log take it.
std::mutex logMu;
// Holds the whole log since the last StandinReset, one line per recorded event, each ending in a
// newline.
std::string logText;

// A null wide string is logged as "(null)", so the log shows that the host passed none.
std::string Text(LPCWSTR wide) { return wide ? Utf8(wide) : std::string("(null)"); }

// Appends `text` to the file QUORVEX_STANDIN_LOG names, if it does.
void Append(const std::string& text) {
  wchar_t name[MAX_PATH];
  const DWORD n = ::GetEnvironmentVariableW(L"QUORVEX_STANDIN_LOG", name, MAX_PATH);
  // Zero means the variable is unset, and a value at or above MAX_PATH is the size the name would
  // need, so an over-long name is skipped rather than truncated.
  if (n == 0 || n >= MAX_PATH) return;
  // The file is opened and closed for every line. FILE_APPEND_DATA makes each write land at the
  // end even while another process appends to the same file, and the sharing flags let a test read
  // it while the program runs.
  HANDLE file = ::CreateFileW(name, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::CloseHandle(file);
}

// Keeps the in-memory log and the optional file in step; the newline is added here, so callers
// pass bare text.
void Record(const std::string& line) {
  std::lock_guard lock(logMu);
  logText += line + "\n";
  Append(line + "\n");
}

// The size of an icon, "none" for none.
std::string IconSize(HICON icon) {
  ICONINFO info{};
  // GetIconInfo creates bitmaps that the caller must delete, which is why they are freed below
  // once measured; a null or unreadable icon reports "none".
  if (!icon || !::GetIconInfo(icon, &info)) return "none";
  BITMAP mask{};
  ::GetObjectW(info.hbmMask, sizeof mask, &mask);
  // A monochrome icon's mask holds the image below the mask.
  const LONG height = info.hbmColor ? mask.bmHeight : mask.bmHeight / 2;
  // hbmColor is null for a monochrome icon, so a colour bitmap is deleted only when one was made.
  if (info.hbmColor) ::DeleteObject(info.hbmColor);
  ::DeleteObject(info.hbmMask);
  // A colour icon whose mask is 48 by 48 gives "48x48"; a monochrome one whose mask is 32 by 64
  // gives "32x32".
  return std::to_string(mask.bmWidth) + "x" + std::to_string(height);
}

LPWSTR Copy(std::wstring_view text) {
  // The caller releases COM out-parameter strings with CoTaskMemFree, so they are allocated with
  // CoTaskMemAlloc; one extra wide character holds the terminator.
  auto* out = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  // If the allocation fails, the caller receives a null string.
  if (!out) return nullptr;
  std::memcpy(out, text.data(), text.size() * sizeof(wchar_t));
  out[text.size()] = L'\0';
  return out;
}

// Read from the process, which the test changes after this library was loaded.
bool Failing(const char* what) {
  char fail[32] = "";
  ::GetEnvironmentVariableA("QUORVEX_STANDIN_FAIL", fail, sizeof fail);
  // Only an exact match of the whole value counts, so an unset variable makes neither creation
  // fail.
  return std::strcmp(fail, what) == 0;
}

// Completion handlers run later from the thread's message loop, as the runtime's do.
std::deque<std::function<void()>> later;
// A zero-delay timer set with no window fires from the message loop of the thread that set it. The
// handler kills its own timer so it fires once, then drains the queue, including jobs queued by
// the jobs it runs.
void CALLBACK RunLater(HWND, UINT, UINT_PTR timer, DWORD) {
  ::KillTimer(nullptr, timer);
  while (!later.empty()) {
    // The job is moved out and popped before it runs, so a job that queues another does not
    // disturb the element being run.
    auto job = std::move(later.front());
    later.pop_front();
    job();
  }
}
// Each call sets a fresh timer; the first one to fire runs every queued job, and the others find
// the queue empty.
void Later(std::function<void()> job) {
  later.push_back(std::move(job));
  ::SetTimer(nullptr, 0, 0, RunLater);
}

// Hands out a reference through an out parameter, as every getter of the runtime does.
template <class T, class I>
HRESULT Give(T* object, I** out) {
  // The caller gets its own reference, so a non-null object is AddRef'd; a null object is handed
  // out as null with S_OK.
  if (!out) return E_POINTER;
  *out = object;
  if (object) object->AddRef();
  return S_OK;
}

// A method the host has no business calling: recorded, and refused.
#define STUB(name, ...)                                  \
  HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override { \
    Record("unexpected " #name);                         \
    return E_NOTIMPL;                                    \
  }
// A property the host reads and writes, kept in `member`.
#define PROPERTY(name, Type, member)                         \
  HRESULT STDMETHODCALLTYPE get_##name(Type* out) override { \
    *out = member;                                           \
    return S_OK;                                             \
  }                                                          \
  HRESULT STDMETHODCALLTYPE put_##name(Type in) override {   \
    member = in;                                             \
    return S_OK;                                             \
  }
// A text the host reads, a copy of `member` for it to free.
#define READ_TEXT(method, member)                          \
  HRESULT STDMETHODCALLTYPE method(LPWSTR* out) override { \
    *out = Copy(member);                                   \
    return S_OK;                                           \
  }
// A setting read before it was ever written returns FALSE, since std::map's operator[] inserts a
// zero BOOL. Every write is logged, for example as "Settings.put_AreDevToolsEnabled 0".
#define SETTING(name)                                                     \
  HRESULT STDMETHODCALLTYPE get_##name(BOOL* value) override {            \
    *value = values[#name];                                               \
    return S_OK;                                                          \
  }                                                                       \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override {             \
    values[#name] = value;                                                \
    Record(std::string("Settings.put_" #name " ") + (value ? "1" : "0")); \
    return S_OK;                                                          \
  }

// Every settings property is kept in one map keyed by the property's name, so later reads and the
// log agree with what the host wrote.
class Settings final : public Unknown<ICoreWebView2Settings, IID_ICoreWebView2Settings> {
 public:
  SETTING(IsScriptEnabled)
  SETTING(IsWebMessageEnabled)
  SETTING(AreDefaultScriptDialogsEnabled)
  SETTING(IsStatusBarEnabled)
  SETTING(AreDevToolsEnabled)
  SETTING(AreDefaultContextMenusEnabled)
  SETTING(AreHostObjectsAllowed)
  SETTING(IsZoomControlEnabled)
  SETTING(IsBuiltInErrorPageEnabled)

 private:
  std::map<std::string, BOOL> values;
};

// This is the answer object the host builds through Environment::CreateWebResourceResponse and
// puts on ResourceArgs; Fetch reads its fields directly.
class Response final
    : public Unknown<ICoreWebView2WebResourceResponse, IID_ICoreWebView2WebResourceResponse> {
 public:
  // Null reason or header texts are kept as empty strings, and the headers stay as one text,
  // exactly as given.
  Response(IStream* content, int status, LPCWSTR reason, LPCWSTR headers)
      : content(content),
        status(status),
        reason(reason ? reason : L""),
        headers(headers ? headers : L"") {}
  // CopyTo hands the host its own reference to the content stream, or null when there is none.
  HRESULT STDMETHODCALLTYPE get_Content(IStream** out) override { return content.CopyTo(out); }
  HRESULT STDMETHODCALLTYPE put_Content(IStream* in) override {
    content = in;
    return S_OK;
  }
  STUB(get_Headers, ICoreWebView2HttpResponseHeaders**)
  PROPERTY(StatusCode, int, status)
  READ_TEXT(get_ReasonPhrase, reason)
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR in) override {
    reason = in;
    return S_OK;
  }

  // Holds the body as the host gave it; ReadAll rewinds it before reading.
  ComPtr<IStream> content;
  int status;
  std::wstring reason, headers;
};

// The request's address is fixed when it is built, and its method always reads as GET; the host
// may change neither.
class Request final
    : public Unknown<ICoreWebView2WebResourceRequest, IID_ICoreWebView2WebResourceRequest> {
 public:
  explicit Request(std::wstring uri) : uri(uri) {}
  READ_TEXT(get_Uri, uri)
  STUB(put_Uri, LPCWSTR)
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* out) override {
    *out = Copy(L"GET");
    return S_OK;
  }
  STUB(put_Method, LPCWSTR)
  STUB(get_Content, IStream**)
  STUB(put_Content, IStream*)
  STUB(get_Headers, ICoreWebView2HttpRequestHeaders**)

  std::wstring uri;
};

// Holds the arguments of one resource request: the host reads the request and may set a response,
// which stays null unless a handler puts one.
class ResourceArgs final : public Unknown<ICoreWebView2WebResourceRequestedEventArgs,
                                          IID_ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  explicit ResourceArgs(std::wstring uri) : request(MakeCom<Request>(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    // Hands out the same Request each time, so every handler sees one object.
    return Give(request.Get(), out);
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** out) override {
    return response.CopyTo(out);
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* in) override {
    response = in;
    return S_OK;
  }
  STUB(GetDeferral, ICoreWebView2Deferral**)
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) override {
    *out = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
    // Every request is reported as a document request, whatever it fetches.
    return S_OK;
  }

  ComPtr<Request> request;
  ComPtr<ICoreWebView2WebResourceResponse> response;
};

// Holds a navigation's arguments; the host cancels by setting Cancel, which Load reads once the
// event has run.
class NavigationArgs final : public Unknown<ICoreWebView2NavigationStartingEventArgs,
                                            IID_ICoreWebView2NavigationStartingEventArgs> {
 public:
  explicit NavigationArgs(std::wstring uri) : uri(uri) {}
  READ_TEXT(get_Uri, uri)
  STUB(get_IsUserInitiated, BOOL*)
  STUB(get_IsRedirected, BOOL*)
  STUB(get_RequestHeaders, ICoreWebView2HttpRequestHeaders**)
  PROPERTY(Cancel, BOOL, cancel)
  STUB(get_NavigationId, UINT64*)

  std::wstring uri;
  // Stays FALSE unless a handler cancels, so with no handler every navigation goes on to its
  // request.
  BOOL cancel = FALSE;
};

// When a handler sets Handled, StandinNewWindow returns 1.
class NewWindowArgs final : public Unknown<ICoreWebView2NewWindowRequestedEventArgs,
                                           IID_ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit NewWindowArgs(std::wstring uri) : uri(uri) {}
  READ_TEXT(get_Uri, uri)
  STUB(put_NewWindow, ICoreWebView2*)
  STUB(get_NewWindow, ICoreWebView2**)
  PROPERTY(Handled, BOOL, handled)
  STUB(get_IsUserInitiated, BOOL*)
  STUB(GetDeferral, ICoreWebView2Deferral**)
  STUB(get_WindowFeatures, ICoreWebView2WindowFeatures**)

  std::wstring uri;
  BOOL handled = FALSE;
};

// Holds a message from the page: its source address and its text, which is offered only as a
// string.
class MessageArgs final : public Unknown<ICoreWebView2WebMessageReceivedEventArgs,
                                         IID_ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  MessageArgs(std::wstring source, std::wstring text) : source(source), text(text) {}
  READ_TEXT(get_Source, source)
  STUB(get_WebMessageAsJson, LPWSTR*)
  READ_TEXT(TryGetWebMessageAsString, text)

  std::wstring source, text;
};

class PermissionArgs final : public Unknown<ICoreWebView2PermissionRequestedEventArgs,
                                            IID_ICoreWebView2PermissionRequestedEventArgs> {
 public:
  // The test passes a raw number, which is cast straight to the permission kind that the host's
  // handler reads.
  explicit PermissionArgs(int kind) : kind(static_cast<COREWEBVIEW2_PERMISSION_KIND>(kind)) {}
  STUB(get_Uri, LPWSTR*)
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* out) override {
    *out = kind;
    return S_OK;
  }
  STUB(get_IsUserInitiated, BOOL*)
  PROPERTY(State, COREWEBVIEW2_PERMISSION_STATE, state)
  STUB(GetDeferral, ICoreWebView2Deferral**)

  COREWEBVIEW2_PERMISSION_KIND kind;
  // Stays DEFAULT unless a handler sets another state; StandinPermission returns it as an int.
  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
};

// Only Cancel is backed, and StandinDownload reports it.
class DownloadArgs final : public Unknown<ICoreWebView2DownloadStartingEventArgs,
                                          IID_ICoreWebView2DownloadStartingEventArgs> {
 public:
  STUB(get_DownloadOperation, ICoreWebView2DownloadOperation**)
  PROPERTY(Cancel, BOOL, cancel)
  STUB(get_ResultFilePath, LPWSTR*)
  STUB(put_ResultFilePath, LPCWSTR)
  STUB(get_Handled, BOOL*)
  STUB(put_Handled, BOOL)
  STUB(GetDeferral, ICoreWebView2Deferral**)

  BOOL cancel = FALSE;
};

// The handlers of one event, by registration token.
template <class Handler>
class Event {
 public:
  // Tokens start at 1 and grow by one per registration on this event, so none is reused and
  // removing an old token cannot drop a newer handler. Each handler is kept with a reference of
  // its own.
  HRESULT Add(const char* name, Handler* handler, EventRegistrationToken* token) {
    if (!handler || !token) return E_POINTER;
    token->value = ++next_;
    handlers_[token->value] = handler;
    Record(std::string("add_") + name);
    return S_OK;
  }
  HRESULT Remove(EventRegistrationToken token) {
    // An unknown or already removed token is ignored, and the call still succeeds.
    handlers_.erase(token.value);
    return S_OK;
  }
  template <class Args>
  void Raise(ICoreWebView2* sender, Args* args) {
    // A handler may remove itself; the copy keeps it alive for its call.
    auto handlers = handlers_;
    // Handlers run in registration order, because tokens only increase and the map is ordered by
    // token.
    for (auto& [token, handler] : handlers) handler->Invoke(sender, args);
  }
  // Drops every handler and the references held on them, so the host's handlers are released when
  // the view closes.
  void Clear() { handlers_.clear(); }

 private:
  std::map<INT64, ComPtr<Handler>> handlers_;
  INT64 next_ = 0;
};

// An event backed by a member; Add logs the registration as "add_" followed by the event's name.
#define EVENT(name, Handler, member)                                                     \
  HRESULT STDMETHODCALLTYPE add_##name(Handler* h, EventRegistrationToken* t) override { \
    return member.Add(#name, h, t);                                                      \
  }                                                                                      \
  HRESULT STDMETHODCALLTYPE remove_##name(EventRegistrationToken t) override {           \
    return member.Remove(t);                                                             \
  }
// An event the host is not expected to use: adding or removing a handler is logged as unexpected
// and refused.
#define NO_EVENT(name, Handler)                       \
  STUB(add_##name, Handler*, EventRegistrationToken*) \
  STUB(remove_##name, EventRegistrationToken)

// Returns the body of a response as bytes, or an empty string for a null stream.
std::string ReadAll(IStream* stream) {
  std::string body;
  if (!stream) return body;
  LARGE_INTEGER start{};
  // The host may hand over a stream left at its end after writing, so reading starts from the
  // beginning.
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  // Reads 4096 bytes at a time until a read fails or returns nothing.
  char chunk[4096];
  ULONG got = 0;
  while (SUCCEEDED(stream->Read(chunk, sizeof chunk, &got)) && got > 0) body.append(chunk, got);
  return body;
}

// Matches a filter pattern in which '*' stands for any run of characters, empty included, and
// every other character must match exactly, case included. For "a*c" against "abbc", the star
// tries zero, one and then two characters, and the remaining "c" matches on the third try.
bool Matches(std::wstring_view pattern, std::wstring_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern.front() == L'*') {
    // i runs up to text.size() inclusive, so a star can also take the whole remaining text.
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (Matches(pattern.substr(1), text.substr(i))) return true;
    }
    return false;
  }
  return !text.empty() && pattern.front() == text.front() &&
         Matches(pattern.substr(1), text.substr(1));
}

// One object implements ICoreWebView2_4 and, through inheritance, the three earlier interfaces,
// whose members are grouped below under their names.
class WebView final : public Unknown<ICoreWebView2_4, IID_ICoreWebView2, IID_ICoreWebView2_2,
                                     IID_ICoreWebView2_3, IID_ICoreWebView2_4> {
 public:
  WebView() : settings(MakeCom<Settings>()) {}

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    return Give(settings.Get(), out);
  }
  READ_TEXT(get_Source, source)
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    // The navigation is logged at once but loaded later from the message loop, so Source already
    // reads the new address before the navigation event fires.
    Record("Navigate " + Text(uri));
    source = uri ? uri : L"";
    // The reference captured by the job keeps the view alive until the deferred load has run, even
    // if the host releases the view first.
    ComPtr<WebView> self(this);
    Later([self, target = source] { (void)self->Load(target); });
    return S_OK;
  }
  STUB(NavigateToString, LPCWSTR)
  EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler, navigationStarting)
  NO_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler)
  NO_EVENT(SourceChanged, ICoreWebView2SourceChangedEventHandler)
  NO_EVENT(HistoryChanged, ICoreWebView2HistoryChangedEventHandler)
  NO_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
  NO_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler)
  NO_EVENT(FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
  NO_EVENT(ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler)
  EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler, permissionRequested)
  NO_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler)
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    // The script is logged whole and completion is reported later with a fixed identifier; the
    // script itself is never run.
    Record("AddScriptToExecuteOnDocumentCreated " + Text(script));
    ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> done(handler);
    Later([done] { done->Invoke(S_OK, L"script-1"); });
    return S_OK;
  }
  STUB(RemoveScriptToExecuteOnDocumentCreated, LPCWSTR)
  STUB(ExecuteScript, LPCWSTR, ICoreWebView2ExecuteScriptCompletedHandler*)
  STUB(CapturePreview, COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
       ICoreWebView2CapturePreviewCompletedHandler*)
  STUB(Reload)
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    // Logs the host's message; when a page call is set and this is the key message, the page
    // answers with one call under that key.
    Record("PostWebMessageAsJson " + Text(json));
    const std::string message = Text(json);
    constexpr std::string_view kKey = R"("key":")";
    const std::size_t key = message.find(kKey);
    // Both the key type and a "key" field must be present; the key is the text up to the next
    // quote after the field.
    if (!pageCall.empty() && message.find(R"("type":"key")") != std::string::npos &&
        key != std::string::npos) {
      const std::size_t from = key + kKey.size();
      // For {"type":"key","key":"k1"} and a page call of ping, the page posts
      // {"type":"call","id":1,"key":"k1","name":"ping","args":[]}.
      const std::string call = R"({"type":"call","id":1,"key":")" +
                               message.substr(from, message.find('"', from) - from) +
                               R"(","name":")" + pageCall + R"(","args":[]})";
      Record("Page calls " + pageCall);
      PostAsPage(Wide(call));
    }
    return S_OK;
  }
  STUB(PostWebMessageAsString, LPCWSTR)
  EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler, webMessageReceived)
  STUB(CallDevToolsProtocolMethod, LPCWSTR, LPCWSTR,
       ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*)
  STUB(get_BrowserProcessId, UINT32*)
  STUB(get_CanGoBack, BOOL*)
  STUB(get_CanGoForward, BOOL*)
  STUB(GoBack)
  STUB(GoForward)
  STUB(GetDevToolsProtocolEventReceiver, LPCWSTR, ICoreWebView2DevToolsProtocolEventReceiver**)
  STUB(Stop)
  EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, newWindowRequested)
  EVENT(DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler, titleChanged)
  READ_TEXT(get_DocumentTitle, title)
  STUB(AddHostObjectToScript, LPCWSTR, VARIANT*)
  STUB(RemoveHostObjectFromScript, LPCWSTR)
  STUB(OpenDevToolsWindow)
  NO_EVENT(ContainsFullScreenElementChanged,
           ICoreWebView2ContainsFullScreenElementChangedEventHandler)
  STUB(get_ContainsFullScreenElement, BOOL*)
  EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler, resourceRequested)
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
      const LPCWSTR uri, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    // The context is logged as a number but not kept; only the pattern is used when matching.
    Record("AddWebResourceRequestedFilter " + Text(uri) + " " + std::to_string(context));
    filters.emplace_back(uri ? uri : L"");
    return S_OK;
  }
  STUB(RemoveWebResourceRequestedFilter, const LPCWSTR, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT)
  NO_EVENT(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler)
  // ICoreWebView2_2
  NO_EVENT(WebResourceResponseReceived, ICoreWebView2WebResourceResponseReceivedEventHandler)
  STUB(NavigateWithWebResourceRequest, ICoreWebView2WebResourceRequest*)
  NO_EVENT(DOMContentLoaded, ICoreWebView2DOMContentLoadedEventHandler)
  STUB(get_CookieManager, ICoreWebView2CookieManager**)
  STUB(get_Environment, ICoreWebView2Environment**)
  // ICoreWebView2_3
  STUB(TrySuspend, ICoreWebView2TrySuspendCompletedHandler*)
  STUB(Resume)
  STUB(get_IsSuspended, BOOL*)
  STUB(SetVirtualHostNameToFolderMapping, LPCWSTR, LPCWSTR, COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND)
  STUB(ClearVirtualHostNameToFolderMapping, LPCWSTR)
  // ICoreWebView2_4
  NO_EVENT(FrameCreated, ICoreWebView2FrameCreatedEventHandler)
  EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler, downloadStarting)

  // A request of the page, answered as StandinRequest says.
  int Fetch(const std::wstring& uri, std::string& answer) {
    bool filtered = false;
    // A request is raised only when some registered filter matches it, and Matches is no longer
    // called once one has.
    for (const std::wstring& filter : filters) filtered = filtered || Matches(filter, uri);
    // -1 means no filter covers the address, so the host's handlers never see it.
    if (!filtered) return -1;
    auto args = MakeCom<ResourceArgs>(uri);
    // Handlers run synchronously and a deferral is refused, so a response must be set before the
    // event returns.
    resourceRequested.Raise(this, args.Get());
    // Every response comes from our own environment.
    auto* response = static_cast<Response*>(args->response.Get());
    // -2 means no handler set a response.
    if (!response) return -2;
    // The answer is the status, the header text, a blank line and the body, for example "200\nX:
    // y\n\nabc".
    answer = std::to_string(response->status) + "\n" + Utf8(response->headers) + "\n\n" +
             ReadAll(response->content.Get());
    return 0;
  }

  // The top frame's navigation to `uri`: its event, and unless the host cancels it (1), the
  // document's request, logged as "Document <uri> <status> <bytes>" (or the failure's number).
  int Load(const std::wstring& uri) {
    // The order is: the navigation event, then unless it is cancelled the document's request
    // through Fetch, then the log line, then the hello when a page call is set.
    auto args = MakeCom<NavigationArgs>(uri);
    navigationStarting.Raise(this, args.Get());
    // A cancelled navigation logs nothing further and makes no request.
    if (args->cancel) return 1;
    std::string answer;
    const int got = Fetch(uri, answer);
    const std::size_t body = answer.find("\n\n");
    // For "200\nX: y\n\nabc", the status is the text before the first newline, "200", and the body
    // size is 13 minus 8 minus 2, which is 3.
    Record("Document " + Utf8(uri) + " " +
           (got == 0 ? answer.substr(0, answer.find('\n')) + " " +
                           std::to_string(answer.size() - body - 2)
                     : std::to_string(got)));
    // The variable is read on every load, so a test may change it between navigations; the hello
    // goes out only for a document that was served.
    pageCall = PageCall();
    if (!pageCall.empty() && got == 0) PostAsPage(LR"({"type":"hello"})");
    return 0;
  }

  // What the test's page calls once loaded; nothing for a page that calls nothing.
  static std::string PageCall() {
    // A name that is unset or needs 256 or more characters counts as no call.
    wchar_t name[256];
    const DWORD n = ::GetEnvironmentVariableW(L"QUORVEX_STANDIN_PAGE_CALL", name, 256);
    return n == 0 || n >= 256 ? std::string() : Utf8(name);
  }

  // A message of the top frame's document, later from the loop as the runtime raises it.
  void PostAsPage(std::wstring text) {
    // The job holds its own reference, so the view outlives the queued message. The source is read
    // only when the job runs, so a navigation in between changes it.
    ComPtr<WebView> self(this);
    Later([self, text = std::move(text)] {
      auto args = MakeCom<MessageArgs>(self->source, text);
      self->webMessageReceived.Raise(self.Get(), args.Get());
    });
  }

  // Called from Controller::Close: drops all of the host's handlers, so later Standin calls on
  // this view reach no handler.
  void Close() {
    navigationStarting.Clear();
    permissionRequested.Clear();
    webMessageReceived.Clear();
    newWindowRequested.Clear();
    titleChanged.Clear();
    resourceRequested.Clear();
    downloadStarting.Clear();
  }

  ComPtr<Settings> settings;
  std::wstring source, title;
  // Holds the page call read at the last load, empty for none; PostWebMessageAsJson consults it.
  std::string pageCall;
  // Keeps the patterns in the order the host added them; none is ever removed.
  std::vector<std::wstring> filters;
  Event<ICoreWebView2NavigationStartingEventHandler> navigationStarting;
  Event<ICoreWebView2PermissionRequestedEventHandler> permissionRequested;
  Event<ICoreWebView2WebMessageReceivedEventHandler> webMessageReceived;
  Event<ICoreWebView2NewWindowRequestedEventHandler> newWindowRequested;
  Event<ICoreWebView2DocumentTitleChangedEventHandler> titleChanged;
  Event<ICoreWebView2WebResourceRequestedEventHandler> resourceRequested;
  Event<ICoreWebView2DownloadStartingEventHandler> downloadStarting;
};

// The one web view of the process, for the page's side.
ComPtr<WebView> current;

class Controller final : public Unknown<ICoreWebView2Controller, IID_ICoreWebView2Controller> {
 public:
  // Each new controller's view becomes the current one, so the Standin exports act on the most
  // recently created view.
  explicit Controller(HWND parent) : parent(parent), view(MakeCom<WebView>()) { current = view; }
  STUB(get_IsVisible, BOOL*)
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    Record(std::string("Controller.put_IsVisible ") + (visible ? "1" : "0"));
    return S_OK;
  }
  STUB(get_Bounds, RECT*)
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
    Record("Controller.put_Bounds " + std::to_string(r.left) + " " + std::to_string(r.top) + " " +
           std::to_string(r.right) + " " + std::to_string(r.bottom));
    return S_OK;
  }
  STUB(get_ZoomFactor, double*)
  STUB(put_ZoomFactor, double)
  NO_EVENT(ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler)
  STUB(SetBoundsAndZoomFactor, RECT, double)
  STUB(MoveFocus, COREWEBVIEW2_MOVE_FOCUS_REASON)
  NO_EVENT(MoveFocusRequested, ICoreWebView2MoveFocusRequestedEventHandler)
  NO_EVENT(GotFocus, ICoreWebView2FocusChangedEventHandler)
  NO_EVENT(LostFocus, ICoreWebView2FocusChangedEventHandler)
  NO_EVENT(AcceleratorKeyPressed, ICoreWebView2AcceleratorKeyPressedEventHandler)
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* out) override {
    *out = parent;
    return S_OK;
  }
  STUB(put_ParentWindow, HWND)
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    Record("Controller.NotifyParentWindowPositionChanged");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    Record("Controller.Close");
    view->Close();
    // A later controller may have replaced the current view, so current is cleared only while it
    // still points to this one.
    if (current == view) current.Reset();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    return Give(view.Get(), out);
  }

  HWND parent;
  ComPtr<WebView> view;
};

// The environment that the entry point hands back; it creates controllers and responses.
class Environment final : public Unknown<ICoreWebView2Environment, IID_ICoreWebView2Environment> {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    // IsWindow shows whether the host passed a live window, and the parent's class icons, large
    // then small, are logged by size.
    char line[64];
    std::snprintf(line, sizeof line, "CreateCoreWebView2Controller %s",
                  ::IsWindow(parent) ? "window" : "no-window");
    Record(line);
    Record("Parent icons " +
           IconSize(reinterpret_cast<HICON>(::GetClassLongPtrW(parent, GCLP_HICON))) + " " +
           IconSize(reinterpret_cast<HICON>(::GetClassLongPtrW(parent, GCLP_HICONSM))));
    ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> done(handler);
    // The parent handle is captured by value; success and failure are both reported later from the
    // loop.
    Later([done, parent] {
      // The variable is read when the job runs, so a test may set it after the environment exists.
      if (Failing("controller")) {
        done->Invoke(E_FAIL, nullptr);
        return;
      }
      auto controller = MakeCom<Controller>(parent);
      done->Invoke(S_OK, controller.Get());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** out) override {
    // The new response's one reference passes to the caller through Detach, so none stays held
    // here.
    auto made = MakeCom<Response>(content, status, reason, headers);
    *out = made.Detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* out) override {
    *out = Copy(L"120.0.2210.91");
    return S_OK;
  }
  NO_EVENT(NewBrowserVersionAvailable, ICoreWebView2NewBrowserVersionAvailableEventHandler)
};

// Copies at most capacity bytes, writes no terminator, and always returns the full length. A
// caller whose buffer is smaller than that number can ask again with enough room, and a null
// buffer or zero capacity just asks for the length.
int CopyOut(const std::string& text, char* out, int capacity) {
  if (out && capacity > 0) {
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(capacity));
    std::memcpy(out, text.data(), n);
  }
  return static_cast<int>(text.size());
}

}  // namespace

extern "C" {

// The entry point the loader calls, with the parameters it passes.
__declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool, int runtimeType, LPCWSTR userDataFolder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // Every call is logged, even one without a handler, with the runtime type as a number and
  // whether options were given.
  Record("CreateWebViewEnvironmentWithOptionsInternal type=" + std::to_string(runtimeType) +
         " userData=" + Text(userDataFolder) + " options=" + (options ? "given" : "none"));
  if (!handler) return E_POINTER;
  // The loader lets go of this library once the call returns; the web view's objects live on.
  HMODULE self = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCWSTR>(&CreateWebViewEnvironmentWithOptionsInternal),
                       &self);
  // The handler is held until the deferred job has run.
  ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> done(handler);
  Later([done] {
    // As with the controller, failure reaches the host through the handler as E_FAIL, not as this
    // function's result.
    if (Failing("environment")) {
      done->Invoke(E_FAIL, nullptr);
      return;
    }
    auto environment = MakeCom<Environment>();
    done->Invoke(S_OK, environment.Get());
  });
  return S_OK;
}

// The loader asks before it lets go of the runtime: never while a web view may live.
__declspec(dllexport) HRESULT STDMETHODCALLTYPE DllCanUnloadNow() { return S_FALSE; }

// Clears only the in-memory log; the file named by QUORVEX_STANDIN_LOG keeps what was written to
// it.
__declspec(dllexport) void StandinReset() {
  std::lock_guard lock(logMu);
  logText.clear();
}

// Returns the log's full length; a buffer that is too small is handled as CopyOut describes.
__declspec(dllexport) int StandinLog(char* out, int capacity) {
  std::lock_guard lock(logMu);
  return CopyOut(logText, out, capacity);
}

// Returns -1 without a current view; otherwise it returns Fetch's -1 or -2, or on success the
// answer's full length from CopyOut.
__declspec(dllexport) int StandinRequest(const wchar_t* uri, char* out, int capacity) {
  if (!current) return -1;
  std::string answer;
  if (const int got = current->Fetch(uri, answer); got != 0) return got;
  return CopyOut(answer, out, capacity);
}

__declspec(dllexport) int StandinNavigate(const wchar_t* uri) {
  // Returns 1 when the host cancelled the navigation, and 0 otherwise, which includes the case of
  // no view.
  return current ? current->Load(uri) : 0;
}

// Returns 1 when a handler marked the request handled, and 0 otherwise or without a view.
__declspec(dllexport) int StandinNewWindow(const wchar_t* uri) {
  if (!current) return 0;
  auto args = MakeCom<NewWindowArgs>(uri);
  current->newWindowRequested.Raise(current.Get(), args.Get());
  return args->handled ? 1 : 0;
}

// The message is raised at once, not from the loop, with the source the test gives.
__declspec(dllexport) void StandinMessage(const wchar_t* source, const wchar_t* text) {
  if (!current) return;
  auto args = MakeCom<MessageArgs>(source, text);
  current->webMessageReceived.Raise(current.Get(), args.Get());
}

// Returns -1 without a view; otherwise it returns the state the handlers left, DEFAULT when none
// set one.
__declspec(dllexport) int StandinPermission(int kind) {
  if (!current) return -1;
  auto args = MakeCom<PermissionArgs>(kind);
  current->permissionRequested.Raise(current.Get(), args.Get());
  return args->state;
}

// Returns 1 when a handler cancelled the download.
__declspec(dllexport) int StandinDownload() {
  if (!current) return 0;
  auto args = MakeCom<DownloadArgs>();
  current->downloadStarting.Raise(current.Get(), args.Get());
  return args->cancel ? 1 : 0;
}

// The title is set before the event, whose arguments are null, so a handler reads it back through
// get_DocumentTitle.
__declspec(dllexport) void StandinTitle(const wchar_t* title) {
  if (!current) return;
  current->title = title;
  current->titleChanged.Raise(current.Get(), static_cast<IUnknown*>(nullptr));
}
}
