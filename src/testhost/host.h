// The test host's HTTP side: the embedded user interface tree and the services' registry served
// on 127.0.0.1, so that a real browser can drive the page against the real services.
//
// Every path but the tree's needs the host's token in the "X-Quorvex-Token" header:
//   POST /host/call       {"id":N,"name":"<call name>","args":[...]} -> {"result":<JSON>} or
//                         {"error":"<text>"}
//   POST /host/cancel     {"id":N}: cancels that call's context
//   GET  /host/events?after=N  waits up to 20 s for events after the Nth ->
//                         {"next":M,"events":[{"name":...,"data":<JSON>},...]}
//   POST /host/clipboard  {"text":...}     POST /host/title {"text":...}
//   POST /host/folder     {"folder":...}: what the folder picker answers from now on ("" for a
//                         dismissed picker); until then the picker fails
//   GET  /host/state      what the page asked of the shell: {"title","clipboard","opened":[...],
//                         "folderAsked":[{"initial","title"},...]}
// Nothing is logged: call arguments can carry keys.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "services/registry.h"
#include "services/shell.h"
#include "shell/assets.h"

namespace quorvex::testhost {

// The shell the services hold in the test host: it records what the page and the services ask
// of the desktop (the browser to open, the clipboard, the window title) and queues events.
class HostShell;

class Host {
 public:
  Host(std::span<const shell::Asset> tree, std::string token);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  const std::string& Token() const;
  // The shell to hand to the services before they are made.
  services::Shell& Shell();
  // Starts serving `registry` (which must outlive the host) on 127.0.0.1 at a free port;
  // returns the port, or the error.
  core::Result<int> Start(const services::Registry& registry);
  // Serves until Stop (or the shell's Quit).
  void Wait();
  void Stop();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace quorvex::testhost
