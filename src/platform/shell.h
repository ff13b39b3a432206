// Handing a target to the desktop shell, as a double click would: an absolute program path is
// started, anything else (a URI such as "ms-settings:appsfeatures", a packaged application's
// "shell:AppsFolder\..." entry) goes to the handler the desktop has for it. The call returns
// once the shell has taken the request; nothing waits for the application.
#pragma once

#include <string_view>

#include "core/context.h"
#include "core/error.h"

namespace quorvex::platform {

class Shell {
 public:
  virtual ~Shell() = default;
  virtual core::Status Execute(const core::Context& ctx, std::string_view target) = 0;
  // Whether another local user can read a target handed over here while its handler runs: the
  // handler gets it on its command line, which Windows keeps from other standard users and
  // Linux shows to everyone in /proc/<pid>/cmdline. A secret inside a link is exposed then.
  virtual bool TargetsVisibleToOtherUsers() const = 0;
};

Shell& SystemShell();

namespace detail {
// What every system's shell refuses first: a call whose context has ended, an empty target and
// one holding a NUL character, which the system would cut short.
core::Status CheckTarget(const core::Context& ctx, std::string_view target);
}  // namespace detail

}  // namespace quorvex::platform
