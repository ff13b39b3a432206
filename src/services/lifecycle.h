// The services' operation lock: applying a preview, clearing environment variables, installing,
// uninstalling, applying a history migration and installing a self-update exclude each other,
// and none of them ever waits for another. A busy lock fails at once with the message of the
// operation that tried it; the lock reports busy only while a Hold exists.
#pragma once

#include <atomic>
#include <string_view>
#include <utility>

#include "core/error.h"

namespace quorvex::services {

// The operations that take the lock.
enum class Operation {
  kApply,
  kClearConflicts,
  kInstall,
  kUninstall,
  kApplyCodexHistory,
  kUpdateInstall,
};

// The message an operation fails with while the lock is held.
std::string_view BusyMessage(Operation op);

class OperationLock {
 public:
  // Holds the lock until destroyed; moving hands the hold over.
  class Hold {
   public:
    Hold(Hold&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
    Hold& operator=(Hold&&) = delete;
    ~Hold() {
      if (lock_) lock_->held_.clear(std::memory_order_release);
    }

   private:
    friend class OperationLock;
    explicit Hold(OperationLock* lock) : lock_(lock) {}
    OperationLock* lock_;
  };

  // The hold, or the operation's busy message when another operation holds the lock.
  core::Result<Hold> TryLock(Operation op);

 private:
  std::atomic_flag held_;
};

}  // namespace quorvex::services
