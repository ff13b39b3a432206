/*
 * Serves the demo account API on a fake relay from an in-memory list of two accounts. Serve
 * registers the fixed routes plus one route set per key. Every caller-specific route goes through
 * AsCaller, which maps the number in the access token onto an account and runs the answer while
 * holding mu_. Token hands out numbered tokens, so successive sign-ins alternate between the
 * accounts. A created key gets its routes at once, and those routes only find keys in the caller's
 * own account.
 */
#include "testhost/demo_accounts.h"

#include <algorithm>
#include <chrono>

#include "core/format.h"
#include "json/decode.h"

namespace quorvex::testhost {
namespace {

using Relay = testsupport::FakeRelay;

// AsCaller reads the account number straight after this prefix, and Token issues access tokens in
// exactly this shape.
constexpr std::string_view kHostAccessBearer = "Bearer host-access-";
// A refresh token carries the same number as its access token, which is how a refresh keeps the
// account.
constexpr std::string_view kRefresh = "host-refresh-";
// Group IDs 1 and 2 match the naming in AddKey and OnKey: 2 is claude and any other ID is default.
constexpr std::string_view kGroups =
    R"([{"id":1,"name":"default","description":"Everyday models","rate_multiplier":1},)"
    R"({"id":2,"name":"claude","description":"Claude models only","rate_multiplier":1.5}])";

// Every key starts active in group 1, and AddKey overrides the group afterwards.
account::Key DemoKey(std::int64_t id, std::string name, std::string value) {
  return {.ID = id,
          .Name = std::move(name),
          .Key = std::move(value),
          .Status = "active",
          .GroupID = 1,
          .GroupName = "default"};
}

// The number after a prefix in a text, or 0.
int NumberAfter(std::string_view text, std::string_view prefix) {
  // Only the first occurrence of the prefix counts, and a prefix with no digit after it gives 0,
  // the same as a missing prefix.
  const auto at = text.find(prefix);
  if (at == std::string_view::npos) return 0;
  int n = 0;
  // Digits are read up to the first non-digit, so "host-refresh-12x" gives 12.
  for (char c : text.substr(at + prefix.size())) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
  }
  return n;
}

template <class T>
core::Result<T> Body(const Relay::Request& r) {
  auto value = json::Decode(r.body);
  if (!value) return std::unexpected(value.error());
  return account::FromJSON<T>(*value);
}

account::DateTime DaysFromNow(std::int64_t days) {
  using namespace std::chrono;
  // Seconds are floored first so that every field is whole; e.g. 2 days from 10:30:15.7 gives the
  // same date plus 2 at 10:30:15.
  const auto at = floor<seconds>(system_clock::now()) + 24h * days;
  // Splitting at the start of the day gives the calendar date, and the remainder gives the time of
  // day.
  const auto day = floor<std::chrono::days>(at);
  const year_month_day date(day);
  const hh_mm_ss time(at - day);
  return {.year = int(date.year()),
          .month = int(unsigned(date.month())),
          .day = int(unsigned(date.day())),
          .hour = int(time.hours().count()),
          .minute = int(time.minutes().count()),
          .second = int(time.seconds().count())};
}

// Every decode, parse or encode failure in this file is answered 400 BAD_REQUEST with the error's
// text.
Relay::Reply Refused(std::string_view what) {
  return Relay::Fail(400, "BAD_REQUEST", std::string(what));
}

}  // namespace

// There are two accounts, so AsCaller's modulo sends odd token numbers to the first and even ones
// to the second.
DemoAccounts::DemoAccounts() {
  accounts_.push_back({.me = {.UserID = 1024,
                              .Email = "demo@quorvex.example",
                              .Username = "demo",
                              .Balance = 88.8,
                              .Device = "demo-pc"},
                       .keys = {DemoKey(11, "demo-main", "sk-demo-first-0011aa22bb33cc44")}});
  accounts_.push_back({.me = {.UserID = 2048,
                              .Email = "second@quorvex.example",
                              .Username = "second",
                              .Balance = 5,
                              .Device = "second-pc"},
                       .keys = {DemoKey(21, "second-only", "sk-demo-second-0021dd55ee66ff77")}});
}

