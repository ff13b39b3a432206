/*
 * Runs the loopback HTTP listener that receives the browser's sign-in callback and holds the
 * browser until the session reports how the sign-in ended. Start opens a server whose handler
 * passes each request to a shared State; a GET /callback with the matching state hands its code,
 * or a denial, to Wait. The browser's request then stays open until Report, Close, the hand-back
 * timer or the browser leaving decides its answer: a redirect to the done page or a failure page.
 * The listener, the server's handler and the timer callbacks share State, and its mutex and
 * condition variable carry every hand-off.
 */
#include "account/loopback.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/format.h"
#include "crypto/compare.h"

namespace quorvex::account {

const core::Error ErrAuthorizationDenied("account: authorization denied in browser");
const core::Error ErrSignInClosed("account: sign-in closed");

namespace {

using platform::HttpRequest;
using platform::HttpResponse;

constexpr std::string_view kFailurePage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>登录没有完成</title><style>"
    "body{font-family:system-ui,sans-serif;display:flex;min-height:90vh;align-items:center;"
    "justify-content:center;color:#111}"
    "main{text-align:center}h1{font-size:22px;margin:0 0 8px}p{margin:4px 0;color:#555}"
    "</style></head><body><main><h1>登录没有完成</h1>"
    "<p>请回到 Quorvex 工具箱查看提示，重新登录。</p>"
    "<p style=\"margin-top:16px\">Sign-in not completed · Go back to Quorvex Toolkit and try "
    "again.</p></main></body></html>";

// Returns -1 for any character that is not a hex digit, which Unescape treats as a malformed
// escape.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A query text with form escapes resolved; nothing when an escape is malformed.
std::optional<std::string> Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] != '%') {
      out += text[i];
    } else {
      // A "%" needs two more characters: for "%4" at the end, i + 2 equals the size and the whole
      // text is refused.
      if (i + 2 >= text.size()) return std::nullopt;
      const int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // For example "%2F" gives 2 * 16 + 15 = 47, the "/" character.
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    }
  }
  return out;
}

// The first value of a query member; empty when absent. Pairs that do not decode (or hold a
// ";") are skipped, as browsers' servers commonly do.
std::string FirstValue(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    const std::size_t eq = pair.find('=');
    auto key = Unescape(pair.substr(0, eq));
    auto value = Unescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    // The first pair whose decoded name matches wins and later duplicates are ignored; a pair
    // without "=" yields an empty value.
    if (key && value && *key == name) return *value;
  }
  return {};
}

HttpResponse PlainText(int status, std::string text) {
  return {status, {{"Content-Type", "text/plain; charset=utf-8"}}, std::move(text)};
}

HttpResponse Redirect(std::string location) {
  return {302, {{"Cache-Control", "no-store"}, {"Location", std::move(location)}}, {}};
}

HttpResponse FailurePage() {
  return {200,
          {{"Cache-Control", "no-store"}, {"Content-Type", "text/html; charset=utf-8"}},
          std::string(kFailurePage)};
}

}  // namespace

// Shared by the listener, the server's handler and timer callbacks, so it outlives whichever of
// them finishes first.
struct LoopbackListener::State : std::enable_shared_from_this<State> {
  State(std::string state, std::string done, core::Clock& clock, core::Duration handBack)
      : state(std::move(state)), done(std::move(done)), clock(clock), handBack(handBack) {}

  const std::string state;
  const std::string done;
  core::Clock& clock;
  const core::Duration handBack;

  std::mutex mu;
  std::condition_variable changed;
  bool finished = false;  // a callback delivered its result
  // Taken by Wait, which leaves it empty again.
  std::optional<core::Result<std::string>> result;
  bool reported = false;  // the session reported its outcome
  std::optional<core::Status> outcome;

  // Only the first delivered result counts, so a repeated callback cannot replace the code Wait
  // will see.
  void Finish(core::Result<std::string> r) {
    std::lock_guard lock(mu);
    if (finished) return;
    finished = true;
    result = std::move(r);
    changed.notify_all();
  }

  // Only the first outcome counts, so Close after a real Report does not turn a success into a
  // failure.
  void Report(core::Status o) {
    std::lock_guard lock(mu);
    if (reported) return;
    reported = true;
    outcome = std::move(o);
    changed.notify_all();
  }

  std::optional<HttpResponse> Handle(const HttpRequest& request, const core::Context& peerGone);
  std::optional<HttpResponse> AwaitOutcome(const core::Context& peerGone);
};

