// The page in the user's own browser, for a program without a window to show it in: the embedded
// tree and the bridge to the services (shell/bridge.h) served over HTTP on 127.0.0.1, at a port
// the system picks at every start.
//
// The port is no secret: every local program and every web page the user visits can send
// requests to it. So:
// - Host must be "127.0.0.1:<port>" on every request (a site whose name was pointed at
//   127.0.0.1 sends its own name), and Origin the page's own "http://127.0.0.1:<port>" on every
//   bridge request. No CORS field is ever sent, so no other origin reads an answer.
// - A secret drawn at each start authorises every bridge request after the first
//   ("Authorization: Bearer <secret>"). Only the page learns it: the address the browser is
//   given carries a one-time code in its fragment, which is never sent to a server, and the page
//   exchanges the code once for the secret and moves it out of the address bar. The browser's
//   command line, where other programs can read the address, thus holds a used code. A used
//   code offered again means someone exchanged it before the page: the secret is drawn anew and
//   the page connected with the old one is ended, so whoever raced the page keeps nothing; its
//   stream says so last ({"type":"replaced"}), so that the page does not take it for the
//   program's end.
// - One page at a time: the page's event stream is its connection. Another page that asks for
//   one while the first holds it is refused ("elsewhere") and says that the program is open
//   elsewhere. Messages carry the bridge's key of the page, which only the stream's holder
//   learns, so a page without the stream cannot call anything either.
// Nothing here is logged: messages carry keys, and the code and the secret are what they are.
//
// Routes (messages and answers as in shell/bridge.h; errors as {"error":"<reason>"}):
//   GET  /, /index.html, /assets/...      the tree, with its Content-Security-Policy
//   POST /bridge/session {"code":C}       {"secret":S}
//   POST /bridge/events                   text/event-stream: one "data: <message>" per message
//   POST /bridge/message <message>        204
//   POST /bridge/settings                 {"settings":{<key>:<value>,...}}
//   POST /bridge/setting {"key","value"}  204
// The page's three stored settings live in a file of the program's (the page's origin changes
// with the port at every start, and a browser keeps local storage per origin). Every document
// served names the kept theme on its root element (data-kept-theme="light", "dark" or
// "system"), since the page's start screen is painted before it can ask for the settings.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/random.h"
#include "platform/loopback.h"
#include "services/registry.h"
#include "services/shell.h"
#include "shell/assets.h"

namespace quorvex::shell {

inline constexpr std::string_view kThemeSetting = "quorvex-toolkit.theme";
// The settings the page keeps, by their storage keys.
inline constexpr std::string_view kStoredSettings[] = {
    "quorvex-toolkit.locale",
    kThemeSetting,
    "quorvex-toolkit.desktop-shortcut-prompt-seen",
};

struct BrowserPageOptions {
  std::span<const Asset> tree;
  std::filesystem::path settingsFile;  // private to the user, like the rest of the data folder
  // Told once, on a thread of the server, when a page first takes its stream with the secret:
  // the first sign that the page the browser was given loaded and runs.
  std::function<void()> connected;
};

class BrowserPage {
 public:
  // `shell` carries out the page's clipboard and title requests; it, `registry`, `loopback` and
  // `random` must outlive this object.
  BrowserPage(const services::Registry& registry, services::Shell& shell,
              BrowserPageOptions options, platform::Loopback& loopback = platform::SystemLoopback(),
              core::Random& random = core::SystemRandom());
  // Ends the page's stream and its calls, and stops serving.
  ~BrowserPage();
  BrowserPage(const BrowserPage&) = delete;
  BrowserPage& operator=(const BrowserPage&) = delete;

  // Listens on 127.0.0.1.
  core::Status Start();
  // "http://127.0.0.1:<port>"; empty before Start.
  std::string Origin() const;
  // An address for the browser to open: the start page with a new one-time code. The code of an
  // earlier address that was never opened is void from now on.
  std::string NextAddress();
  // Queues a named event (JSON data) for the connected page.
  void Emit(std::string_view name, std::string_view dataJSON);

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::unique_ptr<platform::LoopbackServer> server_;
  platform::Loopback& loopback_;
};

}  // namespace quorvex::shell