// The handlers capture this, and CreateKey also captures the relay, both by reference, so both
// must outlive the registered routes.
void DemoAccounts::Serve(Relay& relay) {
  relay.HandleAPI("POST", "/token", [this](const Relay::Request& r) { return Token(r); });
  relay.HandleAPI("GET", "/me", [this](const Relay::Request& r) { return Me(r); });
  relay.HandleAPI("GET", "/keys", [this](const Relay::Request& r) { return Keys(r); });
  relay.HandleAPI("POST", "/keys",
                  [this, &relay](const Relay::Request& r) { return CreateKey(relay, r); });
  // A fixed reply that is the same for every caller.
  relay.HandleAPI("GET", "/groups/available", Relay::Ok(std::string(kGroups)));
  relay.HandleAPI("POST", "/usage/keys", [this](const Relay::Request& r) { return Spending(r); });
  // The lock keeps the key lists steady while each seeded key gets its own GET, PUT and DELETE
  // routes.
  std::lock_guard lock(mu_);
  for (const Account& a : accounts_) {
    for (const account::Key& k : a.keys) ServeKey(relay, k.ID);
  }
}

void DemoAccounts::ServeKey(Relay& relay, std::int64_t id) {
  // E.g. key 11 is served at "/keys/11".
  const std::string path = core::Sprintf("/keys/%d", id);
  for (const char* method : {"GET", "PUT", "DELETE"}) {
    // All three methods share one handler, and KeyRoute tells them apart by r.method.
    relay.HandleAPI(method, path, [this, id](const Relay::Request& r) { return KeyRoute(id, r); });
  }
}

Relay::Reply DemoAccounts::Token(const Relay::Request& r) {
  std::lock_guard lock(mu_);
  // A refresh keeps its account; a code exchange signs in the next one.
  int n = NumberAfter(r.body, kRefresh);
  // A body with no refresh number, or with 0, counts as a new sign-in numbered 1, 2, 3 and so on.
  if (n == 0) n = ++signIns_;
  // E.g. n = 3 yields host-access-3 and host-refresh-3.
  return Relay::Ok(
      core::Sprintf(R"({"access_token":"host-access-%d","expires_in":3600,"refresh_token":"%s%d",)"
                    R"("refresh_expires_in":2592000})",
                    n, kRefresh, n));
}

// Reuses AsCaller for the token check and the lock; index stays -1 when AsCaller answers 401
// without calling the lambda.
int DemoAccounts::AccountOf(const Relay::Request& r) {
  int index = -1;
  AsCaller(r, [&](Account& a) {
    // The position in accounts_ comes from pointer difference, so it is 0 or 1.
    index = static_cast<int>(&a - accounts_.data());
    return Relay::Ok();
  });
  return index;
}

bool DemoAccounts::KnownKey(std::string_view value) {
  std::lock_guard lock(mu_);
  for (const Account& a : accounts_) {
    for (const account::Key& k : a.keys) {
      // A key whose status was changed by PUT to anything other than "active" stops counting.
      if (k.Key == value && k.Status == "active") return true;
    }
  }
  return false;
}

Relay::Reply DemoAccounts::AsCaller(const Relay::Request& r,
                                    const std::function<Relay::Reply(Account&)>& answer) {
  const std::string auth = r.Header("Authorization");
  // A header without the prefix, or with no digits after it, gives 0 and so 401.
  const int n = auth.starts_with(kHostAccessBearer) ? NumberAfter(auth, kHostAccessBearer) : 0;
  if (n <= 0) return Relay::Fail(401, "UNAUTHORIZED");
  std::lock_guard lock(mu_);
  // E.g. with two accounts, token 5 reaches accounts_[0]. Because answer runs with mu_ held, it
  // must not call Token, KnownKey or AsCaller again.
  return answer(accounts_[std::size_t(n - 1) % accounts_.size()]);
}

Relay::Reply DemoAccounts::Me(const Relay::Request& r) {
  return AsCaller(r, [](Account& a) {
    auto text = account::ToJSONText(a.me);
    return text ? Relay::Ok(*text) : Refused(text.error().Text());
  });
}

Relay::Reply DemoAccounts::Keys(const Relay::Request& r) {
  return AsCaller(r, [](Account& a) {
    std::string items;
    for (const account::Key& k : a.keys) {
      auto text = account::ToJSONText(k);
      if (!text) return Refused(text.error().Text());
      // Items are joined without a leading comma, so an account with no keys answers {"items":[]}.
      items += (items.empty() ? "" : ",") + *text;
    }
    return Relay::Ok(R"({"items":[)" + items + "]}");
  });
}

Relay::Reply DemoAccounts::CreateKey(Relay& relay, const Relay::Request& r) {
  // The body is decoded before the token check, so a malformed body gets 400 even without a
  // sign-in.
  auto request = Body<account::CreateKeyRequest>(r);
  if (!request) return Refused(request.error().Text());
  return AsCaller(r, [&](Account& a) { return AddKey(relay, a, *request, r); });
}

