/*
 * Provides the busy texts and the lock attempt behind OperationLock. A failed attempt returns at
 * once with the text chosen for the operation that tried.
 */
#include "services/lifecycle.h"

#include <string>

namespace quorvex::services {

// Operations that share a text share a case. The return after the switch covers values outside the
// enumerators.
std::string_view BusyMessage(Operation op) {
  switch (op) {
    case Operation::kApply:
    case Operation::kClearConflicts:
      return "工具箱正在处理另一项操作，请稍后重试。";
    case Operation::kInstall:
    case Operation::kUninstall:
      return "已有智能体正在安装、升级或卸载";
    case Operation::kApplyCodexHistory:
      return "已有智能体操作正在执行，请稍后重试";
    case Operation::kUpdateInstall:
      return "工具箱正在处理智能体操作，请等操作结束后再更新。";
  }
  return "工具箱正在处理另一项操作，请稍后重试。";
}

core::Result<OperationLock::Hold> OperationLock::TryLock(Operation op) {
  // test_and_set returns the earlier value, so true means another Hold exists. The attempt never
  // waits or retries.
  if (held_.test_and_set(std::memory_order_acquire)) {
    return std::unexpected(core::Error(std::string(BusyMessage(op))));
  }
  return Hold(this);
}

}  // namespace quorvex::services
