// One running instance of the program per sign-in session: the first start holds a lock named
// after the program, and a later start hands its arguments to the first and ends.
//
// Windows: the lock is a named mutex in the session's namespace ("Local\<id>"), and the hand-over
// a named pipe of this user and session. The pipe admits only local processes of the same user
// and session (its access list names the user alone, and each side checks the process at the
// other end before it sends or acts on anything), and one message is at most kMaxHandOverBytes.
// Linux has no implementation here: the GTK shell takes the same lock and hand-over from
// GApplication, whose unique name on the session bus is the lock.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace quorvex::platform {

// The largest hand-over, in bytes of its message: a Windows command line (at most 32,767 UTF-16
// units) always fits, since no unit takes more than three bytes of UTF-8.
inline constexpr std::size_t kMaxHandOverBytes = 128 * 1024;

// Held by the first instance; releasing it stops the hand-over and frees the lock.
class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
};

// Receives a later start's arguments (without the program name), on a thread of the lock's own.
using HandOverFn = std::function<void(std::vector<std::string> args)>;

class SingleInstance {
 public:
  virtual ~SingleInstance() = default;
  // Takes the lock named `id` (an application identifier: letters, digits, ".", "_", "-"). The
  // first instance gets the lock, and `onHandOver` runs with each later start's arguments for as
  // long as it is held. A later start hands `args` to the first instead and gets no lock (null)
  // once the first has taken them; an error when the first refused them or did not answer.
  virtual core::Result<std::unique_ptr<InstanceLock>> Claim(std::string_view id,
                                                            std::span<const std::string> args,
                                                            HandOverFn onHandOver) = 0;
};

SingleInstance& SystemSingleInstance();

}  // namespace quorvex::platform
