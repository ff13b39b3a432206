#include "shell/bridge.h"

namespace quorvex::shell {

// Frozen and not writable, so that no script of the page can put something in its place.
const std::string_view kBridgeScript = R"JS((() => {
  "use strict";
  if (window.quorvex || window.top !== window) return;
  // WebKit's message handler, or WebView2's channel, which answers with message events.
  const webkit = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorvex;
  const webview = window.chrome && window.chrome.webview;
  const handler = webkit || webview;
  if (!handler) return;
  const pending = new Map();
  const listeners = new Map();
  let next = 1;
  // Messages wait for the page's key, which the shell gives only to the top frame.
  let key = null;
  const waiting = [];
  const send = (message) => handler.postMessage(JSON.stringify(Object.assign({ key }, message)));
  const post = (message) => (key === null ? waiting.push(message) : send(message));
  const request = (message, signal) => new Promise((resolve, reject) => {
    const id = next++;
    const abort = () => {
      if (!pending.has(id)) return;
      pending.delete(id);
      post({ type: "cancel", id });
      reject(new DOMException("The call was cancelled.", "AbortError"));
    };
    if (signal && signal.aborted) {
      reject(new DOMException("The call was cancelled.", "AbortError"));
      return;
    }
    pending.set(id, { resolve, reject, done: () => signal && signal.removeEventListener("abort", abort) });
    if (signal) signal.addEventListener("abort", abort, { once: true });
    post(Object.assign({ id }, message));
  });
  const receive = (message) => {
    if (message.type === "key") {
      if (key !== null) return;
      key = message.key;
      waiting.splice(0).forEach(send);
      return;
    }
    if (message.type === "event") {
      for (const callback of listeners.get(message.name) || []) {
        try { callback(message.data); } catch (err) { console.error(err); }
      }
      return;
    }
    const call = pending.get(message.id);
    if (!call) return;
    pending.delete(message.id);
    call.done();
    if (message.type === "result") call.resolve(message.result);
    else call.reject(new Error(message.error));
  };
  if (webkit) Object.defineProperty(window, "__quorvexReceive", { value: receive });
  else webview.addEventListener("message", (event) => receive(event.data));
  Object.defineProperty(window, "quorvex", {
    value: Object.freeze({
      call: (name, args = [], signal) => request({ type: "call", name, args }, signal),
      on(name, callback) {
        if (!listeners.has(name)) listeners.set(name, new Set());
        listeners.get(name).add(callback);
        return () => listeners.get(name).delete(callback);
      },
      clipboard: (text) => request({ type: "clipboard", text: String(text) }),
      setTitle: (text) => request({ type: "title", text: String(text) }),
    }),
  });
  handler.postMessage(JSON.stringify({ type: "hello" }));
})();)JS";

}  // namespace quorvex::shell
