// The page in Microsoft's WebView2, hosted in a window of ours. The runtime is found through the
// loader (WebView2Loader.dll) at the path given; the embedded tree is served from memory under
// the web origin of scheme.h with the same Content-Security-Policy as everywhere, every other
// navigation of the top frame is refused, new windows are handed to the caller, downloads and
// permission requests are refused, and the bridge script runs in every document before the
// page's own. Everything here runs on the thread that made the host, which pumps its messages.
#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"
#include "shell/assets.h"

namespace quorvex::shell {

struct WebViewHostOptions {
  std::filesystem::path loader;    // WebView2Loader.dll
  std::filesystem::path userData;  // the runtime's profile, private to the user
  std::span<const Asset> tree;
  std::string origin;           // where the tree is served, without the final "/"
  std::string_view script;      // run at the start of every document
  bool developerTools = false;  // the context menu and the developer tools
};

// What the page does that the host's owner answers; each runs on the host's thread, from
// within a call of the runtime, so none may destroy the host itself (post that for later).
struct WebViewHostEvents {
  std::function<void()> ready;                      // the web view is in the window, loading
  std::function<void(const core::Error&)> failed;   // creating it failed after Start returned
  std::function<void(std::string_view)> title;      // the document's title changed
  std::function<void(std::string_view)> newWindow;  // the page asked to open an address
  std::function<void()> loading;                    // a document of our own starts loading
  // A message of the top frame's document at `source`, as the page posted it.
  std::function<void(std::string_view source, std::string_view message)> message;
};

class WebViewHost {
 public:
  // Loads the loader, asks it for the installed runtime's version and starts creating the web
  // view in `parent`. Fails at once without a loader, without a runtime, or when the runtime
  // refuses to start; later failures reach events.failed.
  static core::Result<std::unique_ptr<WebViewHost>> Start(HWND parent, WebViewHostOptions options,
                                                          WebViewHostEvents events);
  ~WebViewHost();
  WebViewHost(const WebViewHost&) = delete;
  WebViewHost& operator=(const WebViewHost&) = delete;

  // The web view fills `bounds` of the parent's client area (pixels).
  void SetBounds(const RECT& bounds);
  void SetVisible(bool visible);
  void ParentMoved();
  // Sends a message (JSON text) to the top frame's document.
  void Post(std::string_view json);

  struct Impl;

 private:
  explicit WebViewHost(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace quorvex::shell
