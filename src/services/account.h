// The Account service: sign-in through the browser, the account overview, API keys and usage,
// over the account session. Key values never leave the core: the overview and its key cache
// carry only a key's last four bytes and its hash, and CopyKey puts a value on the clipboard
// itself. Every failure reaches the user interface through the mappers of errors.h.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "account/records.h"
#include "account/session.h"
#include "core/context.h"
#include "core/error.h"
#include "services/registry.h"
#include "services/shell.h"

namespace quorvex::services {

// The account's state as the user interface starts with it.
struct AccountStatus {
  bool LoggedIn = false;
  std::string Version;
  std::string WebHost;  // the relay's site as the page names it: the one this run talks to
};

// One key as the user interface lists it.
struct KeyItem {
  std::int64_t ID = 0;
  std::string Name;  // HTML character references decoded
  std::string Group;
  std::string Platform;
  std::string Tail;  // the value's last 4 bytes, or the whole value when shorter
  std::string Status;
  std::string Only;
  std::optional<std::int64_t> GroupID;
  double Quota = 0;
  double QuotaUsed = 0;
  double RateLimit5h = 0;
  double RateLimit1d = 0;
  double RateLimit7d = 0;
  std::optional<account::DateTime> ExpiresAt;
};

struct Overview {
  std::int64_t UserID = 0;
  std::string Email;
  std::string Username;
  double Balance = 0;
  std::string Device;
  std::vector<KeyItem> Keys;  // [] when the account has no key
};

// A cached key: the relay's record without its value, and the value's KeyHash.
struct OverviewKey {
  account::Key Key;
  std::string Hash;
};

core::Status EncodeTo(std::string& out, const AccountStatus& status);
core::Status EncodeTo(std::string& out, const KeyItem& item);
core::Status EncodeTo(std::string& out, const Overview& overview);

// What the page is shown of a key value: its last 4 bytes, or the whole value when shorter.
std::string KeyTail(std::string_view value);

// The text with HTML character references (named, decimal and hexadecimal) resolved; anything
// that is no reference stays as it is.
std::string DecodeHTMLReferences(std::string_view text);

struct AccountOptions {
  // The computer's name sent with a sign-in; "" when the system cannot tell it.
  std::function<std::string()> hostName;
};

class Account {
 public:
  Account(account::Session& session, Shell& shell, AccountOptions options = {});

  AccountStatus Status();
  core::Result<account::LoginPrompt> StartLogin();
  core::Status ReopenBrowser();
  core::Status WaitLogin(const core::Context& ctx);
  void CancelLogin();
  core::Status OpenConsole(std::string path);
  void Logout(const core::Context& ctx);
  core::Result<services::Overview> Overview(const core::Context& ctx);
  core::Result<std::vector<account::KeyGroup>> KeyGroups(const core::Context& ctx,
                                                         std::string language);
  core::Status CreateKey(const core::Context& ctx, account::CreateKeyRequest request,
                         std::string idempotencyKey);
  core::Status UpdateKey(const core::Context& ctx, std::int64_t id,
                         account::UpdateKeyRequest request);
  core::Status DeleteKey(const core::Context& ctx, std::int64_t id);
  core::Status CopyKey(const core::Context& ctx, std::int64_t id);
  core::Result<std::map<std::int64_t, account::KeySpend>> KeySpending(
      const core::Context& ctx, std::vector<std::int64_t> ids);
  core::Result<account::UsageTrend> UsageTrend(const core::Context& ctx, std::string period,
                                               std::int64_t keyID);
  core::Result<account::UsageRequestsPage> UsageRequests(const core::Context& ctx,
                                                         std::string period, std::int64_t keyID,
                                                         std::int64_t page);

  // The key cache of the last successful Overview; not bound.
  std::vector<OverviewKey> OverviewKeys() const;
  // The account's keys with their values, read afresh, for the imports; not bound.
  core::Result<std::vector<account::Key>> Keys(const core::Context& ctx);

  // Offers every method above but OverviewKeys under "Account".
  void Register(Registry& registry);

 private:
  account::Session& sess_;
  Shell& shell_;
  AccountOptions options_;

  mutable std::mutex mu_;
  std::string loginURL_;
  std::vector<OverviewKey> keys_;
};

}  // namespace quorvex::services
