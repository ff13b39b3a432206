/*
 * Holds the checks that each system's shell runs before it hands a target over.
 */
#include "platform/shell.h"

namespace quorvex::platform::detail {

core::Status CheckTarget(const core::Context& ctx, std::string_view target) {
  // An ended context is reported first, before the target is looked at.
  if (auto err = ctx.Err()) return std::unexpected(*err);
  if (target.find('\0') != std::string_view::npos) {
    return std::unexpected(core::Error("shell execute: the target holds a NUL character"));
  }
  if (target.empty()) return std::unexpected(core::Error("shell execute: empty target"));
  return core::Ok();
}

}  // namespace quorvex::platform::detail
