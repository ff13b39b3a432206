/*
 * Lends a shortcut shell object to a callback. The shells come from a process-wide override when
 * one is set, otherwise from the system. ScopedShortcutShells swaps in the override and puts back
 * what it found, so scopes nest.
 */
#include "proc/shortcut.h"

#include <atomic>

namespace quorvex::proc {
namespace {

std::atomic<platform::ShortcutShells*> overrideShells{nullptr};

platform::ShortcutShells& CurrentShells() {
  if (auto* shells = overrideShells.load()) return *shells;
  return platform::SystemShortcutShells();
}

}  // namespace

core::Status WithShortcutShell(const std::function<core::Status(platform::ShortcutShell&)>& fn) {
  return CurrentShells().With(fn);
}

core::Result<platform::ShortcutLink> ShortcutTarget(platform::ShortcutShell& shell,
                                                    const std::filesystem::path& shortcut) {
  return shell.Read(shortcut);
}

ScopedShortcutShells::ScopedShortcutShells(platform::ShortcutShells& shells)
    : previous_(overrideShells.exchange(&shells)) {}
ScopedShortcutShells::~ScopedShortcutShells() { overrideShells.store(previous_); }

}  // namespace quorvex::proc