std::optional<HttpResponse> LoopbackListener::State::Handle(const HttpRequest& request,
                                                            const core::Context& peerGone) {
  const std::string_view target = request.target;
  const std::size_t question = target.find('?');
  // The path before "?" must be exactly "/callback"; any other path gets 404 and leaves the
  // sign-in untouched.
  if (target.substr(0, question) != "/callback") return PlainText(404, "404 page not found");
  const std::string_view query =
      question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
  // A wrong method or state is refused without finishing anything, so stray requests cannot end
  // the sign-in; the state is compared in constant time.
  if (request.method != "GET" || !crypto::ConstantTimeEqual(FirstValue(query, "state"), state)) {
    return PlainText(400, "invalid request");
  }
  // Any non-empty error parameter counts as a denial, and the browser goes to the done page at
  // once instead of waiting for an outcome.
  if (!FirstValue(query, "error").empty()) {
    Finish(std::unexpected(ErrAuthorizationDenied));
    return Redirect(done + "?result=denied");
  }
  std::string code = FirstValue(query, "code");
  // A callback without a code is refused but finishes nothing, so the sign-in keeps waiting.
  if (code.empty()) {
    HttpResponse missing = PlainText(400, "missing code");
    missing.headers.emplace_back("Cache-Control", "no-store");
    return missing;
  }
  // Wait now has the code, and this request stays open until the outcome is known.
  Finish(std::move(code));
  return AwaitOutcome(peerGone);
}

// Holds the browser for the first of: the browser leaving (nothing is answered), the hand-back
// time passing (the failure page) and the session's outcome.
std::optional<HttpResponse> LoopbackListener::State::AwaitOutcome(const core::Context& peerGone) {
  // The callbacks may run after this returns, so they keep the state alive.
  auto self = shared_from_this();
  // Held in a shared pointer because the timer callback may run after this function has returned.
  auto expired = std::make_shared<bool>(false);
  auto wake = [self] {
    std::lock_guard lock(self->mu);
    self->changed.notify_all();
  };
  auto timer = clock.AfterFunc(handBack, [self, expired] {
    std::lock_guard lock(self->mu);
    *expired = true;
    self->changed.notify_all();
  });
  const core::DoneCallback goneLink = peerGone.OnDone(wake);
  std::unique_lock lock(mu);
  changed.wait(lock, [&] { return outcome || *expired || peerGone.Done(); });
  // The outcome is taken, so a second held callback cannot see it and ends only through the timer
  // or the browser leaving.
  std::optional<core::Status> taken = std::exchange(outcome, std::nullopt);
  lock.unlock();
  // Stopped after unlocking; if the timer fires meanwhile, it only sets a flag nobody reads any
  // more.
  timer->Stop();
  if (taken) {
    // A successful outcome redirects to the done page as authorized; a failed one shows the
    // failure page.
    if (*taken) return Redirect(done + "?result=authorized");
    return FailurePage();
  }
  // No outcome and the browser gone means nobody is left to answer.
  if (peerGone.Done()) return std::nullopt;
  return FailurePage();
}

core::Result<std::shared_ptr<LoopbackListener>> LoopbackListener::Start(
    platform::Loopback& loopback, core::Clock& clock, std::string state, std::string done,
    LoopbackConfig config) {
  auto shared = std::make_shared<State>(std::move(state), std::move(done), clock, config.handBack);
  // Anything but the expected GET is an invalid request, also what the server refuses itself
  // (a body, which the callback never has).
  config.server.refusal = PlainText(400, "invalid request");
  auto server = loopback.Listen(
      config.server, [shared](const HttpRequest& request, const core::Context& peerGone) {
        return shared->Handle(request, peerGone);
      });
  if (!server) return std::unexpected(server.error());
  return std::shared_ptr<LoopbackListener>(
      new LoopbackListener(std::move(shared), std::move(*server)));
}

LoopbackListener::LoopbackListener(std::shared_ptr<State> state,
                                   std::unique_ptr<platform::LoopbackServer> server)
    : state_(std::move(state)), server_(std::move(server)) {}

// Closing reports ErrSignInClosed, so a browser still held gets the failure page unless an outcome
// was already reported.
LoopbackListener::~LoopbackListener() { Close(); }

std::string LoopbackListener::RedirectURI() const {
  return core::Sprintf("http://127.0.0.1:%d/callback", server_->Port());
}

core::Result<std::string> LoopbackListener::Wait(const core::Context& ctx) {
  // Wakes the wait below when ctx ends, since nothing else would notify it.
  const core::DoneCallback link = ctx.OnDone([s = state_] {
    std::lock_guard lock(s->mu);
    s->changed.notify_all();
  });
  std::unique_lock lock(state_->mu);
  state_->changed.wait(lock, [&] { return state_->result || ctx.Done(); });
  // The result is taken, so a second Wait blocks until its own context ends.
  if (state_->result) return *std::exchange(state_->result, std::nullopt);
  return std::unexpected(*ctx.Err());
}

void LoopbackListener::Report(core::Status outcome) { state_->Report(std::move(outcome)); }

void LoopbackListener::Close() {
  // Reporting first releases a browser held in AwaitOutcome with the failure page before the
  // server shuts down.
  state_->Report(std::unexpected(ErrSignInClosed));
  server_->Close();
}

}  // namespace quorvex::account
