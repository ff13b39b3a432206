// Shortcut files held in memory.
#pragma once

#include <map>
#include <mutex>
#include <optional>

#include "core/format.h"
#include "platform/shortcut.h"

namespace quorvex::platform::fake {

class FakeShortcutShells final : public ShortcutShells {
 public:
  void Add(const std::filesystem::path& shortcut, ShortcutLink link) {
    std::lock_guard lock(mu_);
    links_[shortcut] = std::move(link);
  }
  // Makes every later set-up fail with `err`.
  void FailSetUp(core::Error err) {
    std::lock_guard lock(mu_);
    setUpError_ = std::move(err);
  }

  // The set-up check holds mu_ only inside its own block and lets go before fn runs, because the
  // shell's Read and Save lock the same non-recursive mutex and would deadlock otherwise. After a
  // FailSetUp, fn is never called.
  core::Status With(const std::function<core::Status(ShortcutShell&)>& fn) override {
    {
      std::lock_guard lock(mu_);
      if (setUpError_) return std::unexpected(*setUpError_);
    }
    // The shell lives on this stack frame and refers back to this object, so it is good only for
    // the length of the call to fn.
    Shell shell(*this);
    return fn(shell);
  }

 private:
  class Shell final : public ShortcutShell {
   public:
    explicit Shell(FakeShortcutShells& owner) : owner_(owner) {}
    core::Result<ShortcutLink> Read(const std::filesystem::path& shortcut) override {
      std::lock_guard lock(owner_.mu_);
      auto it = owner_.links_.find(shortcut);
      if (it == owner_.links_.end()) {
        // A path that was never added or saved is the only way Read fails.
        return std::unexpected(core::Errorf("open shortcut %s: not found", shortcut));
      }
      return it->second;
    }
    // Saving to an existing path replaces its link, just as Add does.
    core::Status Save(const std::filesystem::path& shortcut, const ShortcutLink& link) override {
      std::lock_guard lock(owner_.mu_);
      owner_.links_[shortcut] = link;
      return core::Ok();
    }

   private:
    FakeShortcutShells& owner_;
  };

  std::mutex mu_;
  std::map<std::filesystem::path, ShortcutLink> links_;
  std::optional<core::Error> setUpError_;
};

}  // namespace quorvex::platform::fake
