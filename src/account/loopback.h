// The callback listener of one browser sign-in: a server on 127.0.0.1 whose one page,
// "/callback", takes the relay's code (or refusal) for the session and then holds the browser
// until the session knows whether the sign-in worked, so the browser can be sent to the relay's
// landing page with the result.
#pragma once

#include <memory>
#include <string>

#include "core/clock.h"
#include "core/context.h"
#include "core/error.h"
#include "platform/loopback.h"

namespace quorvex::account {

// "account: authorization denied in browser": the user refused on the relay's page.
extern const core::Error ErrAuthorizationDenied;
// "account: sign-in closed": what a browser still waiting is told when the sign-in ends.
extern const core::Error ErrSignInClosed;

struct LoopbackConfig {
  // How long the browser is held for the outcome before it is shown the failure page.
  core::Duration handBack = std::chrono::seconds(20);
  platform::LoopbackOptions server;
};

class LoopbackListener {
 public:
  // Listens on a port of 127.0.0.1 chosen by the system; the callback must carry `state`, and
  // `done` is the landing page the browser is finally sent to.
  static core::Result<std::shared_ptr<LoopbackListener>> Start(platform::Loopback& loopback,
                                                               core::Clock& clock,
                                                               std::string state, std::string done,
                                                               LoopbackConfig config = {});
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  // "http://127.0.0.1:<port>/callback".
  std::string RedirectURI() const;

  // The code of the first accepted callback, ErrAuthorizationDenied, or the context's error when
  // it ends first. A callback's result is handed to one Wait only.
  core::Result<std::string> Wait(const core::Context& ctx);

  // The sign-in's outcome for the browser waiting on the callback; only the first counts.
  void Report(core::Status outcome);

  // Reports ErrSignInClosed, then stops the server, letting answers in progress finish for at
  // most the server's grace. Harmless to call again.
  void Close();

  struct State;

 private:
  LoopbackListener(std::shared_ptr<State> state, std::unique_ptr<platform::LoopbackServer> server);

  std::shared_ptr<State> state_;
  std::unique_ptr<platform::LoopbackServer> server_;
};

}  // namespace quorvex::account
