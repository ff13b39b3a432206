// The signed-in account: browser sign-in with a loopback callback, the tokens, and every relay
// request that needs them. The refresh token lives in the credential store and survives
// restarts; the access token lives only in memory and is renewed on demand. One mutex is held
// across each signed-in request and its token refresh, so such requests run one at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "account/client.h"
#include "account/loopback.h"
#include "account/pkce.h"
#include "core/clock.h"
#include "core/context.h"
#include "core/error.h"
#include "core/random.h"
#include "platform/loopback.h"

namespace quorvex::account {

// "account: sign in required": no refresh token is held, or the relay refused it.
extern const core::Error ErrSignInRequired;
// "account: no sign-in in progress": WaitLogin was called with nothing pending.
extern const core::Error ErrNoSignIn;

// Where the refresh token is kept (the credential store in the program).
class TokenStore {
 public:
  virtual ~TokenStore() = default;
  // Removes the stored token; having none is no error.
  virtual core::Status Clear() = 0;
  // The stored token, or "" when none is stored.
  virtual core::Result<std::string> Load() = 0;
  // Stores a token in place of the previous one.
  virtual core::Status Save(std::string_view token) = 0;
};

// What the user interface shows for a sign-in: the pairing code and the authorize address that
// the services open in the browser.
struct LoginPrompt {
  std::string Pair;
  std::string URL;
};

struct SessionOptions {
  core::Clock* clock = &core::SystemClock();
  // The secure source of the verifier, state and pairing code.
  core::Random* random = nullptr;  // the system's secure source when none
  platform::Loopback* loopback = &platform::SystemLoopback();
  // The client of the account API; the shared transport with a 50 s limit when none.
  std::optional<netx::HttpClient> http;
  // How long a sign-in waits for the browser.
  core::Duration signInLimit = std::chrono::seconds(600);
  LoopbackConfig listener;
  // Told whenever a WaitLogin has taken the pending sign-in and starts waiting for the browser,
  // so that another thread can know the wait is under way.
  std::function<void()> waiting;
};

class Session;

// Makes the session and loads the stored refresh token; a load failure is returned.
core::Result<std::unique_ptr<Session>> NewSession(std::string apiOrigin, std::string webOrigin,
                                                  TokenStore& store, SessionOptions options = {});

class Session {
 public:
  ~Session();  // ends a pending sign-in
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // A refresh token is held.
  bool LoggedIn();
  // The web origin followed by a path of the relay's console.
  core::Result<std::string> ConsoleURL(std::string_view path) const;
  // The host (with its port, when one is written) of the web origin: the site the user interface
  // names when the relay cannot be reached. Empty when the origin is no address.
  std::string WebHost() const;

  // Ends any pending sign-in and starts a new one.
  core::Result<LoginPrompt> StartLogin(std::string_view device);
  // Waits for the pending sign-in's callback and completes it.
  core::Status WaitLogin(const core::Context& ctx);
  // Ends the pending sign-in, if any.
  void CancelLogin();
  // Forgets the tokens and revokes the refresh token at the relay; reports nothing.
  void Logout(const core::Context& ctx);

  core::Result<account::Me> Me(const core::Context& ctx);
  core::Result<std::vector<account::Key>> Keys(const core::Context& ctx);
  core::Result<account::Key> Key(const core::Context& ctx, std::int64_t id);
  core::Result<std::vector<KeyGroup>> KeyGroups(const core::Context& ctx,
                                                const std::string& language);
  core::Status CreateKey(const core::Context& ctx, const CreateKeyRequest& req,
                         const std::string& idempotencyKey);
  core::Status UpdateKey(const core::Context& ctx, std::int64_t id, const UpdateKeyRequest& req);
  core::Status DeleteKey(const core::Context& ctx, std::int64_t id);
  // Spending of these keys, asked 100 ids at a time.
  core::Result<std::map<std::int64_t, KeySpend>> KeySpending(const core::Context& ctx,
                                                             const std::vector<std::int64_t>& ids);
  core::Result<account::UsageTrend> UsageTrend(const core::Context& ctx, std::string_view period,
                                               std::int64_t keyID);
  core::Result<UsageRequestsPage> UsageRequests(const core::Context& ctx, std::string_view period,
                                                std::int64_t keyID, std::int64_t page);

 private:
  friend core::Result<std::unique_ptr<Session>> NewSession(std::string, std::string, TokenStore&,
                                                           SessionOptions);
  struct Pending;

  Session(Endpoints ep, TokenStore& store, std::string refresh, SessionOptions options);

  template <class T, class Request>
  core::Result<T> Call(const core::Context& ctx, Request request);
  core::Result<std::string> AccessLocked(const core::Context& ctx);
  core::Result<std::string> RefreshLocked(const core::Context& ctx);
  core::Status SetTokensLocked(const Tokens& tokens);
  void SetAccessLocked(const Tokens& tokens);
  void ClearLocked();
  void SignOutLocked();
  static void End(const std::shared_ptr<Pending>& pending);

  const Endpoints ep_;
  const Client client_;
  TokenStore& store_;
  core::Clock& clock_;
  core::Random& random_;
  platform::Loopback& loopback_;
  const core::Duration signInLimit_;
  const LoopbackConfig listenerConfig_;
  const std::function<void()> waiting_;

  std::mutex mu_;
  std::string refresh_;
  std::string access_;
  core::TimePoint accessExp_;
  std::shared_ptr<Pending> pending_;
};

}  // namespace quorvex::account
