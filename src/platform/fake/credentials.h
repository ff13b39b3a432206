// A credential store in memory, with a switch that makes every operation fail as an
// unreachable store would.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/credentials.h"

namespace quorvex::platform::fake {

class FakeCredentials final : public Credentials {
 public:
  core::Result<std::string> Read(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mu_);
    if (failure_) return std::unexpected(*failure_);
    auto it = items_.find(Key(service, account));
    if (it == items_.end()) return std::unexpected(ErrCredentialNotFound);
    return it->second;
  }

  core::Status Delete(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mu_);
    if (failure_) return std::unexpected(*failure_);
    if (items_.erase(Key(service, account)) == 0) return std::unexpected(ErrCredentialNotFound);
    return core::Ok();
  }

  // Every later operation fails with `error`; nothing clears it.
  void FailWith(core::Error error) {
    std::lock_guard lock(mu_);
    failure_ = std::move(error);
  }

  // The stored items by label ("<service>:<account>"), for checks.
  std::map<std::string, std::string> Items() const {
    std::lock_guard lock(mu_);
    std::map<std::string, std::string> out;
    for (const auto& [key, secret] : items_) out[Label(key.first, key.second)] = secret;
    return out;
  }

 protected:
  core::Status Store(std::string_view service, std::string_view account,
                     std::string_view secret) override {
    std::lock_guard lock(mu_);
    if (failure_) return std::unexpected(*failure_);
    items_[Key(service, account)] = std::string(secret);
    return core::Ok();
  }

 private:
  using ItemKey = std::pair<std::string, std::string>;
  static ItemKey Key(std::string_view service, std::string_view account) {
    return {std::string(service), std::string(account)};
  }

  mutable std::mutex mu_;
  std::map<ItemKey, std::string> items_;
  std::optional<core::Error> failure_;
};

}  // namespace quorvex::platform::fake
