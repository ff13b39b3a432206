/*
 * Implements the Account service by forwarding to the account session and mapping its errors for
 * the user interface. Sign-in takes three calls: StartLogin records the sign-in address and opens
 * it, ReopenBrowser opens the recorded address again, and WaitLogin blocks on the session and then
 * forgets the address. Overview reads the user and the keys and returns items carrying only each
 * value's tail. Under the mutex it also replaces a cache of keys whose values are cleared but
 * hashed. The mutex guards the recorded address and that cache, which Logout empties.
 */
#include "services/account.h"

#include <utility>

#include "account/config.h"
#include "agents/manager_records.h"
#include "platform/host.h"
#include "services/errors.h"

namespace quorvex::services {
namespace {

// Builds the listed form of a key. The name has its character references decoded and the value is
// cut down to KeyTail, so the KeyItem never holds the whole value.
KeyItem ItemOf(const account::Key& key) {
  return {.ID = key.ID,
          .Name = DecodeHTMLReferences(key.Name),
          .Group = key.GroupName,
          .Platform = key.Platform,
          .Tail = KeyTail(key.Key),
          .Status = key.Status,
          .Only = key.Only,
          .GroupID = key.GroupID,
          .Quota = key.Quota,
          .QuotaUsed = key.QuotaUsed,
          .RateLimit5h = key.RateLimit5h,
          .RateLimit1d = key.RateLimit1d,
          .RateLimit7d = key.RateLimit7d,
          .ExpiresAt = key.ExpiresAt};
}

}  // namespace

std::string KeyTail(std::string_view value) {
  // Keeps the last four bytes: "sk-abcdefgh1234" gives "1234". A value of four bytes or fewer,
  // such as "abc", is returned whole.
  return std::string(value.size() <= 4 ? value : value.substr(value.size() - 4));
}

core::Status EncodeTo(std::string& out, const AccountStatus& s) {
  // These member names are the JSON names the user interface reads. KeyItem below mixes camel case
  // with the rate_limit_ names.
  return ObjectWriter(out)
      .Member("loggedIn", s.LoggedIn)
      .Member("version", s.Version)
      .Member("webHost", s.WebHost)
      .Close();
}

core::Status EncodeTo(std::string& out, const KeyItem& k) {
  return ObjectWriter(out)
      .Member("id", k.ID)
      .Member("name", k.Name)
      .Member("group", k.Group)
      .Member("platform", k.Platform)
      .Member("tail", k.Tail)
      .Member("status", k.Status)
      .Member("only", k.Only)
      .Member("groupId", k.GroupID)
      .Member("quota", k.Quota)
      .Member("quotaUsed", k.QuotaUsed)
      .Member("rate_limit_5h", k.RateLimit5h)
      .Member("rate_limit_1d", k.RateLimit1d)
      .Member("rate_limit_7d", k.RateLimit7d)
      .Member("expiresAt", k.ExpiresAt)
      .Close();
}

core::Status EncodeTo(std::string& out, const Overview& o) {
  return ObjectWriter(out)
      .Member("userId", o.UserID)
      .Member("email", o.Email)
      .Member("username", o.Username)
      .Member("balance", o.Balance)
      .Member("device", o.Device)
      .Member("keys", o.Keys)
      .Close();
}

Account::Account(account::Session& session, Shell& shell, AccountOptions options)
    : sess_(session), shell_(shell), options_(std::move(options)) {
  // Without a host-name callback, platform::HostName supplies the device name that StartLogin
  // sends.
  if (!options_.hostName) options_.hostName = platform::HostName;
}

AccountStatus Account::Status() {
  return {.LoggedIn = sess_.LoggedIn(),
          .Version = std::string(account::Version),
          .WebHost = sess_.WebHost()};
}

core::Result<account::LoginPrompt> Account::StartLogin() {
  const std::string device = options_.hostName ? options_.hostName() : "";
  auto prompt = sess_.StartLogin(device);
  if (!prompt) return std::unexpected(UIError(prompt.error()));
  {
    std::lock_guard lock(mu_);
    // Recorded before the browser opens, so ReopenBrowser can repeat the address even when this
    // first open fails.
    loginURL_ = prompt->URL;
  }
  // The page shows the address and can open it again; a browser that did not start is no
  // failure of the sign-in.
  (void)OpenBrowser(shell_, prompt->URL);
  return prompt;
}

core::Status Account::ReopenBrowser() {
  std::string url;
  {
    std::lock_guard lock(mu_);
    url = loginURL_;
  }
  // No address is recorded before StartLogin or after WaitLogin has returned, and both cases yield
  // ErrNoSignIn.
  if (url.empty()) return std::unexpected(UIError(account::ErrNoSignIn));
  return OpenBrowser(shell_, url);
}

core::Status Account::WaitLogin(const core::Context& ctx) {
  auto outcome = sess_.WaitLogin(ctx);
  {
    std::lock_guard lock(mu_);
    // Cleared on success, denial and cancellation alike, so a finished or abandoned sign-in cannot
    // be reopened.
    loginURL_.clear();
  }
  return MapError(std::move(outcome), UIError);
}

void Account::CancelLogin() { sess_.CancelLogin(); }

core::Status Account::OpenConsole(std::string path) {
  auto url = sess_.ConsoleURL(path);
  if (!url) return std::unexpected(url.error());
  return OpenBrowser(shell_, *url);
}

void Account::Logout(const core::Context& ctx) {
  sess_.Logout(ctx);
  std::lock_guard lock(mu_);
  // The cache belongs to the signed-in account, so it is emptied once the session has logged out.
  keys_.clear();
}

core::Result<Overview> Account::Overview(const core::Context& ctx) {
  auto me = sess_.Me(ctx);
  // Both requests must succeed before anything changes. A failure returns here, and the cache of
  // the last successful Overview stays.
  if (!me) return std::unexpected(UIError(me.error()));
  auto keys = sess_.Keys(ctx);
  if (!keys) return std::unexpected(UIError(keys.error()));

  services::Overview overview{.UserID = me->UserID,
                              .Email = me->Email,
                              .Username = me->Username,
                              .Balance = me->Balance,
                              .Device = me->Device};
  std::vector<OverviewKey> cache;
  overview.Keys.reserve(keys->size());
  cache.reserve(keys->size());
  for (account::Key& key : *keys) {
    // The item is built first because it needs the value's tail. The hash is taken next and the
    // value then cleared, so the cached record keeps no key value.
    overview.Keys.push_back(ItemOf(key));
    std::string hash = agents::KeyHash(key.Key);
    key.Key.clear();
    cache.push_back({std::move(key), std::move(hash)});
  }
  {
    std::lock_guard lock(mu_);
    // The cache is replaced whole under the lock, so OverviewKeys sees either the old list or the
    // new one.
    keys_ = std::move(cache);
  }
  return overview;
}

core::Result<std::vector<account::KeyGroup>> Account::KeyGroups(const core::Context& ctx,
                                                                std::string language) {
  return MapError(sess_.KeyGroups(ctx, language), KeyActionError);
}

core::Status Account::CreateKey(const core::Context& ctx, account::CreateKeyRequest request,
                                std::string idempotencyKey) {
  return MapError(sess_.CreateKey(ctx, request, idempotencyKey), KeyActionError);
}

core::Status Account::UpdateKey(const core::Context& ctx, std::int64_t id,
                                account::UpdateKeyRequest request) {
  return MapError(sess_.UpdateKey(ctx, id, request), KeyActionError);
}

core::Status Account::DeleteKey(const core::Context& ctx, std::int64_t id) {
  auto deleted = sess_.DeleteKey(ctx, id);
  // A key the relay no longer has counts as deleted, so repeating a delete succeeds.
  if (!deleted && account::IsReason(deleted.error(), "API_KEY_NOT_FOUND")) return core::Ok();
  return MapError(std::move(deleted), KeyActionError);
}

core::Status Account::CopyKey(const core::Context& ctx, std::int64_t id) {
  auto key = sess_.Key(ctx, id);
  if (!key) return std::unexpected(KeyActionError(key.error()));
  // An empty value, no running application and a failed clipboard write all report
  // key_request_failed. The value itself goes nowhere but the clipboard.
  if (key->Key.empty() || !shell_.Exists() || !shell_.WriteClipboard(key->Key)) {
    return std::unexpected(Code("key_request_failed"));
  }
  return core::Ok();
}

core::Result<std::map<std::int64_t, account::KeySpend>> Account::KeySpending(
    const core::Context& ctx, std::vector<std::int64_t> ids) {
  return MapError(sess_.KeySpending(ctx, ids), KeyActionError);
}

core::Result<account::UsageTrend> Account::UsageTrend(const core::Context& ctx, std::string period,
                                                      std::int64_t keyID) {
  return MapError(sess_.UsageTrend(ctx, period, keyID), UsageError);
}

core::Result<account::UsageRequestsPage> Account::UsageRequests(const core::Context& ctx,
                                                                std::string period,
                                                                std::int64_t keyID,
                                                                std::int64_t page) {
  return MapError(sess_.UsageRequests(ctx, period, keyID, page), UsageError);
}

std::vector<OverviewKey> Account::OverviewKeys() const {
  std::lock_guard lock(mu_);
  return keys_;
}

core::Result<std::vector<account::Key>> Account::Keys(const core::Context& ctx) {
  return sess_.Keys(ctx);
}

// Binds sixteen methods. OverviewKeys and Keys are not offered through the registry.
void Account::Register(Registry& r) {
  constexpr std::string_view s = "Account";
  r.Bind(s, "Status", *this, &Account::Status);
  r.Bind(s, "StartLogin", *this, &Account::StartLogin);
  r.Bind(s, "ReopenBrowser", *this, &Account::ReopenBrowser);
  r.Bind(s, "WaitLogin", *this, &Account::WaitLogin);
  r.Bind(s, "CancelLogin", *this, &Account::CancelLogin);
  r.Bind(s, "OpenConsole", *this, &Account::OpenConsole);
  r.Bind(s, "Logout", *this, &Account::Logout);
  r.Bind(s, "Overview", *this, &Account::Overview);
  r.Bind(s, "KeyGroups", *this, &Account::KeyGroups);
  r.Bind(s, "CreateKey", *this, &Account::CreateKey);
  r.Bind(s, "UpdateKey", *this, &Account::UpdateKey);
  r.Bind(s, "DeleteKey", *this, &Account::DeleteKey);
  r.Bind(s, "CopyKey", *this, &Account::CopyKey);
  r.Bind(s, "KeySpending", *this, &Account::KeySpending);
  r.Bind(s, "UsageTrend", *this, &Account::UsageTrend);
  r.Bind(s, "UsageRequests", *this, &Account::UsageRequests);
}

}  // namespace quorvex::services
