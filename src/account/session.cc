/*
 * Keeps one account's sign-in state and sends every signed-in relay request. StartLogin builds a
 * PKCE sign-in with its own loopback listener and records it as the single pending sign-in;
 * WaitLogin takes it, waits for the browser's code, exchanges it, stores the tokens and reports
 * the outcome back to the browser. The signed-in requests go through Call, which holds mu_ for the
 * whole request, takes an access token from memory or from a refresh, and retries once with a new
 * one after an invalid_token answer. The store is written before the in-memory tokens change, so a
 * failed save leaves both as they were.
 */
#include "account/session.h"

#include <algorithm>
#include <utility>

#include "crypto/random.h"
#include "netx/url.h"

namespace quorvex::account {

const core::Error ErrSignInRequired("account: sign in required");
const core::Error ErrNoSignIn("account: no sign-in in progress");

namespace {

// An access token this close to its end is renewed before use.
constexpr core::Duration kAccessMargin = std::chrono::seconds(30);
// The relay takes at most this many key ids per spending request.
constexpr std::size_t kSpendingBatch = 100;

// Returned by ConsoleURL for any path that is not a single absolute path on the web origin.
const core::Error ErrInvalidConsolePath("account: invalid console path");
// Returned by RefreshLocked when an answer carries a refresh token but no access token.
const core::Error ErrNoAccessToken("account: refresh answer without access token");

}  // namespace

// One sign-in in progress. pending_, StartLogin and each WaitLogin that took it share ownership,
// so a replaced sign-in stays alive until every holder lets go. ctx carries the sign-in's time
// limit, and End calls cancel and closes the listener.
struct Session::Pending {
  PKCE pkce;
  std::shared_ptr<LoopbackListener> listener;
  std::string url;
  core::Context ctx = core::Context::Background();
  core::CancelFunc cancel;
};

// The stored refresh token is read before any session exists, so a store that cannot be read
// yields no session. An empty token gives a signed-out session that sends nothing until a sign-in.
core::Result<std::unique_ptr<Session>> NewSession(std::string apiOrigin, std::string webOrigin,
                                                  TokenStore& store, SessionOptions options) {
  auto refresh = store.Load();
  if (!refresh) return std::unexpected(refresh.error());
  return std::unique_ptr<Session>(new Session({std::move(apiOrigin), std::move(webOrigin)}, store,
                                              std::move(*refresh), std::move(options)));
}

// ep_ is declared before client_, so it is already set when client_ reads ep_.API; the parameter
// ep has been moved from by then. Without options.http the client gets a 50 s limit, and without
// options.random the secure system source is used.
Session::Session(Endpoints ep, TokenStore& store, std::string refresh, SessionOptions options)
    : ep_(std::move(ep)),
      client_(ep_.API, options.http ? *options.http : netx::Client(std::chrono::seconds(50))),
      store_(store),
      clock_(*options.clock),
      random_(options.random ? *options.random : crypto::SecureRandom()),
      loopback_(*options.loopback),
      signInLimit_(options.signInLimit),
      listenerConfig_(options.listener),
      waiting_(std::move(options.waiting)),
      refresh_(std::move(refresh)) {}

// Ends any pending sign-in, so its listener and time limit do not outlive the session.
Session::~Session() { CancelLogin(); }

bool Session::LoggedIn() {
  std::lock_guard lock(mu_);
  return !refresh_.empty();
}

core::Result<std::string> Session::ConsoleURL(std::string_view path) const {
  const bool valid = path.starts_with('/') && !path.starts_with("//") &&
                     path.find_first_of("\\\r\n") == std::string_view::npos;
  if (!valid) return std::unexpected(ErrInvalidConsolePath);
  return ep_.Web + std::string(path);
}

std::string Session::WebHost() const {
  auto url = netx::ParseURL(ep_.Web);
  return url ? url->host : "";
}

// ---- Sign-in ----

core::Result<LoginPrompt> Session::StartLogin(std::string_view device) {
  // Ending the previous sign-in first means a failure below leaves nothing pending: pending_ is
  // already empty when the listener cannot start.
  CancelLogin();
  auto pending = std::make_shared<Pending>();
  pending->pkce = NewPKCE(random_);
  // The listener is given this sign-in's state and the /toolkit page on the web origin as the
  // place to send the browser afterwards.
  auto listener = LoopbackListener::Start(loopback_, clock_, pending->pkce.state,
                                          ep_.Web + "/toolkit", listenerConfig_);
  if (!listener) return std::unexpected(listener.error());
  pending->listener = std::move(*listener);
  // The limit starts here, not in WaitLogin, so a callback that arrives before anyone waits still
  // counts against signInLimit_.
  std::tie(pending->ctx, pending->cancel) =
      core::Context::WithTimeout(core::Context::Background(), clock_, signInLimit_);
  pending->url = AuthorizeURL(ep_.Web, pending->pkce, device, pending->listener->RedirectURI());
  std::shared_ptr<Pending> replaced;
  {
    std::lock_guard lock(mu_);
    // The new sign-in is recorded in one locked step, and whatever it displaced is kept so that it
    // can be ended outside the lock.
    replaced = std::exchange(pending_, pending);
  }
  // Another StartLogin may have recorded its sign-in since ours cancelled the last one; it is
  // ended here, or its listener would stay open for the life of the process.
  End(replaced);
  return LoginPrompt{pending->pkce.pair, pending->url};
}

void Session::CancelLogin() {
  std::shared_ptr<Pending> pending;
  {
    std::lock_guard lock(mu_);
    // The sign-in is taken out under the lock and ended after the lock is released, so closing the
    // listener never runs while mu_ is held; mu_ is also held across whole signed-in requests.
    pending = std::exchange(pending_, nullptr);
  }
  End(pending);
}

// Does nothing on null. Cancelling ctx ends every WaitLogin on this sign-in, because each one
// waits on a context derived from it, and Close stops the loopback port from accepting.
void Session::End(const std::shared_ptr<Pending>& pending) {
  if (!pending) return;
  pending->cancel();
  pending->listener->Close();
}

core::Status Session::WaitLogin(const core::Context& ctx) {
  std::shared_ptr<Pending> pending;
  {
    std::lock_guard lock(mu_);
    // A shared copy is taken so that a StartLogin or CancelLogin on another thread cannot free the
    // sign-in while this call is still using it.
    pending = pending_;
  }
  if (!pending) return std::unexpected(ErrNoSignIn);

  // The first WaitLogin to return uses the sign-in up, whatever its result.
  struct UseUp {
    Session& s;
    // This refers to the local pending, which is declared before useUp and so outlives the
    // destructor.
    const std::shared_ptr<Pending>& p;
    ~UseUp() {
      {
        std::lock_guard lock(s.mu_);
        // Only a sign-in that is still recorded is cleared; one that StartLogin has put in its
        // place stays pending. End then cancels ctx, so a second WaitLogin on the same sign-in
        // ends with a cancellation.
        if (s.pending_ == p) s.pending_.reset();
      }
      End(p);
    }
  } useUp{*this, pending};

  // The wait ends on the sign-in's limit or on End through pending->ctx, or on the caller's ctx
  // through callerGone, which stays registered until this call returns. stopWait releases the
  // derived context once Wait is over.
  auto [waitCtx, stopWait] = core::Context::WithCancel(pending->ctx);
  const core::DoneCallback callerGone = ctx.OnDone([stop = stopWait] { stop(); });
  // Runs after the pending_ check, so whoever listens knows this call holds the sign-in.
  if (waiting_) waiting_();
  auto code = pending->listener->Wait(waitCtx);
  stopWait();
  if (!code) return std::unexpected(code.error());

  // The exchange runs under the caller's ctx, not waitCtx, so the sign-in's time limit no longer
  // bounds it once a code has arrived.
  auto tokens =
      client_.Exchange(ctx, *code, pending->pkce.verifier, pending->listener->RedirectURI());
  if (!tokens) {
    // The browser is shown the failure page before the error is returned.
    pending->listener->Report(std::unexpected(tokens.error()));
    return std::unexpected(tokens.error());
  }
  std::string previous;
  core::Status stored;
  {
    std::lock_guard lock(mu_);
    // previous is read in the same locked step as the replacement, so it names exactly the token
    // being replaced.
    previous = refresh_;
    stored = SetTokensLocked(*tokens);
  }
  // The browser learns the outcome, including a failed save, before any revoke is sent.
  pending->listener->Report(stored);
  // Revokes only a token this sign-in replaced. Stored "refresh-old" and a new "refresh-new" send
  // one revoke; stored "refresh-new" sends none. An empty new token still revokes the old one. The
  // revoke's result is ignored.
  if (stored && !previous.empty() && previous != tokens->RefreshToken) {
    (void)client_.Revoke(ctx, previous);
  }
  return stored;
}

void Session::Logout(const core::Context& ctx) {
  std::string previous;
  {
    std::lock_guard lock(mu_);
    previous = refresh_;
    // Forgetting comes first and the revoke runs outside mu_, so the session is signed out even
    // when the relay cannot be reached. A second Logout finds no token and sends nothing.
    SignOutLocked();
  }
  if (!previous.empty()) (void)client_.Revoke(ctx, previous);
}

// ---- Tokens ----

// The answer's refresh token replaces the one held, also when it is empty: a relay that rotates
// its tokens has retired the old one with this answer, and holding no refresh token is being
// signed out.
core::Status Session::SetTokensLocked(const Tokens& tokens) {
  // If saving fails, refresh_, access_ and accessExp_ keep their old values and the store's error
  // is returned.
  if (auto saved = store_.Save(tokens.RefreshToken); !saved) return saved;
  refresh_ = tokens.RefreshToken;
  // Without an access token the first signed-in call refreshes.
  SetAccessLocked(tokens);
  return core::Ok();
}

void Session::SetAccessLocked(const Tokens& tokens) {
  access_ = tokens.AccessToken;
  // With ExpiresIn 3600 at time t, accessExp_ becomes t + 3600 s. An empty access token gets the
  // zero time point.
  accessExp_ =
      access_.empty() ? core::TimePoint{} : clock_.Now() + std::chrono::seconds(tokens.ExpiresIn);
}

// Clears memory only; SignOutLocked also clears the store.
void Session::ClearLocked() {
  refresh_.clear();
  access_.clear();
  accessExp_ = {};
}

void Session::SignOutLocked() {
  ClearLocked();
  (void)store_.Clear();
}

core::Result<std::string> Session::AccessLocked(const core::Context& ctx) {
  if (refresh_.empty()) return std::unexpected(ErrSignInRequired);
  // The token is reused only while more than kAccessMargin is left. One issued for 3600 s is
  // reused until 3570 s have passed; at 3570 s (exactly 30 s left) and at 3571 s (29 s left) a
  // refresh runs.
  if (!access_.empty() && clock_.Now() < accessExp_ - kAccessMargin) return access_;
  return RefreshLocked(ctx);
}

core::Result<std::string> Session::RefreshLocked(const core::Context& ctx) {
  // This is reached without AccessLocked's check when Call retries, after an earlier answer in the
  // same call may have left refresh_ empty; then no request is sent.
  if (refresh_.empty()) return std::unexpected(ErrSignInRequired);
  auto tokens = client_.Refresh(ctx, refresh_);
  if (!tokens) {
    // Only an invalid_grant refusal signs out and clears the store. Network failures and other
    // relay errors are returned as they are, and the tokens are kept for a later try.
    if (!IsReason(tokens.error(), "invalid_grant")) return std::unexpected(tokens.error());
    SignOutLocked();
    return std::unexpected(ErrSignInRequired);
  }
  // The relay retired the tokens this answer replaces, even one that holds no access token: what
  // it holds is kept, so that no retired token is sent again. Without an access token this call
  // fails, and the next one refreshes with the new refresh token.
  if (auto stored = SetTokensLocked(*tokens); !stored) return std::unexpected(stored.error());
  if (access_.empty()) {
    // An answer that also held no refresh token has already signed the session out, so that case
    // asks for a sign-in.
    return std::unexpected(refresh_.empty() ? ErrSignInRequired : ErrNoAccessToken);
  }
  return access_;
}

template <class T, class Request>
core::Result<T> Session::Call(const core::Context& ctx, Request request) {
  // mu_ is held across the token lookup, the request and its one retry, so signed-in requests and
  // refreshes run one at a time.
  std::lock_guard lock(mu_);
  auto token = AccessLocked(ctx);
  if (!token) return std::unexpected(token.error());
  core::Result<T> first = request(*token);
  if (first || !IsReason(first.error(), "invalid_token")) return first;
  // An invalid_token answer forces a refresh even before the access token's time is up. For
  // example, starting from a stored token, a Keys call that is rejected once sends two /token and
  // two /keys requests.
  token = RefreshLocked(ctx);
  if (!token) return std::unexpected(token.error());
  core::Result<T> again = request(*token);
  if (again || !IsReason(again.error(), "invalid_token")) return again;
  // The token from a fresh refresh was also refused, so the session signs out and the store is
  // cleared.
  SignOutLocked();
  return std::unexpected(ErrSignInRequired);
}

// ---- Signed-in requests ----

core::Result<account::Me> Session::Me(const core::Context& ctx) {
  // Each request method passes a lambda that captures its arguments by reference; Call runs it
  // with the current access token, at most twice.
  return Call<account::Me>(ctx, [&](std::string_view token) { return client_.Me(ctx, token); });
}

core::Result<std::vector<account::Key>> Session::Keys(const core::Context& ctx) {
  return Call<std::vector<account::Key>>(
      ctx, [&](std::string_view token) { return client_.Keys(ctx, token); });
}

core::Result<account::Key> Session::Key(const core::Context& ctx, std::int64_t id) {
  return Call<account::Key>(ctx,
                            [&](std::string_view token) { return client_.Key(ctx, token, id); });
}

core::Result<std::vector<KeyGroup>> Session::KeyGroups(const core::Context& ctx,
                                                       const std::string& language) {
  return Call<std::vector<KeyGroup>>(
      ctx, [&](std::string_view token) { return client_.KeyGroups(ctx, token, language); });
}

core::Status Session::CreateKey(const core::Context& ctx, const CreateKeyRequest& req,
                                const std::string& idempotencyKey) {
  return Call<void>(ctx, [&](std::string_view token) {
    return client_.CreateKey(ctx, token, req, idempotencyKey);
  });
}

core::Status Session::UpdateKey(const core::Context& ctx, std::int64_t id,
                                const UpdateKeyRequest& req) {
  return Call<void>(ctx,
                    [&](std::string_view token) { return client_.UpdateKey(ctx, token, id, req); });
}

core::Status Session::DeleteKey(const core::Context& ctx, std::int64_t id) {
  return Call<void>(ctx, [&](std::string_view token) { return client_.DeleteKey(ctx, token, id); });
}

core::Result<std::map<std::int64_t, KeySpend>> Session::KeySpending(
    const core::Context& ctx, const std::vector<std::int64_t>& ids) {
  std::map<std::int64_t, KeySpend> all;
  // For 250 ids the batches are 100, 100 and 50; the last one starts at 200 and ends at min(250,
  // 300) = 250. Empty ids send nothing and return an empty map.
  for (std::size_t start = 0; start < ids.size(); start += kSpendingBatch) {
    const std::vector<std::int64_t> batch(
        ids.begin() + start, ids.begin() + std::min(ids.size(), start + kSpendingBatch));
    // Each batch goes through Call on its own, so a refresh or retry happens per batch.
    auto spend = Call<std::map<std::int64_t, KeySpend>>(
        ctx, [&](std::string_view token) { return client_.KeySpending(ctx, token, batch); });
    // The first failing batch ends the call, and the spending gathered so far is dropped.
    if (!spend) return std::unexpected(spend.error());
    // An id answered by more than one batch keeps the later batch's entry.
    for (auto& [id, s] : *spend) all[id] = s;
  }
  return all;
}

core::Result<account::UsageTrend> Session::UsageTrend(const core::Context& ctx,
                                                      std::string_view period, std::int64_t keyID) {
  return Call<account::UsageTrend>(
      ctx, [&](std::string_view token) { return client_.UsageTrend(ctx, token, period, keyID); });
}

core::Result<UsageRequestsPage> Session::UsageRequests(const core::Context& ctx,
                                                       std::string_view period, std::int64_t keyID,
                                                       std::int64_t page) {
  return Call<UsageRequestsPage>(ctx, [&](std::string_view token) {
    return client_.UsageRequests(ctx, token, period, keyID, page);
  });
}

}  // namespace quorvex::account