Relay::Reply DemoAccounts::AddKey(Relay& relay, Account& a,
                                  const account::CreateKeyRequest& request,
                                  const Relay::Request& r) {
  // IDs start at 100, above the seeded 11 and 21, and one counter serves both accounts, so IDs
  // never repeat.
  const std::int64_t id = nextID_++;
  // Without a custom key the value comes from the ID and the Idempotency-Key header: e.g. ID 100
  // with header "abc" gives sk-demo-made-100-abc.
  account::Key key = DemoKey(id, request.Name,
                             request.CustomKey.empty() ? core::Sprintf("sk-demo-made-%d-%s", id,
                                                                       r.Header("Idempotency-Key"))
                                                       : request.CustomKey);
  key.GroupID = request.GroupID;
  key.GroupName = request.GroupID == 2 ? "claude" : "default";
  key.Quota = request.Quota;
  key.RateLimit5h = request.RateLimit5h;
  key.RateLimit1d = request.RateLimit1d;
  key.RateLimit7d = request.RateLimit7d;
  // Zero or negative days leave the key without an expiry.
  if (request.ExpiresInDays > 0) key.ExpiresAt = DaysFromNow(request.ExpiresInDays);
  a.keys.push_back(std::move(key));
  // This runs under mu_ inside AsCaller, so the new key's routes exist before the reply is sent.
  ServeKey(relay, id);
  return Relay::Ok();
}

Relay::Reply DemoAccounts::KeyRoute(std::int64_t id, const Relay::Request& r) {
  // Only PUT carries a body, and GET and DELETE leave changes empty, which OnKey treats as a read.
  std::optional<account::UpdateKeyRequest> changes;
  if (r.method == "PUT") {
    auto body = Body<account::UpdateKeyRequest>(r);
    if (!body) return Refused(body.error().Text());
    changes = std::move(*body);
  }
  return AsCaller(r, [&](Account& a) { return OnKey(a, id, r.method, changes); });
}

Relay::Reply DemoAccounts::OnKey(Account& a, std::int64_t id, const std::string& method,
                                 const std::optional<account::UpdateKeyRequest>& changes) {
  auto it = std::find_if(a.keys.begin(), a.keys.end(),
                         [id](const account::Key& k) { return k.ID == id; });
  // The search only covers the caller's account, so another account's key ID answers 404 even
  // though its route exists.
  if (it == a.keys.end()) return Relay::Fail(404, "API_KEY_NOT_FOUND");
  if (method == "DELETE") {
    // The key's routes stay registered after the erase, and later calls to them answer 404.
    a.keys.erase(it);
    return Relay::Ok();
  }
  if (changes) {
    // Empty strings and absent optionals leave fields as they were.
    if (!changes->Name.empty()) it->Name = changes->Name;
    if (changes->GroupID) {
      it->GroupID = changes->GroupID;
      it->GroupName = *changes->GroupID == 2 ? "claude" : "default";
    }
    if (!changes->Status.empty()) it->Status = changes->Status;
    it->Quota = changes->Quota.value_or(it->Quota);
    it->RateLimit5h = changes->RateLimit5h.value_or(it->RateLimit5h);
    it->RateLimit1d = changes->RateLimit1d.value_or(it->RateLimit1d);
    it->RateLimit7d = changes->RateLimit7d.value_or(it->RateLimit7d);
    // An empty ExpiresAt string clears the expiry. An unparsable one answers 400, but the fields
    // changed above stay changed.
    if (changes->ExpiresAt && changes->ExpiresAt->empty()) it->ExpiresAt.reset();
    if (changes->ExpiresAt && !changes->ExpiresAt->empty()) {
      auto at = account::DateTime::Parse(*changes->ExpiresAt);
      if (!at) return Refused(at.error().Text());
      it->ExpiresAt = *at;
    }
    return Relay::Ok();
  }
  // With no changes this is a GET, which answers the key's JSON.
  auto text = account::ToJSONText(*it);
  return text ? Relay::Ok(*text) : Refused(text.error().Text());
}

Relay::Reply DemoAccounts::Spending(const Relay::Request& r) {
  return AsCaller(r, [](Account& a) {
    std::string stats;
    for (const account::Key& k : a.keys) {
      // The figures are made up from the ID: key 11 gives today 11%7 = 4.25 and total 11%13+10 =
      // 21.5.
      stats += core::Sprintf(R"(%s"%d":{"today_actual_cost":%d.25,"total_actual_cost":%d.5})",
                             stats.empty() ? "" : ",", k.ID, k.ID % 7, k.ID % 13 + 10);
    }
    return Relay::Ok(R"({"stats":{)" + stats + "}}");
  });
}

}  // namespace quorvex::testhost
