// The accounts of the test host's relay: each browser sign-in signs in the next of two demo
// accounts, whose keys the page can list, create, edit, copy and delete. What one account holds
// is never seen by the other, so a test can tell a second sign-in from the first.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/records.h"
#include "testsupport/fake_relay.h"

namespace quorvex::testhost {

class DemoAccounts {
 public:
  DemoAccounts();

  // Answers the token, profile, key, group and key-spending routes of the account API.
  void Serve(testsupport::FakeRelay& relay);
  // Which account (0 or 1) a request is signed in as; -1 without a sign-in.
  int AccountOf(const testsupport::FakeRelay::Request& r);
  // Whether an active key of either account has this value.
  bool KnownKey(std::string_view value);

 private:
  struct Account {
    account::Me me;
    std::vector<account::Key> keys;
  };
  using Relay = testsupport::FakeRelay;

  Relay::Reply Token(const Relay::Request& r);
  Relay::Reply Me(const Relay::Request& r);
  Relay::Reply Keys(const Relay::Request& r);
  Relay::Reply CreateKey(Relay& relay, const Relay::Request& r);
  Relay::Reply AddKey(Relay& relay, Account& a, const account::CreateKeyRequest& request,
                      const Relay::Request& r);
  Relay::Reply KeyRoute(std::int64_t id, const Relay::Request& r);
  Relay::Reply OnKey(Account& a, std::int64_t id, const std::string& method,
                     const std::optional<account::UpdateKeyRequest>& changes);
  Relay::Reply Spending(const Relay::Request& r);
  void ServeKey(Relay& relay, std::int64_t id);
  // The answer for the account a request's access token signs in, under the lock; 401 without
  // a token.
  Relay::Reply AsCaller(const Relay::Request& r,
                        const std::function<Relay::Reply(Account&)>& answer);

  std::mutex mu_;
  std::vector<Account> accounts_;
  int signIns_ = 0;
  std::int64_t nextID_ = 100;
};

}  // namespace quorvex::testhost
