// The bridge between the page and the services. The page posts JSON messages; the bridge runs
// each call on a thread of its own through the registry and queues every answer and event in
// one ordered stream that the user interface thread takes with Drain and hands to the page.
//
// From the page:  {"type":"call","id":N,"name":"<qualified name>","args":[...]}
//                 {"type":"cancel","id":N}
//                 {"type":"clipboard","id":N,"text":"..."}   {"type":"title","id":N,"text":"..."}
// To the page:    {"type":"result","id":N,"result":<JSON>}   {"type":"error","id":N,"error":"..."}
//                 {"type":"event","name":"install","data":<JSON>}
//
// Only messages whose document is our own scheme's top-level page are taken, and of those only
// the ones that carry the page's key: the script asks for it first ({"type":"hello"}), and the
// answer ({"type":"key","key":"..."}) reaches only the top frame, since everything for the page
// is run there. A frame inside the page, which can post to the same handler, never learns it.
// Every page load draws a new key and ends (cancels) every call of the page before it, whose
// answers are then dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/random.h"
#include "services/registry.h"
#include "services/shell.h"
#include "shell/scheme.h"

namespace quorvex::shell {

// The script run at the start of every document: it offers the page `window.quorvex` with
// call(name, args, signal), on(event, callback), clipboard(text) and setTitle(text).
extern const std::string_view kBridgeScript;

class Bridge {
 public:
  // `wake` asks the user interface thread to call Drain soon; it may be called from any thread.
  // `shell` carries out the page's clipboard and title requests. Only documents of `origin` are
  // heard.
  Bridge(const services::Registry& registry, services::Shell& shell, std::function<void()> wake,
         core::Random& random = core::SystemRandom(), std::string_view origin = kOrigin);
  // Cancels every running call and waits until each has returned and every thread of its calls
  // has ended.
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // A message of the page whose top-level document is at `documentURI`. The error says why a
  // message was refused; the page hears of it only when the message had an id.
  core::Status Receive(std::string_view documentURI, std::string_view message);
  // Queues a named event with its data (JSON text).
  void Emit(std::string_view name, std::string_view dataJSON);
  // A new page is loading: cancels every call of the old one, drops what it has not taken and
  // draws the new page's key.
  void Reset();
  // The messages for the page, oldest first; each is a JavaScript expression's JSON text.
  std::vector<std::string> Drain();

 private:
  struct State;
  core::Status Refuse(std::int64_t id, std::string text);
  void StartCall(std::int64_t id, std::string name, json::Array args);

  const services::Registry& registry_;
  services::Shell& shell_;
  core::Random& random_;
  std::string origin_;
  std::shared_ptr<State> state_;
};

}  // namespace quorvex::shell
