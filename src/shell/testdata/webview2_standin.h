// What the tests' stand-in for the WebView2 runtime (webview2_standin.cc) offers beside the
// runtime's own entry point: the log of every call the host made into it, and the page's side,
// which raises the web view's events as a page would. All on the thread of the host.
#pragma once

#include <windows.h>

extern "C" {
// Empties the log.
using StandinResetFn = void (*)();
// Copies the log (one "method arguments" line per call) into `out`; the log's length in bytes.
using StandinLogFn = int (*)(char* out, int capacity);
// A request of the page for `uri`: -1 when no filter of the host takes it (it would go to the
// network), -2 when the host gave no answer, else the answer as "status\nheaders\n\nbody".
using StandinRequestFn = int (*)(const wchar_t* uri, char* out, int capacity);
// The top frame navigates to `uri`; 1 when the host cancelled it.
using StandinNavigateFn = int (*)(const wchar_t* uri);
// The page opens `uri` in a new window; 1 when the host handled it.
using StandinNewWindowFn = int (*)(const wchar_t* uri);
// The top frame's document at `source` posts the string `text`.
using StandinMessageFn = void (*)(const wchar_t* source, const wchar_t* text);
// The page asks for a permission of `kind`; the state the host set.
using StandinPermissionFn = int (*)(int kind);
// The page starts a download; 1 when the host cancelled it.
using StandinDownloadFn = int (*)();
// The document's title becomes `title`.
using StandinTitleFn = void (*)(const wchar_t* title);
}
