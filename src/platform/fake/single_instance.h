// Single-instance locks in memory for tests: the lock table is the fake's own, so one process
// plays the first start and the later ones. A later start's arguments reach the holder at once,
// on the later start's thread.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/single_instance.h"

namespace quorvex::platform::fake {

class FakeSingleInstance final : public SingleInstance {
 public:
  core::Result<std::unique_ptr<InstanceLock>> Claim(std::string_view id,
                                                    std::span<const std::string> args,
                                                    HandOverFn onHandOver) override;

  // Every claim from now on fails with `error` (the system refused the lock).
  void FailClaims(core::Error error);
  bool Held(std::string_view id) const;

 private:
  class Lock;
  void Release(const std::string& id);

  mutable std::mutex mu_;
  std::map<std::string, HandOverFn, std::less<>> holders_;
  std::optional<core::Error> failure_;
};

}  // namespace quorvex::platform::fake
