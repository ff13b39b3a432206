/*
 * Keeps an in-memory table of held ids, each mapped to the hand-over callback of its first
 * claimant. A first claim stores its callback and gets a Lock whose destructor erases the id. A
 * later claim for the same id gets no lock: the holder's callback receives that claim's arguments
 * instead. Once FailClaims is set, it is checked before the table, so every claim fails.
 */
#include "platform/fake/single_instance.h"

namespace quorvex::platform::fake {

class FakeSingleInstance::Lock final : public InstanceLock {
 public:
  Lock(FakeSingleInstance& owner, std::string id) : owner_(owner), id_(std::move(id)) {}
  ~Lock() override { owner_.Release(id_); }

 private:
  FakeSingleInstance& owner_;
  std::string id_;
};

core::Result<std::unique_ptr<InstanceLock>> FakeSingleInstance::Claim(
    std::string_view id, std::span<const std::string> args, HandOverFn onHandOver) {
  HandOverFn holder;
  {
    std::lock_guard lock(mu_);
    if (failure_) return std::unexpected(*failure_);
    auto held = holders_.find(id);
    if (held == holders_.end()) {
      holders_.emplace(std::string(id), std::move(onHandOver));
      return std::make_unique<Lock>(*this, std::string(id));
    }
    // The callback is copied here and run only after mu_ is released, so a holder that claims or
    // releases from inside it does not deadlock.
    holder = held->second;
  }
  if (holder) holder(std::vector<std::string>(args.begin(), args.end()));
  // A null lock with success means another holder already has the id and was handed the arguments.
  return nullptr;
}

void FakeSingleInstance::FailClaims(core::Error error) {
  std::lock_guard lock(mu_);
  failure_ = std::move(error);
}

bool FakeSingleInstance::Held(std::string_view id) const {
  std::lock_guard lock(mu_);
  return holders_.contains(id);
}

void FakeSingleInstance::Release(const std::string& id) {
  std::lock_guard lock(mu_);
  holders_.erase(id);
}

}  // namespace quorvex::platform::fake
